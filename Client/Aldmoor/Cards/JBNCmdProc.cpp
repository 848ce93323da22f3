/*
 * Carries out the commands on the cards selected in the tree: properties, enabling ports, deleting
 * and the configuration report. SetSelection fills m_arrSelection, which the enable test and the
 * selection's commands then read, while WriteConfigReport gets its card's id from the caller.
 * Server work goes through two owned interfaces, passed in with the options or made by
 * CreateServerInterface, which must run before the commands can reach a server. Decisions and
 * report contents come from the card rules; this code collects their input, makes the calls and
 * reports failures.
 */
#include "Client/Aldmoor/Cards/JBNCmdProc.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Cards/CardCalls.h"
#include "Client/Aldmoor/Cards/CardIds.h"
#include "Client/Aldmoor/Cards/CardRecords.h"
#include "Client/Aldmoor/Cards/CardRules.h"
#include "Client/Aldmoor/Cards/CardStrings.h"
#include "Client/Aldmoor/Cards/JbnPropertySheetDlg.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Reports/PageSetup.h"
#include "Client/Aldmoor/Reports/ReportDriver.h"
#include "Client/Aldmoor/Tree/ContextMenuTable.h"
#include "Client/Aldmoor/Tree/TreeIcons.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Common/ServerVersion.h"
#include "Common/ZPServerDateTime.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QIcon>
#include <QList>

namespace
{
// Menu 112.
constexpr CContextMenuEntry kJbnMenu[] = {
    {"&Event Log\tCtrl+E", 32809},
    {nullptr, 0},
    {"Enable &All Ports", ID_ENABLE_ALL_PORTS},
    {nullptr, 0},
    {"&Properties\tAlt+Enter", ID_PROPERTIES},
};

// Null when there is no application object; the property sheet then opens without a parent.
QWidget* JbnMainWindow()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app != nullptr ? static_cast<QWidget*>(app->GetMainFrame()) : nullptr;
}
} // namespace

CJBNCmdProc::CJBNCmdProc() : CJBNCmdProc(Options{}) {}

// The two interfaces are moved out of m_options, so m_options must be declared before them in the
// class: members are initialised in declaration order, not in the order written here.
CJBNCmdProc::CJBNCmdProc(Options options)
    : m_options(std::move(options)), m_pProperties(std::move(m_options.properties)),
      m_pManagement(std::move(m_options.management))
{
    AddCardStrings();
    OnCommand(ID_PROPERTIES, [this] { OnProperties(); });
    OnCommand(ID_ENABLE_ALL_PORTS, [this] { OnEnableAllPorts(); });
}

CJBNCmdProc::~CJBNCmdProc()
{
    // Each leaves the keep-alive list with its object.
    m_pManagement.reset();
    // Resetting both in the body fixes the order, management first, whatever the order of the
    // members in the class.
    m_pProperties.reset();
}

// A callback from the options replaces the login session entirely. With neither callback nor
// session the answer is FALSE, which disables the commands that need a privilege.
BOOL CJBNCmdProc::HasPrivilege(long lPrivilege) const
{
    if (m_options.hasPrivilege)
        return m_options.hasPrivilege(lPrivilege);
    CLoginSession* session = GetLoginSession();
    return session != nullptr ? session->HasPrivilege(lPrivilege) : FALSE;
}

// One interface already present is enough to stop, so an object passed in through the options is
// not joined by a remote one. If one creation fails, the other is still tried; the failed pointer
// stays null, and the commands test for that.
void CJBNCmdProc::CreateServerInterface()
{
    if (!m_options.bConnect || m_pProperties || m_pManagement)
        return;
    HRESULT hr = S_OK;
    m_pProperties = MakeRemoteCardProperties(hr);
    // Must be checked before the next creation, which writes its own result into the same hr.
    if (FAILED(hr))
        ReportServerError(hr);
    // Delete's IQNBManagement: an object of the processor's own, so that the card's commands do not depend
    // on the order in which the router builds its processors.
    m_pManagement = MakeRemoteCardManagement(hr);
    if (FAILED(hr))
        ReportServerError(hr);
}

