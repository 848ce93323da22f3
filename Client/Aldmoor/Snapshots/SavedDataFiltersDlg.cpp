/*
 * Holds the snapshot filter and the dialog that edits it: a time criterion, a set of tool types
 * and a list of source ports. The choices live in members that the constructor loads from the
 * registry and OnOK replaces as a whole, so they outlast each showing of the dialog. The owner
 * reads them as two bit masks plus dates, and as a three-line description. Ports are added from
 * outside and are neither edited in the dialog nor stored.
 */
#include "Client/Aldmoor/Snapshots/SavedDataFiltersDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Snapshots/SnapshotStrings.h"
#include "Common/CheckListBoxEx.h"
#include "Common/RegistryUtil.h"
#include "Registry/RegistryKey.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
constexpr int IDC_FILTER_ALL_TIMES = 1346;
constexpr int IDC_FILTER_PAST = 1348;
constexpr int IDC_FILTER_PAST_COMBO = 1349;
constexpr int IDC_FILTER_RANGE = 1303;
constexpr int IDC_FILTER_START_DATE = 1194;
constexpr int IDC_FILTER_START_TIME = 1195;
constexpr int IDC_FILTER_END_DATE = 1196;
constexpr int IDC_FILTER_END_TIME = 1197;
constexpr int IDC_FILTER_ALL_TOOLS = 1340;
constexpr int IDC_FILTER_SELECTED_TOOLS = 1305;
constexpr int IDC_FILTER_TOOLS = 1343;
constexpr int IDC_FILTER_HELP = 9;

const char* const kFiltersSection = "SavedDataFilters";

// The cast is unchecked, so the id has to belong to a radio button of this dialog.
QRadioButton* Radio(const zp::ui::CDialog& dlg, int nID)
{
    return static_cast<QRadioButton*>(dlg.GetDlgItem(nID));
}
} // namespace

