/*
 * Builds the system configuration report by walking from the controller down to the ports and
 * writing each level into one report session. WriteSystemConfigReport fetches the unit list, then
 * runs two repeats: WriteUnitSection for the units, which also collects the cards it finds in
 * m_cards, and WriteCardSection for those cards. The order matters, since the second repeat has no
 * cards to show until the first has run. Server calls that fail leave blank or empty cells rather
 * than ending the report, except that without IConfigReport nothing is written.
 */
#include "Client/Aldmoor/Reports/HierarchyReport.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Reports/PageSetup.h"
#include "Client/Aldmoor/Reports/QnbListCall.h"
#include "Client/Aldmoor/Reports/ReportIds.h"
#include "Common/ClientSession.h"
#include "Common/ZPInterfaceHelper.h"
#include "Common/ZPServerDateTime.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibController.h"

#include <Ice/Proxy.h>

#include <algorithm>
#include <cstdio>

namespace B = Zephrin::Brenmarsh;

namespace
{
// The front's SystemControllerManager.
constexpr CLSID kHierarchyReportSystemController = MakeGuid("{B49C4373-EFEB-11D1-8AF5-00E0290A8E65}");
// The slots a unit can hold, and the room of the card list (slot s in entry s).
constexpr int kHierarchyReportSlots = 15;
// Entry 0 is the extra one: the table loops begin at slot 1, so 16 entries are needed to reach
// slot 15.
constexpr int kHierarchyReportCardRoom = 16;
constexpr int kHierarchyReportPorts = 8;
constexpr int kElementCard = 2;
constexpr int kElementNone = 4;

std::string Res(UINT id)
{
    return zp::ui::LoadResString(id);
}

// The arguments must match the format's specifiers, so strings go in through c_str(). A text
// longer than 1023 characters is cut, as snprintf keeps the last byte for the terminator.
template <class... Args> std::string Printf(const char* format, Args... args)
{
    char text[1024];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// The front object's interface with its proxy blanket; null when it cannot be had.
std::shared_ptr<Ice::ObjectPrx> SystemControllerInterface(const std::string& iid,
                                                          std::shared_ptr<zp::remote::CRemoteObject>& object)
{
    // Creation can succeed while the requested interface is refused, hence the separate look at
    // qi.hr and the pointer below. The object comes back through the reference so that the caller
    // can hold it as long as it uses the proxy.
    zp::remote::RemoteQI qi{iid, nullptr, E_NOINTERFACE};
    if (FAILED(zp::remote::CreateInstanceEx(kHierarchyReportSystemController, GetServerName(), 1, &qi,
                                            &object)) ||
        FAILED(qi.hr) || !qi.itf)
        return nullptr;
    (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
    return qi.itf;
}

std::string SystemReportLabel()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app && app->GetPageSetup() ? app->GetPageSetup()->GetSystemReportTitle() : std::string();
}

BOOL UnitHasModem(long lUnitUid)
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app ? app->QnbHasZda(lUnitUid) : FALSE;
}
} // namespace

CHierarchyReport::CHierarchyReport()
{
    AddReportStrings();
}

CHierarchyReport::~CHierarchyReport() = default;

// A disabled element yields the blank cell whatever its other flags say. Enabled 1, second 1 and
// alarms 0 give the E text followed by the text of nSecondId. Monitoring counts only if
// bWithMonitoring is set, which the port rows alone do.
std::string CHierarchyReport::FlagCell(long enabled, long second, UINT nSecondId, long alarms,
                                       BOOL bWithMonitoring, long monitoring)
{
    if (!enabled)
        return Res(IDS_REPORT_BLANK);
    std::string cell = Res(IDS_REPORT_FLAG_E);
    if (second)
        cell += Res(nSecondId);
    if (alarms)
        cell += Res(IDS_REPORT_FLAG_A);
    if (bWithMonitoring && monitoring)
        cell += Res(IDS_REPORT_FLAG_M);
    return cell;
}

