/*
 * Prints the monitoring plan of one port. Build opens the two port manager interfaces through
 * Connect, reads the port's properties and its latest plan, and only then starts the report
 * document, so a failed read returns with no document begun. It then writes a summary table and a
 * second table with the present frequencies, sorted through m_aOrder, each limit turned into text
 * by LimitCell. Connect and Release share the cookies and object pointers of the keep-alive list,
 * and a connection outlives Build until the next Connect or the destructor.
 */
#include "Client/Aldmoor/Reports/MonitoringPlanReport.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Plans/MonitoringPlan.h"
#include "Client/Aldmoor/Reports/PageSetup.h"
#include "Client/Aldmoor/Reports/ReportIds.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ReportServerError.h"
#include "Common/UnitsOfMeasure.h"
#include "Common/ZPInterfaceHelper.h"
#include "Common/ZPServerDateTime.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibPlans.h"

#include <Ice/Proxy.h>

#include <cstdio>

namespace B = Zephrin::Brenmarsh;

namespace
{
// Five settings, four thresholds and the interval limit; the headings, the blank row and the
// measurement rows must all keep to this width.
constexpr int kPlanReportColumns = 10;

// Some formats come from the string table, where the compiler cannot match them to the arguments,
// so a changed text must keep its specifiers. Output stops at 511 characters.
template <class... Args> std::string PlanPrintf(const std::string& format, Args... args)
{
    char text[512];
    std::snprintf(text, sizeof text, format.c_str(), args...);
    return text;
}

int PlanReportUnits()
{
    // Without an application object the levels are reported in dBmV.
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app ? app->m_units.GetUnits() : CUnitsOfMeasure::UNITS_DBMV;
}

std::string PlanReportLabel()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app && app->GetPageSetup() ? app->GetPageSetup()->GetMPReportTitle() : std::string();
}

