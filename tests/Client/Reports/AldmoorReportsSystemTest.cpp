// The system configuration report against the fake central server (its IConfigReport and
// ISystemControllerProperties answering each case's records through the real front) into the test
// document registered as the report program; the client logged in as admin in the test process.
#include "AldmoorHarness.h"
#include "ReportsTestSupport.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Reports/HierarchyReport.h"
#include "Client/Aldmoor/Reports/PageSetup.h"
#include "Common/ZPDateTime.h"
#include "UiTesting.h"
#include "VariantSpelling.h"

#include "BRENMARSHLibRecords.h"

#include <QTest>

using namespace zp::client::test;
using namespace zp::client::test::reports;
namespace B = Zephrin::Brenmarsh;
namespace T = Zephrin::YarrowfenTest;

namespace
{
// 1 January 2000 and 1 January 2099 as OLE dates: a calibration long overdue, one far ahead.
constexpr double kSysPast = 36526.0;
constexpr double kSysFuture = 72686.0;

B::QNBINFO SysUnit(int uid, int enabled, int thresholds, int alarms)
{
    const std::string n = std::to_string(uid);
    return B::QNBINFO{enabled,  thresholds, alarms,        "Unit " + n, "Hub " + n,
                      "SN" + n, "Rev " + n, "10.0.0." + n, "",          uid};
}

B::JBNINFO SysCard(int uid, double due)
{
    const std::string n = std::to_string(uid);
    return B::JBNINFO{2, "JBN2", 1, 1, 0, "Card " + n, due, "CSN" + n, "C" + n, uid};
}

B::JBNINFO SysEmptySlot()
{
    return B::JBNINFO{4, "", 0, 0, 0, "", 0.0, "", "", 0};
}

B::JBNPortInfoSeq SysPorts(int cardUid)
{
    B::JBNPortInfoSeq ports;
    for (int i = 1; i <= 8; ++i)
    {
        const std::string n = std::to_string(cardUid) + "." + std::to_string(i);
        ports.push_back(B::JBNPORTINFO{i != 8, i % 2, 1, i == 1, "Port " + n, "Node " + n,
                                       i == 1 ? 1.5 : 0.25, i == 1 ? 12.0 : -7.0, i == 1 ? "" : "1.2",
                                       cardUid * 10 + i});
    }
    return ports;
}

std::string SysCell(const std::string& text)
{
    return "IReportDocument.AddCell(" + zp::test::Quote(text) + ")";
}

// The cells that follow the cell `after` in the stream (the next `n`).
std::vector<std::string> CellsAfter(const std::vector<std::string>& stream, const std::string& after,
                                    size_t n)
{
    std::vector<std::string> cells;
    const auto at = std::find(stream.begin(), stream.end(), SysCell(after));
    for (auto it = at == stream.end() ? at : at + 1; it != stream.end() && cells.size() < n; ++it)
        if (it->rfind("IReportDocument.AddCell(", 0) == 0)
            cells.push_back(*it);
    return cells;
}

int SysCount(const std::vector<std::string>& stream, const std::string& line)
{
    return static_cast<int>(std::count(stream.begin(), stream.end(), line));
}
} // namespace

class AldmoorReportsSystemTest : public CFakeCentralReportTest
{
    Q_OBJECT

    // Runs the report and answers its one stream (empty when there was not exactly one).
    std::vector<std::string> Report()
    {
        m_streams->Clear();
        {
            CHierarchyReport report;
            report.WriteSystemConfigReport();
        }
        const auto streams = m_streams->Streams();
        return streams.size() == 1 ? streams[0] : std::vector<std::string>{};
    }