void CHierarchyReport::Row(const std::vector<std::string>& cells)
{
    (void)m_report.StartRow();
    for (const std::string& cell : cells)
        (void)m_report.AddCell(cell);
    (void)m_report.EndRow();
}

void CHierarchyReport::WriteSystemConfigReport()
{
    zp::ui::CWaitCursor wait;
    // A second run on the same object would otherwise repeat the cards of the first.
    m_cards.clear();
    m_lToken = GetSecurityToken();
    // 1.
    std::shared_ptr<zp::remote::CRemoteObject> reportObject;
    // uncheckedCast asks the server nothing and passes null on, so the test after it also catches
    // a failed creation.
    m_pConfigReport =
        Ice::uncheckedCast<B::IConfigReportPrx>(SystemControllerInterface("IConfigReport", reportObject));
    if (!m_pConfigReport)
        return;
    // 2, 3.
    CZPServerDateTime serverTime(GetServerName());
    // Date and time are formatted from one reading, so the two cannot fall on either side of
    // midnight.
    const CZPDateTime now = serverTime.Now();
    std::string strDate, strTime;
    (void)serverTime.FormatLocalDate(strDate, &now, TRUE);
    (void)serverTime.FormatLocalTime(strTime, &now, TRUE);
    const std::string strDateTime = strDate + " " + strTime;
    const std::string label = SystemReportLabel();
    const std::string header = label.empty() ? Printf("%s  Configuration Report", strDateTime.c_str())
                                             : Printf("%s  %s", strDateTime.c_str(), label.c_str());
    // 4. The opening table is never ended: the template expects it so.
    (void)m_report.CreateDispatch(kReportProgId);
    (void)m_report.InitReport();
    m_report.AddTitle(Res(IDS_REPORT_SYSTEM_TITLE));
    (void)m_report.AddHeader(header);
    (void)m_report.AddFooter(" ");
    (void)m_report.StartTable();
    // 5. A failed list counts as no unit and no address.
    int nUnits = 0;
    std::string strAddress;
    std::vector<B::QNBINFO> units;
    if (FAILED(GetWholeQNBList(m_pConfigReport, m_lToken, nUnits, strAddress, units)))
    {
        nUnits = 0;
        strAddress.clear();
        units.clear();
    }
    // 6.
    std::string strSerial, strVersion;
    {
        std::shared_ptr<zp::remote::CRemoteObject> propsObject;
        const auto props = Ice::uncheckedCast<B::ISystemControllerPropertiesPrx>(
            SystemControllerInterface("ISystemControllerProperties", propsObject));
        if (props)
        {
            // Locals take the answer first, so a failed call leaves both rows blank instead of
            // half filled.
            std::string serial, version;
            const HRESULT hr = zp::remote::Modal(
                [&]
                { return static_cast<HRESULT>(props->GetAll(static_cast<int>(m_lToken), serial, version)); });
            if (SUCCEEDED(hr))
            {
                strSerial = std::move(serial);
                strVersion = std::move(version);
            }
        }
    }
    // 7.
    (void)m_report.StartTable();
    Row({"Host Name:", GetServerName()});
    Row({"IP Address:", strAddress});
    Row({"MAC Address:", strSerial});
    Row({"Number of QNBs:", Printf("%d", nUnits)});
    Row({"Software Revision:", strVersion});
    (void)m_report.EndTable();
    // 8.
    const std::string blank = Res(IDS_REPORT_BLANK);
    (void)m_report.StartTable();
    for (const B::QNBINFO& unit : units)
        Row({FlagCell(unit.enabled, unit.thresholds, IDS_REPORT_FLAG_T, unit.alarms, FALSE, 0), unit.label,
             unit.location, unit.serialNumber, unit.revision});
    if (units.empty())
        Row({blank, blank, blank, blank, blank});
    (void)m_report.EndTable();
    // 9.
    m_report.StartRepeat();
    for (const B::QNBINFO& unit : units)
        WriteUnitSection(unit);
    if (units.empty())
        WriteEmptySection();
    m_report.EndRepeat();
    // 10.
    m_report.StartRepeat();
    for (const CMyJbnInfo& card : m_cards)
        WriteCardSection(card);
    if (m_cards.empty())
        WriteEmptySection();
    m_report.EndRepeat();
    // 11.
    (void)m_report.EndData();
    (void)m_report.PublishReport(CReportDriver::TEMPLATE_SYSTEM_CONFIG);
    m_report.ReleaseDispatch();
    m_pConfigReport.reset();
}