void CJBNCmdProc::SetSelection(const CHierarchyElementArray& selection)
{
    CopyElementsOfType(selection, m_arrSelection, ELEMENT_JBN);
}

// Builds a fresh state from the current selection at each call, so the answer follows changes of
// selection, privileges and enabled states.
BOOL CJBNCmdProc::IsCommandEnabled(UINT nID)
{
    CCardCommandState state;
    for (const CHierarchyElement& element : m_arrSelection)
        state.cards.push_back({element.GetEnabledState(), element.GetParentModel()});
    state.hasPrivilege = [this](long lPrivilege) { return HasPrivilege(lPrivilege); };
    return IsCardCommandEnabled(nID, state);
}

void CJBNCmdProc::AppendContextMenu(QMenu& menu)
{
    AppendContextMenuTable(menu, kJbnMenu);
}

void CJBNCmdProc::LoadImages(QList<QIcon>& images)
{
    // Indexes 0 to 9 for JBN1 and JBN2, 10 to 19 for JBN3: online and enabled critical, major, minor, none,
    // warning, then the same offline or disabled.
    static constexpr long kSeverities[] = {5, 4, 3, 0, 2};
    // Two kinds by two shades by five severities give the 20 icons that CardImageIndex counts on.
    // A grey JBN3 with severity 2 is 10 + 5 + 4 = 19; changing the loop order or the severity list
    // means changing that function as well.
    for (const TreeIconKind kind : {TreeIconKind::Card, TreeIconKind::CardJbn3})
        for (const bool bGrey : {false, true})
            for (const long lSeverity : kSeverities)
                images.append(DrawTreeIcon(kind, {lSeverity, bGrey, false, false}));
}

int CJBNCmdProc::GetImageIndex(const CHierarchyElement& element, BOOL /*bVirtual*/)
{
    return CardImageIndex(element.GetAlarmSeverity(), element.GetOnlineState(), element.GetEnabledState(),
                          element.GetModel(), static_cast<long>(element.GetFirmwareStatus()));
}

// Works on the first selected card only. The sheet borrows the properties interface, which may be
// null, and the processor keeps ownership.
void CJBNCmdProc::OnProperties()
{
    if (m_arrSelection.empty())
        return;
    CJbnPropertySheetDlg sheet(zp::ui::LoadResString(IDS_JBN_SHEET_TITLE), JbnMainWindow());
    sheet.SetInterfaces(m_pProperties.get(), static_cast<long>(m_arrSelection.front().GetUid()));
    (void)sheet.DoModal();
}

// Stops at the first refusal, unlike the delete: cards before it keep their enabled ports and
// those after it are not tried.
void CJBNCmdProc::OnEnableAllPorts()
{
    if (!m_pProperties)
        return;
    zp::ui::CWaitCursor wait;
    const long token = GetSecurityToken();
    for (const CHierarchyElement& element : m_arrSelection)
    {
        const HRESULT hr = m_pProperties->EnableAllPorts(token, static_cast<long>(element.GetUid()));
        if (FAILED(hr))
        {
            ReportServerError(hr);
            return;
        }
    }
}

// Asks once for the whole selection, with No as the default button, so pressing Enter by habit
// deletes nothing.
void CJBNCmdProc::DeleteSelected()
{
    // 1.
    if (m_arrSelection.empty())
        return;
    if (zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_JBN_DELETE_QUESTION),
                             zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION | zp::ui::MB_DEFBUTTON2) !=
        zp::ui::IDYES)
        return;
    // 2, 3.
    zp::ui::CWaitCursor wait;
    if (!m_pManagement)
        return;
    // The ids are copied before the first server call, so the walk keeps its list even if
    // m_arrSelection changes while cards are being deleted.
    std::vector<std::pair<long, long>> cards;
    for (const CHierarchyElement& element : m_arrSelection)
        cards.emplace_back(element.GetParentUid(), static_cast<long>(element.GetUid()));
    // 4.
    const long token = GetSecurityToken();
    WalkCardDeletes(
        cards, [&](long lUnit, long lCard) { return m_pManagement->DeleteJBN(token, lUnit, lCard); },
        [](HRESULT hr) { ReportServerError(hr); });
}

