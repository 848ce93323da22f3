// The report driver against the test document registered as the report program (one process per
// report), and without the program registered: the fifteen methods in order with their texts unchanged,
// two reports in a row, a driver let go of before publishing, and the driver with no document.
#include "ReportsTestSupport.h"

#include "Client/Aldmoor/Reports/ReportDriver.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QTest>

#include <csignal>
#include <thread>

using namespace zp::client::test;
using namespace zp::client::test::reports;

namespace
{
bool DriverProgramAlive(int pid)
{
    return ::kill(pid, 0) == 0;
}

// Waits up to ms for the program to end.
bool DriverProgramEnds(int pid, int ms)
{
    for (int waited = 0; waited < ms; waited += 50)
    {
        if (!DriverProgramAlive(pid))
            return true;
        QTest::qWait(50);
    }
    return !DriverProgramAlive(pid);
}
} // namespace

class AldmoorReportsDriverTest : public CFakeCentralReportTest
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(StartFakeCentralSite()); }
    void cleanupTestCase() { StopFakeCentralSite(); }
    void init()
    {
        QVERIFY(RegisterReportDocument());
        m_streams->Clear();
    }

    // Every wrapper reaches the document in order, each text as it was given (the report's control words,
    // quotes, line breaks, non-ASCII text), the BOOL answers read back as the document gave them.
    void everyMethodInOrder()
    {
        CReportDriver report;
        QVERIFY(report.CreateDispatch(kReportProgId));
        QVERIFY(report.InitReport());
        report.AddTitle("Title \"one\"");
        QVERIFY(report.AddHeader("12/19/26 10:00:00  Configuration Report"));
        QVERIFY(report.AddFooter(" "));
        QVERIFY(report.AddTextBlock("line 1\\nline 2"));
        QVERIFY(report.StartTable());
        QVERIFY(report.StartRow());
        QVERIFY(report.AddCell("\\b 12/18/26"));
        QVERIFY(report.AddCell("Freq \\n MHz"));
        QVERIFY(report.AddCell("Stra\xc3\x9f"
                               "e"));
        QVERIFY(report.AddCell(""));
        QVERIFY(report.EndRow());
        QVERIFY(report.EndTable());
        report.StartRepeat();
        report.EndRepeat();
        QVERIFY(report.EndData());
        QVERIFY(report.PublishReport(CReportDriver::TEMPLATE_SYSTEM_CONFIG));
        report.JustPrint(CReportDriver::TEMPLATE_EVENTS);
        report.ReleaseDispatch();
        const auto streams = m_streams->Streams();
        QCOMPARE(streams.size(), std::size_t(1));
        QCOMPARE(streams[0], Golden("driver-every-method"));
    }

    // The template numbers the client merges into.
    void templateNumbers()
    {
        QCOMPARE(static_cast<int>(CReportDriver::TEMPLATE_SYSTEM_CONFIG), 20);
        QCOMPARE(static_cast<int>(CReportDriver::TEMPLATE_PORT_CONFIG), 21);
        QCOMPARE(static_cast<int>(CReportDriver::TEMPLATE_ALARMS), 27);
        QCOMPARE(static_cast<int>(CReportDriver::TEMPLATE_QNB_CONFIG), 28);
        QCOMPARE(static_cast<int>(CReportDriver::TEMPLATE_MONITORING_PLAN), 29);
        QCOMPARE(static_cast<int>(CReportDriver::TEMPLATE_EVENTS), 30);
        QCOMPARE(static_cast<int>(CReportDriver::TEMPLATE_ZDA_JBN_CONFIG), 31);
    }

    // Two reports one after the other: two programs, each with its own stream.
    void twoReportsTwoPrograms()
    {
        for (const char* title : {"first", "second"})
        {
            CReportDriver report;
            QVERIFY(report.CreateDispatch(kReportProgId));
            (void)report.InitReport();
            report.AddTitle(title);
            (void)report.EndData();
            (void)report.PublishReport(CReportDriver::TEMPLATE_ALARMS);
        }
        const auto pids = m_streams->Pids();
        QCOMPARE(pids.size(), std::size_t(2));
        QVERIFY(pids[0] != pids[1]);
        const auto streams = m_streams->Streams();
        QCOMPARE(streams.size(), std::size_t(2));
        QCOMPARE(streams[0][1], std::string("IReportDocument.AddTitle(\"first\")"));
        QCOMPARE(streams[1][1], std::string("IReportDocument.AddTitle(\"second\")"));
    }

    // A driver destroyed before PublishReport lets go of its document: the program ends and nothing is
    // published.
    void destroyedBeforePublishing()
    {
        {
            CReportDriver report;
            QVERIFY(report.CreateDispatch(kReportProgId));
            (void)report.InitReport();
            (void)report.AddCell("half");
        }
        const auto pids = m_streams->Pids();
        QCOMPARE(pids.size(), std::size_t(1));
        QVERIFY(DriverProgramEnds(pids[0], 10000));
        QCOMPARE(m_streams->Streams()[0], (std::vector<std::string>{"IReportDocument.InitReport()",
                                                                    "IReportDocument.AddCell(\"half\")"}));
    }

    // The program not registered: no document, no message, every call does nothing and answers FALSE.
    void programNotRegistered()
    {
        QVERIFY(RegisterReportDocument(false));
        zp::ui::CRecordingUiService ui;
        CReportDriver report;
        QVERIFY(!report.CreateDispatch(kReportProgId));
        QVERIFY(!report.IsAttached());
        QVERIFY(!report.InitReport());
        report.AddTitle("none");
        QVERIFY(!report.AddCell("x"));
        QVERIFY(!report.EndData());
        QVERIFY(!report.PublishReport(CReportDriver::TEMPLATE_SYSTEM_CONFIG));
        report.JustPrint(CReportDriver::TEMPLATE_EVENTS);
        QVERIFY(ui.messageBoxes.empty());
        QVERIFY(m_streams->Streams().empty());
    }
};

ZP_QTEST_SUITE(AldmoorReportsDriver, AldmoorReportsDriverTest)
#include "AldmoorReportsDriverTest.moc"
