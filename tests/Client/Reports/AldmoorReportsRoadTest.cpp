// The reports on the real road: the site's real servers, a headless simulated unit (127.0.77.x) with a
// card in slot 2 taken up through the central server, the client logged in as admin in the test process,
// the test document as the report program. The system configuration report shows the unit with its
// address, the card in its slot and its eight ports; the plan report of one port shows the plan the
// central server holds for it (stored and pushed to the card first).
#include "AldmoorHarness.h"
#include "ReportsTestSupport.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Reports/HierarchyReport.h"
#include "Client/Aldmoor/Reports/MonitoringPlanReport.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "UiTesting.h"
#include "VariantSpelling.h"

#include "BRENMARSHLibController.h"
#include "BRENMARSHLibPlans.h"

#include <QTest>

using namespace zp::client::test;
using namespace zp::client::test::reports;
namespace B = Zephrin::Brenmarsh;

namespace
{
// A loopback address, so the simulated unit runs on the test machine. It is used to take up the
// unit and again to find it in the report.
constexpr const char* kRoadUnitAddress = "127.0.77.2";

std::string RoadCell(const std::string& text)
{
    return "IReportDocument.AddCell(" + zp::test::Quote(text) + ")";
}

// Creates a server object and asks it for one interface in the same call. Returns null when either
// step fails; object receives the remote object, which the callers keep in a local variable beside
// the proxy.
template <class Prx>
std::shared_ptr<Prx> RoadInterface(const CLSID& clsid, const std::string& iid,
                                   std::shared_ptr<zp::remote::CRemoteObject>& object)
{
    // The result starts as a failure, so a query that was never answered is not mistaken for a
    // success.
    zp::remote::RemoteQI qi{iid, nullptr, E_NOINTERFACE};
    // Both results count: the object can be created and still not offer the interface.
    if (FAILED(zp::remote::CreateInstanceEx(clsid, "localhost", 1, &qi, &object)) || FAILED(qi.hr))
        return nullptr;
    // uncheckedCast does not ask the server about the type, so the iid and Prx given by the caller
    // must belong together.
    return Ice::uncheckedCast<Prx>(qi.itf);
}
} // namespace

class AldmoorReportsRoadTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<CClientTestSite> m_site;
    std::unique_ptr<CReportStreams> m_streams;
    std::unique_ptr<CAldmoorHarness> m_harness;
    // A session of the test itself, for asking the servers directly; the client under test logs in
    // separately through the harness.
    CTestSession m_admin;
    // The id the unit got when it was taken up; zero means none, and both cases look the unit up
    // by it.
    int m_unit = 0;