    // The case of the golden stream: three units (one with its modem and two cards, one without a modem,
    // one whose modem and cards the server cannot list).
    void SetThreeUnits()
    {
        Set(
            [](T::IFakeCentralPrx& c) {
                c.SetUnits(0, "192.168.7.1",
                           {SysUnit(100, 1, 1, 1), SysUnit(200, 0, 1, 1), SysUnit(300, 1, 0, 0)});
            });
        B::JBNInfoSeq cards(16, SysEmptySlot());
        cards[2] = SysCard(1002, kSysPast);
        cards[5] = SysCard(1005, kSysFuture);
        Set([&](T::IFakeCentralPrx& c) { c.SetCards(100, 0, 8, cards); });
        Set([](T::IFakeCentralPrx& c) { c.SetCards(200, 0, 16, B::JBNInfoSeq(16, SysEmptySlot())); });
        Set([](T::IFakeCentralPrx& c) { c.SetPorts(1002, 0, SysPorts(1002)); });
        Set([](T::IFakeCentralPrx& c) { c.SetPorts(1005, 0, SysPorts(1005)); });
        Set(
            [](T::IFakeCentralPrx& c) {
                c.SetModem(100, 0, B::ZDAINFO{1, 1, 0, "Modem 100", "Shelf 100", "ZDA1", "MSN100", "4.1"});
            });
        Set([](T::IFakeCentralPrx& c) { c.SetController(0, "00:11:22:33:44:55", "2.7.0"); });
        App().m_mapQnbHasZda = {{100, TRUE}, {300, TRUE}};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(StartFakeCentralSite() && ConnectFakeCentral() && StartAdminHarness());
        QVERIFY(App().GetPageSetup() != nullptr);
    }
    void cleanupTestCase() { StopFakeCentralSite(); }
    void init()
    {
        Set([](T::IFakeCentralPrx& c) { c.Clear(); });
        App().m_mapQnbHasZda.clear();
        CPageSetup& labels = *App().GetPageSetup();
        labels.m_strSystemTitle.clear();
        labels.m_bSystemTitleSet = FALSE;
    }

    // The whole stream of three units against its golden file: the opening (InitReport, the title, header
    // and footer, the table that is never ended), the flag cells, the 15 slot rows, the modem's three
    // forms, the card sections and the closing PublishReport(20).
    void threeUnitsStream()
    {
        SetThreeUnits();
        const auto stream = Report();
        QVERIFY(!stream.empty());
        const std::string diff = CompareStream(Golden("system-three-units"), stream);
        if (!diff.empty())
        {
            std::ofstream out(std::filesystem::path(ZP_REPORTS_DUMP_DIR) / "system-three-units.txt");
            for (const auto& line : stream)
                out << line << "\n";
        }
        QVERIFY2(diff.empty(), diff.c_str());
        QCOMPARE(SysCount(stream, "IReportDocument.StartTable()"),
                 SysCount(stream, "IReportDocument.EndTable()") + 1);
        QCOMPARE(stream.back(), std::string("IReportDocument.PublishReport(20)"));
        QCOMPARE(stream.front(), std::string("IReportDocument.InitReport()"));
        QVERIFY(m_harness->Messages().empty());
    }

    // No unit at all: "Number of QNBs:" 0, one blank unit row, the empty section in both repeats.
    void noUnitsStream()
    {
        Set([](T::IFakeCentralPrx& c) { c.SetUnits(0, "192.168.7.1", {}); });
        Set([](T::IFakeCentralPrx& c) { c.SetController(0, "00:11:22:33:44:55", "2.7.0"); });
        const auto stream = Report();
        const std::string diff = CompareStream(Golden("system-no-units"), stream);
        if (!diff.empty())
        {
            std::ofstream out(std::filesystem::path(ZP_REPORTS_DUMP_DIR) / "system-no-units.txt");
            for (const auto& line : stream)
                out << line << "\n";
        }
        QVERIFY2(diff.empty(), diff.c_str());
    }