CSavedDataFiltersDlg::CSavedDataFiltersDlg(QWidget* parent)
    : CDialog(parent),
      m_time(*this, "Show Snapshots with All Creation &Dates and Times",
             {IDC_FILTER_ALL_TIMES, IDC_FILTER_PAST, IDC_FILTER_PAST_COMBO, IDC_FILTER_RANGE,
              IDC_FILTER_START_DATE, IDC_FILTER_START_TIME, IDC_FILTER_END_DATE, IDC_FILTER_END_TIME},
             [this] { m_nPastValue = 0; })
{
    // Comes before the kinds table, whose names are loaded as string resources.
    AddSnapshotStrings();
    setObjectName("SavedDataFiltersDlg");
    setWindowTitle("Snapshot Filters");

    // 1. The kinds table, ended by an empty entry.
    m_tools = {{zp::ui::LoadResString(IDS_KIND_SPECTRUM_ANALYZER), 4, TRUE},
               {zp::ui::LoadResString(IDS_KIND_MONITORING_VIEW), 1, TRUE},
               {zp::ui::LoadResString(IDS_KIND_3D_VIEW), 2, TRUE},
               {zp::ui::LoadResString(IDS_KIND_DEMOD_ANALYZER), 16, TRUE},
               {std::string(), 0, FALSE}};

    // The controls, in the tab order of the resource; the time box is made first.
    const FilterListBox tools =
        MakeFilterListBox(*this, "Filter by Tool Type", "Show Snapshots from All &Tools",
                          "Show Snapshots from the Tools selected &below:", IDC_FILTER_ALL_TOOLS,
                          IDC_FILTER_SELECTED_TOOLS, IDC_FILTER_TOOLS);
    m_lbTools = tools.pList;
    QVBoxLayout* buttons = MakeFilterButtons(
        *this, IDC_FILTER_HELP, 170, [this] { OnOK(); }, [this] { OnCancel(); });

    auto* boxes = new QVBoxLayout;
    boxes->addWidget(m_time.Box());
    boxes->addWidget(tools.pBox);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(boxes);
    layout->addLayout(buttons);

    // 2. to 6. The stored filter.
    zp::reg::CRegistryKey key;
    CAldmoorApp* app = CAldmoorApp::Instance();
    // The controls and the layout are complete at this point. Without a stored section the members
    // keep their initial values, and anything added further down would be skipped too.
    if (app == nullptr || app->GetAppSectionKey(kFiltersSection, key) != ERROR_SUCCESS)
        return;
    m_strToolsList = CRegistryUtil::ReadString(key.Handle(), "strToolsList");
    m_nTypesRadio = static_cast<int>(CRegistryUtil::ReadDword(key.Handle(), "nAllTypesRadio"));
    m_nTimeRadio = static_cast<int>(CRegistryUtil::ReadDword(key.Handle(), "nAllTimeRadio"));
    m_nPastValue = static_cast<int>(CRegistryUtil::ReadDword(key.Handle(), "nPastValue"));
    if (m_nTimeRadio == 1)
    {
        // A criterion replaces "all" but leaves other criteria in place: a stored period together
        // with stored types ends as SC_PARM_PERIOD | SC_PARM_TYPES. The criteria's bits must not
        // overlap SC_PARM_ALL, or the next such step would clear them again.
        m_wParmsMask = static_cast<WORD>((m_wParmsMask & ~SC_PARM_ALL) | SC_PARM_PERIOD);
        m_nPeriod = FilterPeriodOf(m_nPastValue);
        m_dtAfter = FilterPastStart(m_nPastValue);
    }
    if (m_nTimeRadio == 2)
    {
        m_wParmsMask = static_cast<WORD>((m_wParmsMask & ~SC_PARM_ALL) | SC_PARM_AFTER | SC_PARM_BEFORE);
        FilterLoadWindow(key.Handle(), m_dtAfter, m_dtBefore);
    }
    // The type radio alone does not restrict the query; without any stored names the type flag
    // stays unset.
    if (m_nTypesRadio == 1 && !m_strToolsList.empty())
    {
        m_wParmsMask = static_cast<WORD>((m_wParmsMask & ~SC_PARM_ALL) | SC_PARM_TYPES);
        // Types are stored by displayed name and turned back into mask bits by exact comparison.
        // The spectrum analyzer and monitoring view names give 4 | 1 = 5; a name that matches no
        // table entry adds nothing. The closing empty entry of the table is skipped.
        for (const std::string& piece : FilterSplitList(m_strToolsList))
            for (const Tool& tool : m_tools)
                if (!tool.name.empty() && tool.name == piece)
                    m_wTypeMask = static_cast<WORD>(m_wTypeMask | tool.wMask);
    }
}

double CSavedDataFiltersDlg::PeriodSpanDays(int nPastValue)
{
    return FilterPastSpanDays(nPastValue);
}

std::string CSavedDataFiltersDlg::FormatOleDate(DATE dt)
{
    return FilterFormatOleDate(dt);
}

BOOL CSavedDataFiltersDlg::ParseOleDate(const std::string& text, DATE& dt)
{
    return FilterParseOleDate(text, dt);
}

// Call this before reading m_dtAfter for a query. A "past" filter is relative to the present, so
// its start is worked out anew each time and not left at the moment of loading or of the last OK;
// a fixed range stays untouched.
void CSavedDataFiltersDlg::GetQueryParameters(WORD& wTypeMask, WORD& wParmsMask)
{
    if (m_nTimeRadio == 1)
        m_dtAfter = FilterPastStart(m_nPastValue);
    wTypeMask = m_wTypeMask;
    wParmsMask = m_wParmsMask;
}