// One interface of a new port manager with its blanket, the object's identity with its own, and the
// object in the keep-alive list.
HRESULT PlanReportInterface(const CLSID& portManager, const std::string& iid,
                            std::shared_ptr<Ice::ObjectPrx>& itf,
                            std::shared_ptr<zp::remote::CRemoteObject>& object, DWORD& dwCookie)
{
    zp::remote::RemoteQI qi{iid, nullptr, E_NOINTERFACE};
    HRESULT hr = zp::remote::CreateInstanceEx(portManager, GetServerName(), 1, &qi, &object);
    if (SUCCEEDED(hr))
        hr = qi.hr;
    // A success code with a null interface is turned into E_NOINTERFACE, so a failure code always
    // comes with an empty object, and a filled object always has a ping registration. Release
    // relies on that pairing.
    if (FAILED(hr) || !qi.itf)
    {
        object.reset();
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    itf = qi.itf;
    (void)ZPInterfaceHelper::SetProxyBlanket(itf, GetClientAuthInfo());
    (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
    dwCookie = RegisterPingInterface("IZephrinPingZP", object.get());
    return S_OK;
}

std::string LocalDateTime(CZPServerDateTime& clock, const CZPDateTime& when)
{
    std::string strDate, strTime;
    (void)clock.FormatLocalDate(strDate, &when, TRUE);
    (void)clock.FormatLocalTime(strTime, &when, TRUE);
    return strDate + " " + strTime;
}
} // namespace

CMonitoringPlanReport::CMonitoringPlanReport(const CLSID& portManager) : m_portManager(portManager)
{
    AddReportStrings();
}

CMonitoringPlanReport::~CMonitoringPlanReport()
{
    Release();
    m_report.ReleaseDispatch();
    m_aOrder.clear();
}

void CMonitoringPlanReport::Release()
{
    // The list was given a raw pointer to each object, so the registration is withdrawn before the
    // pointer is reset. Cookies and pointers are cleared as well, which makes a second call do
    // nothing.
    if (m_pPropsUnknown)
        UnregisterPingInterface(m_dwPropsPing);
    m_dwPropsPing = 0;
    m_pPortProps.reset();
    m_pPropsUnknown.reset();
    if (m_pPlanUnknown)
        UnregisterPingInterface(m_dwPlanPing);
    m_dwPlanPing = 0;
    m_pPlanEdit.reset();
    m_pPlanUnknown.reset();
}

// Drops an earlier connection first, or its cookies would be overwritten and could no longer be
// unregistered. The properties interface is tried even when the plan interface failed, so both
// failures get shown; the plan's code is the one returned then.
HRESULT CMonitoringPlanReport::Connect()
{
    Release();
    std::shared_ptr<Ice::ObjectPrx> itf;
    HRESULT hr = PlanReportInterface(m_portManager, "IMonitoringPlanEdit", itf, m_pPlanUnknown, m_dwPlanPing);
    if (SUCCEEDED(hr))
        m_pPlanEdit = Ice::uncheckedCast<B::IMonitoringPlanEditPrx>(itf);
    else
    {
        const std::string code =
            PlanPrintf(zp::ui::LoadResString(IDS_HRESULT_FORMAT), static_cast<unsigned>(hr));
        zp::ui::UiMessageBox(
            nullptr, FormatMessageText(zp::ui::LoadResString(IDS_SERVER_NO_RESPONSE), {code}), zp::ui::MB_OK);
    }
    std::shared_ptr<Ice::ObjectPrx> props;
    const HRESULT hrProps =
        PlanReportInterface(m_portManager, "IJBNPortProperties", props, m_pPropsUnknown, m_dwPropsPing);
    if (SUCCEEDED(hrProps))
        m_pPortProps = Ice::uncheckedCast<B::IJBNPortPropertiesPrx>(props);
    else
        ReportServerError(hrProps);
    if (FAILED(hr))
        return hr;
    return hrProps;
}

// Levels come in as dBmV and are converted just before printing. A relationalOp of 0 selects the
// below text and anything else the above text; with state 0 neither level nor operator is looked
// at.
std::string CMonitoringPlanReport::LimitCell(short state, short relationalOp, double levelDBmV, int nUnits)
{
    if (state == 0)
        return "------";
    CUnitsOfMeasure units;
    units.SetUnits(nUnits);
    double level = levelDBmV;
    units.FromDBmV(&level);
    return PlanPrintf(
        zp::ui::LoadResString(relationalOp == 0 ? IDS_REPORT_LIMIT_BELOW : IDS_REPORT_LIMIT_ABOVE), level);
}

void CMonitoringPlanReport::Build(long lPortUid)
{
    zp::ui::CWaitCursor wait;
    // 1.
    const long lToken = GetSecurityToken();
    CZPServerDateTime serverClock(GetServerName());
    // The order list is filled by insertion further down, so slots left from an earlier Build
    // would be printed again.
    m_aOrder.clear();
    // 2.
    if (FAILED(Connect()))
    {
        zp::ui::UiMessageBox(nullptr, "Could not get server interfaces.", zp::ui::MB_OK);
        return;
    }
    // 3.
    B::GENERALPROP general;
    B::PORTHARDWAREPROP hardware;
    B::NOTESPROP notes;
    B::JBNSTATUSPROP status;
    int psvTime = 0, versionNumber = 0;
    const HRESULT hr = zp::remote::Modal(
        [&]
        {
            return static_cast<HRESULT>(m_pPortProps->GetAll(static_cast<int>(lToken),
                                                             static_cast<int>(lPortUid), general, hardware,
                                                             notes, status, psvTime, versionNumber));
        });
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return;
    }
    // 4. A plan that could not be loaded has been shown by the load; an empty report would claim the port
    // has none.
    CMonitoringPlan plan;
    if (!plan.GetLatest(lPortUid, m_pPlanEdit, TRUE))
        return;
    std::string strVersion, strCreator, strModifier;
    std::time_t lastModified = 0;
    long ack[5] = {0, 0, 0, 0, 0};
    long enabled = 0;
    plan.GetHeaderInfo(strVersion, strCreator, lastModified, strModifier, ack[0], ack[1], ack[2], ack[3],
                       ack[4], enabled);
    // 5, 6.
    const std::string strNow = LocalDateTime(serverClock, serverClock.Now());
    const std::string label = PlanReportLabel();
    const std::string header = label.empty()
                                   ? PlanPrintf(zp::ui::LoadResString(IDS_REPORT_MP_HEADER), strNow.c_str())
                                   : PlanPrintf("%s  %s", strNow.c_str(), label.c_str());
    // 7.
    (void)m_report.CreateDispatch(kReportProgId);
    (void)m_report.InitReport();
    m_report.AddTitle(zp::ui::LoadResString(IDS_REPORT_MP_TITLE));
    (void)m_report.AddHeader(header);
    (void)m_report.AddFooter("");
    auto row = [this](const std::vector<std::string>& cells)
    {
        (void)m_report.StartRow();
        for (const std::string& cell : cells)
            (void)m_report.AddCell(cell);
        (void)m_report.EndRow();
    };
    // 8.
    CMonitoringPlanIter iter(plan, CMonitoringPlanIter::MP_ITER_PRESENT);
    const int nPresent = iter.Count();
    // Stays in place when the plan's modification time is zero, as there is then no date to
    // format.
    std::string strChanged = "Plan has not yet been created.";
    if (lastModified != 0)
    {
        CZPDateTime changed;
        changed.SetFromTimeT(&lastModified);
        strChanged = LocalDateTime(serverClock, changed);
    }
    (void)m_report.StartTable();
    row({"Port:", general.label});
    row({"Location:", general.location});
    row({"Plan Version:", strVersion});
    row({"Last Changed:", strChanged});
    row({"Created By:", strCreator});
    row({"Last Changed By:", strModifier});
    row({"Number of Frequencies:", PlanPrintf("%d", nPresent)});
    (void)m_report.EndTable();
    // 9. The "\n" of the headings is the report's own line break: a backslash and the letter n.
    const int nUnits = PlanReportUnits();
    CUnitsOfMeasure units;
    units.SetUnits(nUnits);
    const std::string unitsText = units.GetUnitsText();
    std::vector<std::string> headings = {"Freq \\n MHz", "Dwell \\n uS", "Det \\n Mode", "RBW \\n KHz",
                                         "VBW \\n KHz"};
    const char* thresholds[5] = {"T1", "T2", "T3", "T4", "IT"};
    // ack follows the order of the headings, with entry 4 for IT. If only ack[1] is set, T2 gets
    // the asterisk and the other four get spaces.
    for (int i = 0; i < 5; ++i)
        headings.push_back(std::string(thresholds[i]) + (ack[i] ? " * " : "  ") + "\\n " + unitsText);
    (void)m_report.StartTable();
    row(headings);
    // 10.
    if (nPresent == 0)
        row(std::vector<std::string>(kPlanReportColumns, " "));
    // 11. Ascending frequency; equal frequencies keep their slot order.
    iter.Reset();
    // Insertion sort over slot numbers: each slot goes before the first one with a higher
    // frequency, and a negative slot ends the walk. Slots 0, 1 and 2 at 550, 55.25 and 550 MHz
    // give [0], then [1, 0], then [1, 0, 2].
    for (int slot = iter.Next(); slot >= 0; slot = iter.Next())
    {
        const double freq = plan.GetAt(slot).GetRecord()->freq;
        auto at = m_aOrder.begin();
        while (at != m_aOrder.end() && !(plan.GetAt(*at).GetRecord()->freq > freq))
            ++at;
        m_aOrder.insert(at, slot);
    }
    // 12.
    for (const int slot : m_aOrder)
    {
        const CMPMeasurement& meas = plan.GetAt(slot);
        long measEnabled = 0, detMode = 0, rbw = 0, vbw = 0;
        double freq = 0;
        unsigned long dwell = 0;
        meas.GetParameters(measEnabled, freq, dwell, detMode, rbw, vbw);
        // The last choice in each chain takes every code not named: rbw 2 with vbw 3 prints 300
        // and 100, while rbw 7 would print 30. A frequency of 55.25 prints as 55.250.
        std::vector<std::string> cells = {PlanPrintf("%0.3f", freq),
                                          PlanPrintf("%d", static_cast<int>(dwell)),
                                          detMode == 0 ? "MIN" : "MAX",
                                          rbw == 1   ? "1000"
                                          : rbw == 2 ? "300"
                                                     : "30",
                                          vbw == 1   ? "1000"
                                          : vbw == 2 ? "300"
                                          : vbw == 3 ? "100"
                                          : vbw == 4 ? "30"
                                                     : "10"};
        // Limits 0 to 3 fill the columns T1 to T4. GetLimit also returns z, x and y, but the cell
        // needs just the state, the operator and the level.
        for (int i = 0; i < 4; ++i)
        {
            long state = 0;
            short op = 0;
            double level = 0;
            unsigned long z = 0, x = 0, y = 0;
            meas.GetLimit(i, state, op, level, z, x, y);
            cells.push_back(LimitCell(static_cast<short>(state), op, level, nUnits));
        }
        // The interval limit is read through its own getter, apart from the four thresholds, and
        // fills the tenth and last column.
        short archState = 0, archOp = 0;
        unsigned short statId = 0;
        double archLevel = 0;
        meas.GetArchLimit(archState, statId, archOp, archLevel);
        cells.push_back(LimitCell(archState, archOp, archLevel, nUnits));
        row(cells);
    }
    // 13.
    (void)m_report.EndTable();
    (void)m_report.EndData();
    (void)m_report.PublishReport(CReportDriver::TEMPLATE_MONITORING_PLAN);
    m_report.ReleaseDispatch();
}