// Writes four tables: the heading, the addresses with the modem's name, the modem details and the
// slots. Along the way it appends each card found to m_cards with the unit's label and location,
// because the card sections are written after the units are done.
void CHierarchyReport::WriteUnitSection(const B::QNBINFO& unit)
{
    const std::string blank = Res(IDS_REPORT_BLANK);
    // 1.
    (void)m_report.StartTable();
    Row({unit.label, unit.location});
    (void)m_report.EndTable();
    // 2.
    (void)m_report.StartTable();
    Row({"Serial No:", unit.serialNumber, blank});
    Row({"IP Address:", unit.IPAddress, blank});
    // Each of the three outcomes ends the table after its Modem row and leaves a new one open,
    // which the EndTable behind the branches closes. A modem that cannot be read keeps the five
    // rows of one that can, with blank values.
    if (UnitHasModem(unit.uid))
    {
        B::ZDAINFO modem{};
        const HRESULT hr = zp::remote::Modal(
            [&] {
                return static_cast<HRESULT>(
                    m_pConfigReport->GetZDAList(static_cast<int>(m_lToken), unit.uid, modem));
            });
        if (SUCCEEDED(hr))
        {
            Row({"Modem:", modem.label, modem.location});
            (void)m_report.EndTable();
            (void)m_report.StartTable();
            Row({"State:",
                 FlagCell(modem.enabled, modem.broadcasting, IDS_REPORT_FLAG_B, modem.alarms, FALSE, 0)});
            Row({"Model No:", modem.modelNumber});
            Row({"Serial No:", modem.serialNumber});
            Row({"Firmware Rev:", modem.firmwareRev});
            Row({blank, blank});
        }
        else
        {
            Row({"Modem:", blank, blank});
            (void)m_report.EndTable();
            (void)m_report.StartTable();
            for (const char* name : {"State:", "Model No:", "Serial No:", "Firmware Rev:"})
                Row({name, blank});
            Row({blank, blank});
        }
    }
    else
    {
        Row({"Modem:", "None", blank});
        (void)m_report.EndTable();
        (void)m_report.StartTable();
        Row({blank, blank});
    }
    (void)m_report.EndTable();
    // 3. The list's room: one entry per slot index, each an empty slot until the server fills it.
    B::JBNInfoSeq room(kHierarchyReportCardRoom);
    for (B::JBNINFO& entry : room)
        entry.devType = kElementNone;
    int count = 0;
    B::JBNInfoSeq cards;
    const HRESULT hrCards = zp::remote::Modal(
        [&]
        {
            return static_cast<HRESULT>(m_pConfigReport->GetJBNList(
                static_cast<int>(m_lToken), unit.uid, kHierarchyReportCardRoom, room, count, cards));
        });
    // A failed list counts as no slot; a unit never has more slots than the room.
    if (FAILED(hrCards))
        count = 0;
    count = std::clamp(count, 0, kHierarchyReportCardRoom);
    // Read once per unit, so all its cards are compared with the same moment.
    const CZPDateTime clientNow = CZPDateTime::GetCurrentTime();
    (void)m_report.StartTable();
    // count is one past the last slot listed: with 5, this loop writes slots 1 to 4 and the loop
    // below fills 5 to 15 as empty; with 16 the second loop writes nothing. The two together give
    // fifteen rows.
    for (int s = 1; s < count; ++s)
    {
        // The returned list may be shorter than count, so the index is checked before the entry is
        // read.
        const bool bCard =
            static_cast<size_t>(s) < cards.size() && cards[static_cast<size_t>(s)].devType == kElementCard;
        if (!bCard)
        {
            const std::string dash = Res(IDS_REPORT_DASH);
            Row({Printf("%d", s), Res(IDS_REPORT_EMPTY), dash, dash, dash, dash, dash});
            continue;
        }
        const B::JBNINFO& card = cards[static_cast<size_t>(s)];
        CZPDateTime due;
        // An OLE date counts days from 30 December 1899, so 36526.0 is 1 January 2000.
        due.SetOleDate(card.calibrationDueDate);
        std::string strDue;
        (void)due.FormatDate(strDue, &due, TRUE, TRUE);
        // An overdue calibration shows in bold (the report's rich-text control word).
        if (due < clientNow)
            strDue = "\\b " + strDue;
        Row({Printf("%d", s), card.modelNumber,
             FlagCell(card.enabled, card.thresholds, IDS_REPORT_FLAG_T, card.alarms, FALSE, 0), card.label,
             strDue, card.serialNumber, card.revision});
        m_cards.push_back({card.uid, card.label, unit.label, unit.location, s, card.serialNumber});
    }
    const std::string dashes = Res(IDS_REPORT_DASHES);
    // The lower bound of 1 keeps slot 0 out when the list failed or came back empty.
    for (int s = std::max(count, 1); s <= kHierarchyReportSlots; ++s)
        Row({Printf("%d", s), Res(IDS_REPORT_EMPTY), dashes, dashes, dashes, dashes, dashes});
    (void)m_report.EndTable();
}