// Builds the time, the sources and the types in that order, separated by the line end resource. It
// reads m_bPortMode, so the owner has to set that first for the port labels to appear.
std::string CSavedDataFiltersDlg::GetDescription() const
{
    std::string text;
    switch (m_nTimeRadio)
    {
    case 1:
    {
        static const char* const names[5] = {"Past Hour", "Past Day", "Past Week", "Past Month",
                                             "Past 6 Months"};
        // Indexes the names by the period code, not by the radio or combo value; a code outside 0
        // to 4 takes the last name, which keeps the access inside the array.
        text = names[m_nPeriod >= 0 && m_nPeriod <= 4 ? m_nPeriod : 4];
        break;
    }
    case 2:
    {
        auto spell = [](const CZPDateTime& dt)
        {
            std::string date, time;
            (void)CZPDateTime::FormatDateOf(date, &dt, TRUE, TRUE);
            (void)CZPDateTime::FormatTimeOf(time, &dt, TRUE, TRUE);
            return date + " " + time;
        };
        text = spell(m_dtAfter) + "-" + spell(m_dtBefore);
        break;
    }
    default:
        text = "Show All Times";
    }
    const std::string lineEnd = zp::ui::LoadResString(IDS_FILTER_LINE_END);
    text += lineEnd;
    text += m_bPortMode ? m_strSources : std::string("Show All Sources");
    text += lineEnd;
    text += m_nTypesRadio == 0 ? std::string("Show All Snapshot Types") : m_strToolsList;
    return text;
}

// Can leave the mask at 0 if source names were its only criterion; the snapshot list then queries
// with SC_PARM_ALL. The port mode flag is not changed here.
void CSavedDataFiltersDlg::ClearPortFilter()
{
    m_wParmsMask = static_cast<WORD>(m_wParmsMask & ~SC_PARM_SOURCE_NAMES);
    m_strSources.clear();
    m_aUids.clear();
}

// Appends one port to both lists. Labels "A" and "B" added in turn give "A;B", with their uids in
// the same order. Duplicates are not filtered out, so a caller starting a new set calls
// ClearPortFilter first.
void CSavedDataFiltersDlg::AddPortFilter(long lUid, const std::string& strLabel)
{
    m_wParmsMask = static_cast<WORD>((m_wParmsMask & ~SC_PARM_ALL) | SC_PARM_SOURCE_NAMES);
    m_aUids.push_back(lUid);
    if (!m_strSources.empty())
        m_strSources += ";";
    m_strSources += strLabel;
}

// Fills the controls from the members at each showing, so edits abandoned with Cancel do not come
// back.
BOOL CSavedDataFiltersDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // 1. The enabled kinds, each with its mask.
    m_lbTools->clear();
    for (const Tool& tool : m_tools)
        if (tool.bEnabled && !tool.name.empty())
        {
            const int n = m_lbTools->AddString(tool.name);
            // The mask is kept with the item, so OnOK can combine the checked types without
            // looking their names up again.
            m_lbTools->item(n)->setData(Qt::UserRole, static_cast<int>(tool.wMask));
        }
    // 3. The time radio and its controls.
    m_time.Show(m_nTimeRadio, m_nPastValue, m_dtAfter, m_dtBefore);
    // 4. The types radio and the checked kinds.
    Radio(*this, m_nTypesRadio == 1 ? IDC_FILTER_SELECTED_TOOLS : IDC_FILTER_ALL_TOOLS)->setChecked(true);
    // The type list can be used only while the "selected tools" radio is on.
    m_lbTools->setEnabled(m_nTypesRadio == 1);
    if (m_nTypesRadio == 1 && !m_strToolsList.empty())
    {
        const auto pieces = FilterSplitList(m_strToolsList);
        for (int i = 0; i < m_lbTools->count(); ++i)
        {
            const std::string text = m_lbTools->item(i)->text().toStdString();
            // Whole names are compared, so a type whose name is merely part of another is not
            // checked by mistake.
            if (std::find(pieces.begin(), pieces.end(), text) != pieces.end())
                m_lbTools->SetCheck(i, 1);
        }
    }
    return TRUE;
}

