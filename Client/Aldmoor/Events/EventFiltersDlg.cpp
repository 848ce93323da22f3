/*
 * Puts the event log's filter state on screen and takes changes back. The constructor builds the
 * controls and loads stored choices into the inherited filter; each opening then fills the
 * controls from that state. OK gathers the controls into a separate Choices value and hands it to
 * Commit, so the inherited members change only when the choices are accepted. The section key is
 * opened afresh for each load or store and is not held in between.
 */
#include "Client/Aldmoor/Events/EventFiltersDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Common/CheckListBoxEx.h"
#include "Registry/RegistryKey.h"
#include "Ui/UiService.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cctype>

namespace
{
constexpr int IDC_EVT_FILTER_HELP = 9;
const char* const kEventFiltersSection = "EventFilters";

QRadioButton* EventFilterRadio(const zp::ui::CDialog& dlg, int nID)
{
    return static_cast<QRadioButton*>(dlg.GetDlgItem(nID));
}

std::array<std::string, 4> EventFilterViolationNames()
{
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        return app->GetThresholdViolationNames();
    // Without an application object the four texts are empty strings, and the type table is still
    // built.
    return {};
}

bool EventFilterEqualNoCase(const std::string& a, const std::string& b)
{
    // Unequal lengths settle the answer at once and let the loop index both strings by one
    // counter. The cast to unsigned char is needed because tolower is undefined for negative char
    // values, which bytes above 127 can be.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

CEventFiltersDlg::CEventFiltersDlg(QWidget* parent)
    : CDialog(parent), CEventFilter(EventFilterViolationNames()),
      m_time(*this, "Show Events with All Creation &Dates and Times",
             {IDC_EVT_ALL_TIMES, IDC_EVT_PAST, IDC_EVT_PAST_COMBO, IDC_EVT_WINDOW, IDC_EVT_AFTER_DATE,
              IDC_EVT_AFTER_TIME, IDC_EVT_BEFORE_DATE, IDC_EVT_BEFORE_TIME})
{
    setObjectName("EventFiltersDlg");
    setWindowTitle("Event Log Filters");

    const FilterListBox types =
        MakeFilterListBox(*this, "Filter by Event Type", "Show Events of All &Types",
                          "Show Events of the Types selected &below:", IDC_EVT_ALL_TYPES,
                          IDC_EVT_SELECTED_TYPES, IDC_EVT_TYPES);
    m_lbEventTypes = types.pList;
    QVBoxLayout* buttons = MakeFilterButtons(
        *this, IDC_EVT_FILTER_HELP, 168, [this] { OnOK(); }, [this] { OnCancel(); });

    auto* boxes = new QVBoxLayout;
    boxes->addWidget(m_time.Box());
    boxes->addWidget(types.pBox, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(boxes);
    layout->addLayout(buttons);
    const QRect size = MapDialogRect(0, 0, 260, 250);
    resize(size.width(), size.height());

    // The CEventFilter base is already constructed here, so its type table exists before Load
    // runs. If the key cannot be opened, Load is skipped and the filter keeps its default of all
    // times and all types.
    zp::reg::CRegistryKey key;
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app != nullptr && app->GetAppSectionKey(kEventFiltersSection, key) == ERROR_SUCCESS)
        Load(key.Handle());
}

BOOL CEventFiltersDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_lbEventTypes->clear();
    for (const EventType& type : m_EventTypes)
    {
        // The first entry not in use ends the list, so entries in use must stand together at the
        // front of the table.
        if (!type.bInUse)
            break;
        const int n = m_lbEventTypes->AddString(type.name);
        // The flag travels with the item, so OnOK can read the mask bit from the list without
        // looking the name up again.
        m_lbEventTypes->item(n)->setData(Qt::UserRole, static_cast<qlonglong>(type.lFlag));
    }
    m_time.Show(m_nAllTimeRadio, m_nPastTime, m_dtAfter, m_dtBefore);
    EventFilterRadio(*this, m_nAllEventsRadio != 0 ? IDC_EVT_SELECTED_TYPES : IDC_EVT_ALL_TYPES)
        ->setChecked(true);
    m_lbEventTypes->setEnabled(m_nAllEventsRadio != 0);
    // Checks are restored by name from the stored list, ignoring case. A stored name that matches
    // no item is passed over, and for each name only the first matching item is checked.
    if (m_nAllEventsRadio != 0)
        for (const std::string& piece : SplitList(m_strEventList))
            for (int i = 0; i < m_lbEventTypes->count(); ++i)
                if (EventFilterEqualNoCase(m_lbEventTypes->item(i)->text().toStdString(), piece))
                {
                    m_lbEventTypes->SetCheck(i, 1);
                    break;
                }
    return TRUE;
}

void CEventFiltersDlg::OnOK()
{
    Choices choices;
    choices.nAllTimeRadio = m_time.Radio();
    choices.nPastTime = m_time.PastIndex();
    // The period list counts only with the past radio. For the other two, the index already kept
    // is passed on, so a selection left in the unused list does not replace it.
    if (choices.nAllTimeRadio != 1)
        choices.nPastTime = m_nPastTime;
    choices.dtAfter = m_time.After();
    choices.dtBefore = m_time.Before();
    choices.nAllEventsRadio = EventFilterRadio(*this, IDC_EVT_SELECTED_TYPES)->isChecked() ? 1 : 0;
    for (int i = 0; i < m_lbEventTypes->count(); ++i)
        if (m_lbEventTypes->GetCheck(i) != 0)
            choices.checked.emplace_back(
                m_lbEventTypes->item(i)->text().toStdString(),
                static_cast<long>(m_lbEventTypes->item(i)->data(Qt::UserRole).toLongLong()));
    zp::reg::CRegistryKey key;
    CAldmoorApp* app = CAldmoorApp::Instance();
    // The handle is borrowed from key, which must therefore outlive the Commit call below. With a
    // null handle Commit still keeps the choices for this session but stores nothing.
    const HKEY hSection = app != nullptr && app->GetAppSectionKey(kEventFiltersSection, key) == ERROR_SUCCESS
                              ? key.Handle()
                              : nullptr;
    std::string strRefusal;
    // A refusal shows its text and returns before EndDialog, so the dialog stays open with the
    // user's entries for correction.
    if (!Commit(choices, hSection, strRefusal))
    {
        zp::ui::UiMessageBox(this, strRefusal, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    EndDialog(zp::ui::IDOK);
}