// Each card costs one more server call, for its ports. The rest comes from the entry that
// WriteUnitSection stored.
void CHierarchyReport::WriteCardSection(const CMyJbnInfo& card)
{
    // 1, 2.
    (void)m_report.AddTextBlock(card.label);
    (void)m_report.StartTable();
    Row({"Location:", Printf("%s, %s, Slot %d", card.qnbLabel.c_str(), card.qnbLocation.c_str(),
                             static_cast<int>(card.slot))});
    Row({"Serial No:", card.serialNumber});
    (void)m_report.EndTable();
    // 3. A port the server did not describe keeps its row, with blank cells.
    B::JBNPortInfoSeq ports;
    const HRESULT hr = zp::remote::Modal(
        [&]
        {
            return static_cast<HRESULT>(m_pConfigReport->GetJBNPortList(static_cast<int>(m_lToken),
                                                                        static_cast<int>(card.uid), ports));
        });
    if (FAILED(hr))
        ports.clear();
    const std::string blank = Res(IDS_REPORT_BLANK);
    (void)m_report.StartTable();
    for (int i = 1; i <= kHierarchyReportPorts; ++i)
    {
        // Rows count from 1 and the list from 0. If the server sends four ports, rows 1 to 4 read
        // entries 0 to 3 and rows 5 to 8 stay blank; entries past the eighth are not shown.
        if (static_cast<size_t>(i) > ports.size())
        {
            Row({Printf("%d", i), blank, blank, blank, blank, blank, blank});
            continue;
        }
        const B::JBNPORTINFO& port = ports[static_cast<size_t>(i - 1)];
        // Compensation 1.5 prints as 1.50, and input power 10 as +10.0, with its sign always
        // shown. A port without a plan revision shows 0.0.
        Row({Printf("%d", i),
             FlagCell(port.enabled, port.thresholds, IDS_REPORT_FLAG_T, port.alarms, TRUE, port.monitoring),
             port.label, port.location, Printf("%.2f", port.testPointComp),
             Printf("%+0.1f", port.maxInputPower),
             port.monPlanRev.empty() ? std::string("0.0") : port.monPlanRev});
    }
    (void)m_report.EndTable();
}

// Stands in for a unit or a card when there is none, so that a repeat holds one section even on an
// empty system. Both repeats share it.
void CHierarchyReport::WriteEmptySection()
{
    const std::string blank = Res(IDS_REPORT_BLANK);
    (void)m_report.AddTextBlock(blank);
    (void)m_report.StartTable();
    Row({blank, blank});
    (void)m_report.EndTable();
    (void)m_report.StartTable();
    Row({blank, blank, blank, blank, blank, blank, blank});
    (void)m_report.EndTable();
}