// Reads everything from the server before the first line of the report is written, so a failed
// read of the records leaves no partial report.
void CJBNCmdProc::WriteConfigReport(long lUid)
{
    // 1.
    CReportDriver report;
    if (!report.CreateDispatch(kReportProgId) || !m_pProperties)
        return;
    // 2.
    const long token = GetSecurityToken();
    CCardRecords records;
    HRESULT hr = m_pProperties->GetAll(token, lUid, records);
    Zephrin::Brenmarsh::JBNHARDWAREEXTPROP hardwareEx;
    bool bHardwareEx = false;
    // The extended record is requested only from server version 2.3.7 on. With an older server
    // bHardwareEx stays false and the report shows one firmware row; if the request is made and
    // fails, the whole report is given up.
    if (SUCCEEDED(hr) && IsServerVersionAtLeast(2, 3, 7))
    {
        hr = m_pProperties->GetHardwareEx(token, lUid, hardwareEx);
        bHardwareEx = SUCCEEDED(hr);
    }
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return;
    }
    // 3 to 6.
    CZPServerDateTime clock(GetServerName());
    const auto date = [&clock](double value)
    {
        CZPDateTime when;
        when.SetOleDate(value);
        std::string text;
        (void)clock.FormatLocalDate(text, &when, TRUE);
        return text;
    };
    const auto dateTime = [&clock, &date](double value)
    {
        CZPDateTime when;
        when.SetOleDate(value);
        std::string time;
        (void)clock.FormatLocalTime(time, &when, TRUE);
        return date(value) + " " + time;
    };
    CCardReportInput input;
    input.lUid = lUid;
    input.records = &records;
    input.hardwareEx = bHardwareEx ? &hardwareEx : nullptr;
    // A failure here is reported but does not stop the report, which then prints the location from
    // the card's general record.
    const HRESULT hrData =
        m_pProperties->GetReportData(token, lUid, input.unitLabel, input.unitLocation, input.nSlot);
    if (FAILED(hrData))
        ReportServerError(hrData);
    input.bReportData = SUCCEEDED(hrData);
    input.now = dateTime(clock.Now().m_dtValue.m_dt);
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app != nullptr && app->GetPageSetup() != nullptr)
        input.deviceTitle = app->GetPageSetup()->GetDeviceReportTitle();
    // The input holds pointers to local records and functions that refer to the local clock, so it
    // is valid only within this method. The content built from it owns its strings.
    input.date = date;
    input.dateTime = dateTime;
    const CCardReportContent content = BuildCardReport(input);
    (void)report.InitReport();
    report.AddTitle(content.title);
    (void)report.AddHeader(content.header);
    (void)report.AddFooter("");
    (void)report.AddTextBlock(content.label);
    // Each rule table becomes one report table with two cells per row, caption and value, in the
    // order BuildCardReport added them.
    for (const auto& table : content.tables)
    {
        (void)report.StartTable();
        for (const auto& [caption, value] : table)
        {
            (void)report.StartRow();
            (void)report.AddCell(caption);
            (void)report.AddCell(value);
            (void)report.EndRow();
        }
        (void)report.EndTable();
    }
    // 7, 8.
    (void)report.AddTextBlock(content.notes);
    (void)report.EndData();
    (void)report.PublishReport(CReportDriver::TEMPLATE_ZDA_JBN_CONFIG);
    // The report object is released last, after the data has been ended and published.
    report.ReleaseDispatch();
}
