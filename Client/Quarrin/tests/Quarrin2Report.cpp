// The 3D view's report: the FAT body of a live view (one port-data call) and the FAP body of four ports (four
// calls), empty cells when the port data cannot be had, Print Preview of a historical FAP snapshot of three
// ports (no server call), the templates, and the image: a 600 x 400 PNG on white paper while the screen's
// chart keeps its colours.
#include "Quarrin2Rig.h"

#include "Client/Quarrin/QuarrinReport.h"

#include <QImage>

#include <algorithm>
#include <cstdio>

namespace
{
using F = CMainFrame;

// Writes a table as the calls the recording report is expected to note down, one entry per call.
// An empty cell still gives an entry, "AddCell()", so a cell left out and a cell left blank are
// told apart.
std::vector<std::string> Q2rTable(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::string> out = {"StartTable()"};
    for (const auto& row : rows)
    {
        out.push_back("StartRow()");
        for (const auto& cell : row)
            out.push_back("AddCell(" + cell + ")");
        out.push_back("EndRow()");
    }
    out.push_back("EndTable()");
    return out;
}

void Q2rAppend(std::vector<std::string>& to, const std::vector<std::string>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}
} // namespace

class Quarrin2Report : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_ui = std::make_unique<zp::ui::CRecordingUiService>(); }
    // Fresh scratch hives for each test function and each data row; the recorder above lives for
    // the whole suite.
    void init() { m_hives = std::make_unique<zp::ui::testing::CScratchHives>(); }
    void cleanup() { m_hives.reset(); }

    void aLiveFatReportAsksThePortOnce_data()
    {
        QTest::addColumn<bool>("portData");
        QTest::newRow("port data") << true;
        QTest::newRow("no port data: empty cells") << false;
    }
    // Compares the complete list of calls, so one call too many, too few or out of order fails the
    // test.
    void aLiveFatReportAsksThePortOnce()
    {
        QFETCH(bool, portData);
        Q2Window w;
        QCOMPARE(w.Launch(1, 0, true), S_OK);
        // Set only after the launch, so that nothing but the report meets the failure. The port is
        // still asked, which is why the UID check below holds for both rows.
        if (!portData)
            w.server.reportHr = E_FAIL;
        std::vector<std::string> records;
        std::string header;
        // The recorder takes the place of the real report document. The header's text is kept
        // apart from the list, where only a fixed word stands for it, and is checked by a part of
        // it.
        w.frame->SetReportFactory([&] { return std::make_unique<CQ2Report>(records, &header); });
        w.Command(F::ID_PRINT_PREVIEW)->trigger();
        QCOMPARE(w.server.reportUids, std::vector<long>({100}));
        // For values that come from the port data and go blank without it. Labels, the time, the
        // units and the UID do not pass through here, as they must appear in both rows.
        const auto cell = [portData](const std::string& text) { return portData ? text : std::string(); };
        std::vector<std::string> expected = {"AddTitle(3D Monitoring View)", "InitReport()",
                                             "AddHeader(<header>)", "AddFooter( )"};
        Q2rAppend(expected, Q2rTable({{" Port 1", cell("Node 100")}}));
        // Both text blocks are empty in a live view; in the report of a snapshot the label and the
        // user appear in text blocks.
        Q2rAppend(expected, {"AddTextBlock()", "AddTextBlock()", "AddImage(<image>)"});
        // The time and the plan revision are expected just as the status bar shows them. The first
        // nine characters of pane 3 are skipped; substr would throw if the pane held fewer.
        Q2rAppend(expected, Q2rTable({{"Time:", w.frame->GetPaneText(0) + " " + w.frame->GetPaneText(1)},
                                      {"Level Units:", "dBmV"},
                                      {"Test Point Compensation:", cell("1.5 dB")},
                                      {"Max Input Level:", cell("20.0 dBmV")},
                                      {"Monitoring Plan Rev:", w.frame->GetPaneText(3).substr(9)}}));
        // The location takes four rows, and only the first carries its label.
        Q2rAppend(expected, Q2rTable({{"ID Number:", "100"},
                                      {"Physical Location:", cell("QNB 7")},
                                      {"", cell("Headend 3")},
                                      {"", cell("Slot 2")},
                                      {"", cell("Port 1")}}));
        Q2rAppend(expected, {"EndData()", "PublishReport(26)", "Detach()"});
        QCOMPARE(records, expected);
        QVERIFY(header.find("  3D Monitoring View Report") != std::string::npos);
        // The running view was paused for the report and runs again.
        QCOMPARE(w.server.gui.halts, 1);
        QVERIFY(w.app.IsMonitoring());
    }

    // Each port has a row of its own in the order of the launch, with its UID, 100 + i, in the
    // last cell. Compensation and maximum level stand without units here, 1.5 and 20.0, where the
    // FAT report writes "1.5 dB" and "20.0 dBmV".
    void aLiveFapReportOfFourPortsAsksEachPort()
    {
        Q2Window w;
        QCOMPARE(w.Launch(4), S_OK);
        w.Push(MakeQuarrinReply(12, {Q2Raw(-10), Q2Raw(-11), Q2Raw(-12), Q2Raw(-13)}, 5.0, {2, 3}));
        std::vector<std::string> records;
        w.frame->SetReportFactory([&] { return std::make_unique<CQ2Report>(records); });
        w.Command(F::ID_PRINT)->trigger();
        QCOMPARE(w.server.reportUids, std::vector<long>({100, 101, 102, 103}));
        // The last record is the detaching, so the call that prints is the one before it. Print
        // ends in JustPrint, Print Preview in PublishReport.
        QCOMPARE(records[records.size() - 2], std::string("JustPrint(23)"));
        std::vector<std::string> rows;
        for (int i = 0; i < 4; ++i)
            Q2rAppend(rows, {"StartRow()", "AddCell(Port " + std::to_string(i + 1) + ")", "AddCell(2)",
                             "AddCell(" + std::to_string(i + 1) + ")", "AddCell(2.3)", "AddCell(1.5)",
                             "AddCell(20.0)", "AddCell(" + std::to_string(100 + i) + ")", "EndRow()"});
        // Searches for the four rows as one unbroken run, so another call between them, or another
        // order, is not accepted.
        const auto at = std::search(records.begin(), records.end(), rows.begin(), rows.end());
        QVERIFY(at != records.end());
    }

    void printPreviewOfAHistoricalFapSnapshotUsesTheSnapshotAlone()
    {
        Q2Window live;
        QCOMPARE(live.Launch(3), S_OK);
        live.Push(MakeQuarrinReply(12, {Q2Raw(-10), Q2Raw(-11), Q2Raw(-12)}));
        // The prompt is answered without a dialog: the comma expression first fills in the label
        // and then returns true to go on with the save.
        live.frame->Snapshots().SetLabelPrompt([](std::string& label) { return label = "Evening", true; });
        QVERIFY(live.frame->Snapshots().SaveFAP());
        Q2Window historical;
        // The second view has a server of its own and shares only the catalogue, so requests it
        // made during the report would show up in its own list.
        historical.server.catalogue = live.server.catalogue;
        QVERIFY(historical.frame->OnHistorical(true, 1, 77, "localhost"));
        std::vector<std::string> records;
        historical.frame->SetReportFactory([&] { return std::make_unique<CQ2Report>(records); });
        historical.Command(F::ID_PRINT_PREVIEW)->trigger();
        QVERIFY(historical.server.reportUids.empty()); // no server call
        QCOMPARE(historical.server.gui.halts, 0);
        int rows = 0;
        bool inSecond = false;
        int tables = 0;
        for (const std::string& r : records)
        {
            if (r == "StartTable()")
                inSecond = ++tables == 2;
            else if (inSecond && r == "StartRow()")
                ++rows;
        }
        QCOMPARE(tables, 2);
        QCOMPARE(rows, 3);
        QVERIFY(std::find(records.begin(), records.end(), "AddTextBlock(Evening)") != records.end());
        QVERIFY(std::find(records.begin(), records.end(), "AddTextBlock(admin)") != records.end());
        // The server was not asked, so this location can only have come out of the snapshot.
        QVERIFY(std::find(records.begin(), records.end(), "AddCell(QNB 7)") != records.end());
        QCOMPARE(records[records.size() - 2], std::string("PublishReport(23)"));
    }

    void theImageIsA600By400PngOnWhitePaper()
    {
        Q2Window w;
        QCOMPARE(w.Launch(1), S_OK);
        w.PushFAT(5);
        // A copy of the model, so that the comparison at the end is with the state before the
        // image was made.
        const auto before = w.frame->View().Chart().Model();
        const std::string path = QuarrinReportImage(w.frame->View().Chart());
        QVERIFY(!path.empty());
        QImage image(QString::fromStdString(path));
        QCOMPARE(image.size(), QSize(600, 400));
        // Two pixels in from opposite corners: 597 = 599 - 2 and 397 = 399 - 2.
        QCOMPARE(image.pixelColor(2, 2), QColor(Qt::white));
        QCOMPARE(image.pixelColor(597, 397), QColor(Qt::white));
        Q2SavePicture(image, "Quarrin2ReportImage");
        // QImage has read the pixels into memory, so the file can go; the test removes it itself.
        std::remove(path.c_str());
        // The screen's chart keeps its own colours and size.
        QVERIFY(w.frame->View().Chart().Model() == before);
    }

private:
    std::unique_ptr<zp::ui::CRecordingUiService> m_ui;
    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
};

ZP_QTEST_SUITE(Quarrin2Report, Quarrin2Report)
#include "Quarrin2Report.moc"