private slots:
    // The order matters: the servers must be ready before the logins, and the unit is taken up
    // before the application starts, so the client finds it from the beginning.
    void initTestCase()
    {
        m_site = std::make_unique<CClientTestSite>();
        QVERIFY2(m_site->Ready(), m_site->Path().c_str());
        m_streams = std::make_unique<CReportStreams>(m_site->Path() / "reports");
        QCOMPARE(StartClient(), S_OK);
        QVERIFY(RegisterReportDocument());
        m_admin = LoginAs("admin", kAdminPassword);
        QCOMPARE(m_admin.code, 0);
        CClientTestSite::CTakenUnit taken;
        QVERIFY(m_site->TakeUpUnit(kRoadUnitAddress, {}, taken));
        m_unit = taken.unit;
        QVERIFY(m_unit != 0);
        m_harness = std::make_unique<CAldmoorHarness>();
        m_harness->QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(m_harness->Start());
    }
    void cleanupTestCase()
    {
        // The harness is null when initTestCase() failed early, and the cleanup runs all the same.
        // Things are taken down in reverse: application, session, client, streams, and last the
        // site, whose directory holds the streams.
        if (m_harness)
            (void)m_harness->Exit();
        m_harness.reset();
        m_admin = {};
        StopClient();
        m_streams.reset();
        m_site.reset();
    }

    // The unit's row and section with its label and address, the card in slot 2 with its eight ports.
    void systemReport()
    {
        std::shared_ptr<zp::remote::CRemoteObject> object;
        const auto report = RoadInterface<B::IConfigReportPrx>(zp::server::CLSID_SystemControllerManager,
                                                               "IConfigReport", object);
        QVERIFY(report != nullptr);
        int count = 0;
        std::string address;
        B::QNBInfoSeq units;
        // The expected label, location and address come from the server itself, so the case
        // compares the report with what the server holds and not with fixed texts.
        QCOMPARE(
            zp::remote::Modal([&] { return report->GetQNBList(m_admin.token, 99, count, address, units); }),
            S_OK);
        QCOMPARE(count, 1);
        const B::QNBINFO unit = units.at(0);
        QCOMPARE(unit.uid, m_unit);
        m_streams->Clear();
        {
            CHierarchyReport writer;
            writer.WriteSystemConfigReport();
        }
        const auto streams = m_streams->Streams();
        QCOMPARE(streams.size(), std::size_t(1));
        const auto& stream = streams[0];
        QCOMPARE(stream.back(), std::string("IReportDocument.PublishReport(20)"));
        // Gives the first cell after the label that differs from the label, passing over lines
        // that are not cells. An absent label gives an empty string, which fails the comparison.
        auto after = [&](const std::string& cell, size_t skip = 0)
        {
            auto it = std::find(stream.begin(), stream.end(), RoadCell(cell));
            for (; it != stream.end(); ++it)
                if (it->rfind("IReportDocument.AddCell(", 0) == 0 && *it != RoadCell(cell) && skip-- == 0)
                    return *it;
            return std::string();
        };
        QCOMPARE(after("Number of QNBs:"), RoadCell("1"));
        QCOMPARE(after("IP Address:"), RoadCell(address));
        // The unit's row, then its section: its label, its location and its address.
        QVERIFY(std::count(stream.begin(), stream.end(), RoadCell(unit.label)) >= 2);
        // The search for the address starts here, so that the unit's row in the list further up
        // cannot satisfy it.
        const auto section = std::find(stream.begin(), stream.end(), RoadCell("Serial No:"));
        QVERIFY(section != stream.end());
        QVERIFY(std::find(section, stream.end(), RoadCell(kRoadUnitAddress)) != stream.end());
        // Slot 2 holds the card: its row is no empty slot; the card's section lists its eight ports.
        const auto slot2 = std::find(section, stream.end(), RoadCell("2"));
        QVERIFY(slot2 != stream.end());
        QVERIFY(*(slot2 + 1) != RoadCell("Empty"));
        const auto location = std::find(stream.begin(), stream.end(), RoadCell("Location:"));
        QVERIFY(location != stream.end());
        // The card's location is put together from the unit's label, the unit's location and the
        // slot, for example "label, location, Slot 2".
        QCOMPARE(*(location + 1), RoadCell(unit.label + ", " + unit.location + ", Slot 2"));
        // Each number from 1 to 8 adds one if it has a cell after the card's location, so a sum of
        // 8 means that none is absent. Starting there keeps equal numbers earlier in the report
        // from counting.
        int ports = 0;
        for (int i = 1; i <= 8; ++i)
            ports += std::find(location, stream.end(), RoadCell(std::to_string(i))) != stream.end() ? 1 : 0;
        QCOMPARE(ports, 8);
        QVERIFY(m_harness->Messages().empty());
    }

    // A plan of two measurements stored for the card's first port: the report shows what the server holds.
    void planReport()
    {
        std::shared_ptr<zp::remote::CRemoteObject> reportObject;
        const auto report = RoadInterface<B::IConfigReportPrx>(zp::server::CLSID_SystemControllerManager,
                                                               "IConfigReport", reportObject);
        QVERIFY(report != nullptr);
        int count = 0;
        B::JBNInfoSeq cards;
        QCOMPARE(
            zp::remote::Modal(
                [&]
                { return report->GetJBNList(m_admin.token, m_unit, 16, B::JBNInfoSeq(16), count, cards); }),
            S_OK);
        // The cards are indexed by slot, so index 2 is slot 2; the size is tested first to keep
        // the access in range.
        QVERIFY(cards.size() > 2 && cards[2].devType == 2);
        B::JBNPortInfoSeq ports;
        QCOMPARE(
            zp::remote::Modal([&] { return report->GetJBNPortList(m_admin.token, cards[2].uid, ports); }),
            S_OK);
        QCOMPARE(ports.size(), std::size_t(8));
        const int port = ports[0].uid;

        std::shared_ptr<zp::remote::CRemoteObject> planObject;
        const auto plans = RoadInterface<B::IMonitoringPlanEditPrx>(zp::server::CLSID_JBNPortManager,
                                                                    "IMonitoringPlanEdit", planObject);
        QVERIFY(plans != nullptr);
        int version = 0, edit = 0;
        short size = 0;
        B::MONITORING_PLAN_HEADER_TAG header;
        B::MONITORING_PLAN_MEAS_TAG measurement;
        B::PlanMeasSeq planSlots;
        // The default measurement gives values the server itself proposes, so the case has to
        // change just the flags, the id and the frequency.
        QCOMPARE(
            zp::remote::Modal([&] { return plans->GetDefault(m_admin.token, version, header, measurement); }),
            S_OK);
        // Replaces the default header with the port's own and fetches the edit value; both go back
        // to the server with the changed slots below.
        QCOMPARE(zp::remote::Modal(
                     [&]
                     { return plans->GetLatest(port, m_admin.token, 250, size, edit, header, planSlots); }),
                 S_OK);
        QCOMPARE(planSlots.size(), std::size_t(250));
        for (int k = 0; k < 2; ++k)
        {
            // Saved first, because the next line overwrites the whole record; otherwise both slots
            // would carry the id of the default measurement.
            const short id = planSlots[static_cast<size_t>(k)].measID;
            planSlots[static_cast<size_t>(k)] = measurement;
            planSlots[static_cast<size_t>(k)].measID = id;
            planSlots[static_cast<size_t>(k)].present = 1;
            planSlots[static_cast<size_t>(k)].enabled = 1;
            planSlots[static_cast<size_t>(k)].freq = 40.0 - 20.0 * k; // stored out of frequency order
        }
        QCOMPARE(zp::remote::Modal(
                     [&]
                     { return plans->VerifyAndModify(port, m_admin.token, edit, header, 250, planSlots); }),
                 S_OK);
        B::PlanMeasSeq stored;
        QCOMPARE(zp::remote::Modal(
                     [&] { return plans->GetLatest(port, m_admin.token, 250, size, edit, header, stored); }),
                 S_OK);
        // Counted from the plan read back, not assumed to be 2, since the port's plan may have
        // held other measurements before.
        const auto present =
            std::count_if(stored.begin(), stored.end(),
                          [](const B::MONITORING_PLAN_MEAS_TAG& m) { return m.present != 0; });

        m_streams->Clear();
        {
            CMonitoringPlanReport writer;
            writer.Build(port);
        }
        const auto streams = m_streams->Streams();
        QCOMPARE(streams.size(), std::size_t(1));
        const auto& stream = streams[0];
        QCOMPARE(stream.back(), std::string("IReportDocument.PublishReport(29)"));
        const auto number = std::find(stream.begin(), stream.end(), RoadCell("Number of Frequencies:"));
        QVERIFY(number != stream.end());
        QCOMPARE(*(number + 1), RoadCell(std::to_string(present)));
        QCOMPARE(*(std::find(stream.begin(), stream.end(), RoadCell("Port:")) + 1), RoadCell(ports[0].label));
        // The slots hold 40.0 and then 20.0, so finding 20.000 first proves that the report sorts
        // by frequency. The iterators can be compared because both point into the same stream.
        const auto first = std::find(stream.begin(), stream.end(), RoadCell("20.000"));
        const auto second = std::find(stream.begin(), stream.end(), RoadCell("40.000"));
        QVERIFY(first != stream.end() && second != stream.end() && first < second);
        QVERIFY(m_harness->Messages().empty());
    }
};

ZP_QTEST_SUITE(AldmoorReportsRoad, AldmoorReportsRoadTest)
#include "AldmoorReportsRoadTest.moc"