// Works on local copies and commits them together, so a rejected range or an empty type selection
// returns with the filter unchanged and the dialog still open.
void CSavedDataFiltersDlg::OnOK()
{
    // 1. The dialog's choices; nothing of the filter changes until both checks have passed.
    const int nTimeRadio = m_time.Radio();
    const int nTypesRadio = Radio(*this, IDC_FILTER_SELECTED_TOOLS)->isChecked() ? 1 : 0;
    // Starts again from "all" and not from the old mask, so criteria that are no longer chosen
    // disappear.
    WORD wParmsMask = SC_PARM_ALL;
    WORD wTypeMask = 0;
    std::string strToolsList;
    CZPDateTime dtAfter = m_dtAfter, dtBefore = m_dtBefore;
    int nPastValue = m_nPastValue, nPeriod = m_nPeriod;
    // 2. The range.
    if (nTimeRadio == 2)
    {
        dtAfter = m_time.After();
        dtBefore = m_time.Before();
        // The start has to be strictly earlier; two equal times are rejected as well.
        if (!(dtAfter < dtBefore))
        {
            zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_FILTER_AFTER_NOT_BEFORE),
                                 zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
            return;
        }
        wParmsMask = static_cast<WORD>((wParmsMask & ~SC_PARM_ALL) | SC_PARM_AFTER | SC_PARM_BEFORE);
    }
    // 3. The period.
    if (nTimeRadio == 1)
    {
        nPastValue = m_time.PastIndex();
        dtAfter = FilterPastStart(nPastValue);
        wParmsMask = static_cast<WORD>((wParmsMask & ~SC_PARM_ALL) | SC_PARM_PERIOD);
        nPeriod = FilterPeriodOf(nPastValue);
    }
    // 4. The kinds.
    if (nTypesRadio == 1)
    {
        for (int i = 0; i < m_lbTools->count(); ++i)
            if (m_lbTools->GetCheck(i) != 0)
            {
                // Each name is followed by a separator, so two checked types give "X;Y;". This
                // text is what gets stored, shown in the description and split again at the next
                // loading.
                strToolsList += m_lbTools->item(i)->text().toStdString() + ";";
                wTypeMask = static_cast<WORD>(wTypeMask | m_lbTools->item(i)->data(Qt::UserRole).toInt());
            }
        if (strToolsList.empty())
        {
            zp::ui::UiMessageBox(this, "Select tools to filter by",
                                 zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
            return;
        }
        wParmsMask = static_cast<WORD>((wParmsMask & ~SC_PARM_ALL) | SC_PARM_TYPES);
    }
    // 5. Kept and stored.
    m_nTimeRadio = nTimeRadio;
    m_nTypesRadio = nTypesRadio;
    // The new mask carries no source flag, even if ports had been added. The port list itself is
    // kept, and in port mode the snapshot list adds the uid flag for each query.
    m_wParmsMask = wParmsMask;
    m_wTypeMask = wTypeMask;
    m_strToolsList = strToolsList;
    m_dtAfter = dtAfter;
    m_dtBefore = dtBefore;
    m_nPastValue = nPastValue;
    m_nPeriod = nPeriod;
    zp::reg::CRegistryKey key;
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app != nullptr && app->GetAppSectionKey(kFiltersSection, key) == ERROR_SUCCESS)
    {
        // The window is written only for a range, so choosing another time option leaves the last
        // stored range in the registry.
        if (nTimeRadio == 2)
            FilterStoreWindow(key.Handle(), m_dtAfter, m_dtBefore);
        (void)CRegistryUtil::WriteString(key.Handle(), "strToolsList", m_strToolsList);
        (void)CRegistryUtil::WriteDword(key.Handle(), "nAllTypesRadio", static_cast<DWORD>(m_nTypesRadio));
        (void)CRegistryUtil::WriteDword(key.Handle(), "nAllTimeRadio", static_cast<DWORD>(m_nTimeRadio));
        (void)CRegistryUtil::WriteDword(key.Handle(), "nPastValue", static_cast<DWORD>(m_nPastValue));
    }
    // Reached even when the section key could not be opened; the new filter then applies to this
    // session without being stored.
    EndDialog(zp::ui::IDOK);
}