    // A failed list, and more units than the first room (mended: the whole list is asked for again).
    void unitList_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("calls");
        QTest::newRow("120 units") << 120 << 0 << 120 << 2;
        QTest::newRow("99 units") << 99 << 0 << 99 << 1;
        QTest::newRow("list refused") << 3 << static_cast<int>(0x80044009u) << 0 << 1;
    }
    void unitList()
    {
        QFETCH(int, units);
        QFETCH(int, answer);
        QFETCH(int, rows);
        QFETCH(int, calls);
        B::QNBInfoSeq list;
        for (int i = 1; i <= units; ++i)
            list.push_back(SysUnit(i, 1, 0, 0));
        Set([&](T::IFakeCentralPrx& c) { c.SetUnits(answer, "192.168.7.1", list); });
        const auto stream = Report();
        int sections = 0;
        for (int i = 1; i <= units; ++i)
            sections += SysCount(stream, SysCell("Unit " + std::to_string(i)));
        // Each unit's label is in its unit row and its section.
        QCOMPARE(sections, 2 * rows);
        QCOMPARE(CellsAfter(stream, "Number of QNBs:", 1),
                 std::vector<std::string>{SysCell(std::to_string(rows))});
        QCOMPARE(CellsAfter(stream, "IP Address:", 1),
                 std::vector<std::string>{SysCell(rows ? "192.168.7.1" : "")});
        QCOMPARE(m_control.Count("IConfigReport.GetQNBList"), calls);
    }

    // The controller's serial number and version; empty when GetAll fails.
    void controllerProperties_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("version");
        QTest::newRow("answered") << 0 << "00:11:22:33:44:55"
                                  << "2.7.0";
        QTest::newRow("GetAll failing") << static_cast<int>(0x80044005u) << ""
                                        << "";
    }
    void controllerProperties()
    {
        QFETCH(int, answer);
        QFETCH(QString, mac);
        QFETCH(QString, version);
        Set([](T::IFakeCentralPrx& c) { c.SetUnits(0, "192.168.7.1", {}); });
        Set([&](T::IFakeCentralPrx& c) { c.SetController(answer, "00:11:22:33:44:55", "2.7.0"); });
        const auto stream = Report();
        QCOMPARE(CellsAfter(stream, "MAC Address:", 1), std::vector<std::string>{SysCell(mac.toStdString())});
        QCOMPARE(CellsAfter(stream, "Software Revision:", 1),
                 std::vector<std::string>{SysCell(version.toStdString())});
        QCOMPARE(CellsAfter(stream, "Host Name:", 1), std::vector<std::string>{SysCell("localhost")});
    }

    // A calibration due yesterday is bold ("\b ") and one due tomorrow plain, both the local short date
    // by the client's clock.
    void calibrationDate()
    {
        const double now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
        Set([](T::IFakeCentralPrx& c) { c.SetUnits(0, "192.168.7.1", {SysUnit(100, 1, 1, 1)}); });
        B::JBNInfoSeq cards(16, SysEmptySlot());
        cards[1] = SysCard(1001, now - 1.0);
        cards[2] = SysCard(1002, now + 1.0);
        Set([&](T::IFakeCentralPrx& c) { c.SetCards(100, 0, 16, cards); });
        const auto stream = Report();
        std::string yesterday, tomorrow;
        CZPDateTime due;
        due.SetOleDate(now - 1.0);
        (void)due.FormatDate(yesterday, &due, TRUE, TRUE);
        due.SetOleDate(now + 1.0);
        (void)due.FormatDate(tomorrow, &due, TRUE, TRUE);
        const auto cells = CellsAfter(stream, "Card 1001", 1);
        QVERIFY2(!cells.empty(), yesterday.c_str());
        QCOMPARE(cells[0], SysCell("\\b " + yesterday));
        QCOMPARE(CellsAfter(stream, "Card 1002", 1), std::vector<std::string>{SysCell(tomorrow)});
    }

    // The page-setup label heads the page; without one the default heading; the footer is " ".
    void pageHeader_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("header");
        QTest::newRow("label set") << "North Site" << true
                                   << "IReportDocument.AddHeader(\"<ANY>  North Site\")";
        QTest::newRow("label cleared")
            << "North Site" << false << "IReportDocument.AddHeader(\"<ANY>  Configuration Report\")";
    }
    void pageHeader()
    {
        QFETCH(QString, label);
        QFETCH(bool, set);
        QFETCH(QString, header);
        CPageSetup& labels = *App().GetPageSetup();
        labels.m_strSystemTitle = label.toStdString();
        labels.m_bSystemTitleSet = set ? TRUE : FALSE;
        Set([](T::IFakeCentralPrx& c) { c.SetUnits(0, "192.168.7.1", {}); });
        const auto stream = Report();
        QVERIFY(stream.size() > 4);
        QVERIFY2(LineMatches(header.toStdString(), stream[2]), stream[2].c_str());
        QCOMPARE(stream[3], std::string("IReportDocument.AddFooter(\" \")"));
    }
};

ZP_QTEST_SUITE(AldmoorReportsSystem, AldmoorReportsSystemTest)
#include "AldmoorReportsSystemTest.moc"
