// 3D snapshots through a scriptable catalogue: a cancelled save of either kind, the FAT rows stored (the rows
// on show, no more) and opened again, the FAP record of three ports, the catalogue's refusals, the chart
// block's room and its cap.
#include "Quarrin2Rig.h"

#include "Client/Quarrin/QuarrinText.h"

#include <QLineEdit>

#include <chrono>
#include <thread>

namespace
{
using F = CMainFrame;

// Plays a user who types a name and confirms. A prompt that returns false instead is a cancelled
// save.
bool Q2sLabel(std::string& label)
{
    label = "Node 12 evening";
    return true;
}
} // namespace

// Each test makes its own windows, and every window brings its own fake server and catalogue. A
// snapshot is reopened by handing the saving window's catalogue to a second window.
class Quarrin2Snapshot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_ui = std::make_unique<zp::ui::CRecordingUiService>(); }
    // QtTest runs init and cleanup around every test function and every data row, so each run gets
    // its own CScratchHives.
    void init() { m_hives = std::make_unique<zp::ui::testing::CScratchHives>(); }
    void cleanup() { m_hives.reset(); }

    // The pause put in here really sleeps, so the time taken shows whether a cancelled save ran
    // it. Both windows get the same 2000 ms pause and differ only in the kind of save.
    void aCancelledFatSaveWaitsTwoSecondsAFapSaveNone()
    {
        Q2Window fat;
        QCOMPARE(fat.Launch(1), S_OK);
        fat.PushFAT(2);
        // Replaces the null pause that Q2Window sets; with that one there would be nothing to
        // measure.
        fat.frame->Snapshots().SetCancelPause(
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(2000)); });
        fat.frame->Snapshots().SetLabelPrompt([](std::string&) { return false; });
        auto began = std::chrono::steady_clock::now();
        QVERIFY(!fat.frame->Snapshots().SaveFAT());
        QVERIFY(std::chrono::steady_clock::now() - began >= std::chrono::milliseconds(2000));
        QVERIFY(fat.server.catalogue->fat.snapshots.empty());
        // The cancel takes effect before a snapshot log is even asked for, so the catalogue sees
        // no call at all.
        QCOMPARE(fat.server.logsMade, 0);

        Q2Window fap;
        QCOMPARE(fap.Launch(3), S_OK);
        fap.frame->Snapshots().SetCancelPause(
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(2000)); });
        fap.frame->Snapshots().SetLabelPrompt([](std::string&) { return false; });
        began = std::chrono::steady_clock::now();
        QVERIFY(!fap.frame->Snapshots().SaveFAP());
        // The limit is half the pause: a slow machine still passes, but a save that slept 2000 ms
        // cannot.
        QVERIFY(std::chrono::steady_clock::now() - began < std::chrono::milliseconds(1000));
        QVERIFY(fap.server.catalogue->fap.snapshots.empty());
    }

    void theLabelDialogTakesTwoHundredFiftySixCharacters()
    {
        CSnapshotLabel dialog;
        QCOMPARE(dialog.windowTitle(), QString("Save Snapshot"));
        std::string label;
        // Has to be armed before DoModal, which does not return until the dialog ends; the poll
        // timer fires inside the dialog's own event loop.
        Q2WhenModal("QuarrinSnapshotLabel",
                    [&](QWidget* modal)
                    {
                        auto* edit = qobject_cast<QLineEdit*>(
                            static_cast<CSnapshotLabel*>(modal)->GetDlgItem(CSnapshotLabel::kLabelEdit));
                        // 300 characters are typed against a limit of 256, so the last 44 must be
                        // dropped.
                        QTest::keyClicks(edit, QString(300, 'x'));
                        Q2SavePicture(modal->grab().toImage(), "Quarrin2SnapshotLabel");
                        QTest::keyClick(edit, Qt::Key_Return);
                    });
        QCOMPARE(dialog.DoModal(), zp::ui::IDOK);
        QCOMPARE(dialog.GetLabel().size(), std::size_t(256));
    }

    // The stored record has 15 rows: the first case fills them all, the second leaves rows 5 to 14
    // at zero. The two cases also cover both values of the ribbon flag.
    void aFatViewStoresTheRowsOnShowAndOpensThemAgain_data()
    {
        QTest::addColumn<int>("traces");
        QTest::addColumn<bool>("ribbon");
        QTest::newRow("15 traces, ribbon") << 15 << true;
        QTest::newRow("5 traces, surface") << 5 << false;
    }
    void aFatViewStoresTheRowsOnShowAndOpensThemAgain()
    {
        QFETCH(int, traces);
        QFETCH(bool, ribbon);
        Q2Window live;
        QCOMPARE(live.Launch(1), S_OK);
        live.app.SetNumTraces(traces);
        // 15 traces are pushed even when only 5 are on show, so a save that took too many rows
        // would put levels where zeros are expected.
        live.PushFAT(15, 12, -10.0); // trace k at -10 - k: the newest, -24, is row 0
        if (!ribbon)
            live.Command(F::ID_SURFACE)->trigger();
        live.frame->Snapshots().SetLabelPrompt(Q2sLabel);
        live.Command(F::ID_SAVE_SNAPSHOT)->trigger();
        auto& stored = live.server.catalogue->fat.snapshots;
        QCOMPARE(stored.size(), std::size_t(1));
        const auto& s = stored.begin()->second;
        QVERIFY(s.hasBlock && s.hasLevels && s.hasProperties);
        QVERIFY(!s.block.empty());
        QCOMPARE(s.header.label, std::string("Node 12 evening"));
        QCOMPARE(s.header.sourceId, 100L);
        // Row r holds -24 + r: row 0 is -24, row 4 is -20, row 14 is -10. With 5 traces the rows
        // from 5 on must read 0.0.
        for (int r = 0; r < 15; ++r)
        {
            const double expected = r < traces ? QuarrinRoundLevel(-24.0 + r) : 0.0;
            QCOMPARE(s.levels.data[static_cast<std::size_t>(r)][0], expected);
        }
        QCOMPARE(s.levels.dataInfo.numDataPoints, std::uint16_t(12));
        QCOMPARE(s.properties.numTraces, traces);
        QCOMPARE(s.properties.isRibbon, ribbon ? 1L : 0L);
        QCOMPARE(s.properties.port, std::string("Port 1"));
        QCOMPARE(s.properties.defaultLocation, std::string("Node 100"));
        QCOMPARE(s.properties.maxInputLevel, 20.0);
        QCOMPARE(live.server.reportUids, std::vector<long>({100}));
        // The live view goes on as it was: no pause for a paused view.
        QCOMPARE(live.server.gui.halts, 0);

        Q2Window historical;
        // Must come before OnHistorical: the fake log keeps a reference to the catalogue its
        // server holds when the log is made.
        historical.server.catalogue = live.server.catalogue;
        // The catalogue numbers its snapshots from 1, so the one just saved is 1; false asks for
        // the FAT kind.
        QVERIFY(historical.frame->OnHistorical(false, 1, 77, "localhost"));
        QCOMPARE(historical.app.GetNumTraces(), traces);
        QCOMPARE(historical.app.IsRibbonMode(), ribbon);
        QVERIFY(historical.app.IsHistorical());
        QCOMPARE(historical.frame->windowTitle(), QString("3D Monitoring View - Port 1"));
        QCOMPARE(historical.app.m_strSnapshotLabel, std::string("Node 12 evening"));
        {
            // The inner scope gives the raw data's lock back before the chart is looked at and
            // rendered.
            std::lock_guard lock(historical.app.RawData().Lock());
            for (int r = 0; r < traces; ++r)
                QCOMPARE(historical.app.RawData().History(r).value[1][0], QuarrinRoundLevel(-24.0 + r));
        }
        // A ribbon takes three chart rows for each trace, a surface one: 15 ribbons give 45 rows,
        // 5 surface traces give 5.
        QCOMPARE(historical.frame->View().Chart().Model().group.rows, ribbon ? 3 * traces : traces);
        // The chart block is read back, not put on the chart.
        QCOMPARE(historical.frame->Snapshots().ChartBlock(), s.block);
        // The properties are the last part read, after the chart block and the levels.
        QCOMPARE(historical.server.catalogue->calls.back(), std::string("RetrieveProperties"));
        if (traces == 15)
            Q2SavePicture(historical.frame->View().Chart().RenderImage(640, 420), "Quarrin2Historical");
    }

    // In the FAP record row 0 holds the frequencies and row n the levels of port n, so three ports
    // fill rows 0 to 3.
    void aFapViewOfThreePortsStoresRowsZeroToThree()
    {
        Q2Window live;
        QCOMPARE(live.Launch(3), S_OK);
        live.Push(MakeQuarrinReply(12, {Q2Raw(-10), Q2Raw(-12), Q2Raw(-14)}));
        live.frame->Snapshots().SetLabelPrompt(Q2sLabel);
        QVERIFY(live.frame->Snapshots().SaveFAP());
        const auto& s = live.server.catalogue->fap.snapshots.at(1);
        // Point 1 is 5.0 + 1 x 0.5, from the default first frequency and the step of
        // MakeQuarrinReply.
        QCOMPARE(s.levels.level[0][1], 5.5); // row 0: the frequencies
        QCOMPARE(s.levels.level[1][0], QuarrinRoundLevel(-10.0));
        QCOMPARE(s.levels.level[3][0], QuarrinRoundLevel(-14.0));
        // Row 4 is the first one past the three ports and stays at zero.
        QCOMPARE(s.levels.level[4][0], 0.0);
        QCOMPARE(s.properties.numTraces, 3);
        QCOMPARE(s.properties.port, std::string(" Multiple Ports"));
        // The properties have room for nine entries. The first three carry the ports' labels,
        // plans and uids 100 to 102; the others must be empty with uid 0.
        for (int i = 0; i < 9; ++i)
        {
            const auto k = static_cast<std::size_t>(i);
            QCOMPARE(s.properties.labels[k].empty(), i >= 3);
            QCOMPARE(s.properties.monitoringPlan[k].empty(), i >= 3);
            QCOMPARE(s.properties.uid[k], i < 3 ? 100 + i : 0);
        }
        // Comes from the plan revision {1, 0} that MakeQuarrinReply gives by default.
        QCOMPARE(s.properties.monitoringPlan[0], std::string("1.0"));
        QCOMPARE(live.server.reportUids, std::vector<long>({100, 101, 102}));

        Q2Window historical;
        historical.server.catalogue = live.server.catalogue;
        QVERIFY(historical.frame->OnHistorical(true, 1, 77, "localhost"));
        QCOMPARE(historical.app.GetViewMode(), 1);
        QCOMPARE(historical.app.Ports().numPorts, 3);
        QCOMPARE(historical.app.PortNames()[2], std::string("Port 3"));
        QCOMPARE(historical.frame->GetPaneText(3), std::string("*"));
        // Declared after the window, so the lock is released before the window's destructor stops
        // monitoring and closes the frame.
        std::lock_guard lock(historical.app.RawData().Lock());
        QCOMPARE(historical.app.RawData().FAPRecord().value[3][0], QuarrinRoundLevel(-14.0));
    }

    // The first three rows refuse a call of the save, the last three a call of the opening. Codes
    // 1 and 30 have the same text both ways; 16 and 9 show the general text of a failed save or
    // opening.
    void theCatalogueRefusingEndsTheProgramWithItsText_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("save, no access") << "LogSnapshot" << 1 << quarrin_text::kNoAccessSnapshot;
        QTest::newRow("save, logged off") << "LogLevels" << 30 << quarrin_text::kLoggedOffSnapshot;
        QTest::newRow("save, database") << "LogProperties" << 16 << quarrin_text::kStoreSnapshotFailed;
        QTest::newRow("open, no access") << "RetrieveSnapshot" << 1 << quarrin_text::kNoAccessSnapshot;
        QTest::newRow("open, logged off") << "RetrieveLevels" << 30 << quarrin_text::kLoggedOffSnapshot;
        QTest::newRow("open, no snapshot")
            << "RetrieveProperties" << 9 << quarrin_text::kRetrieveSnapshotFailed;
    }
    void theCatalogueRefusingEndsTheProgramWithItsText()
    {
        QFETCH(QString, call);
        QFETCH(int, code);
        QFETCH(QString, text);
        Q2Window live;
        QCOMPARE(live.Launch(1), S_OK);
        live.PushFAT(2);
        live.frame->Snapshots().SetLabelPrompt(Q2sLabel);
        Q2Window* shown = &live;
        // Lives outside the branch because shown may point to this window until the wait for its
        // closing is over.
        std::unique_ptr<Q2Window> historical;
        if (call.startsWith("Log"))
        {
            live.server.catalogue->Refuse(call.toStdString(), code);
            QVERIFY(!live.frame->Snapshots().SaveFAT());
        }
        else
        {
            // An opening needs something to open, so the save goes through first and the refusal
            // is set only afterwards, on the catalogue both windows share.
            QVERIFY(live.frame->Snapshots().SaveFAT());
            historical = std::make_unique<Q2Window>();
            historical->server.catalogue = live.server.catalogue;
            historical->server.catalogue->Refuse(call.toStdString(), code);
            QVERIFY(!historical->frame->OnHistorical(false, 1, 77, "localhost"));
            shown = historical.get();
        }
        // The recorder serves the whole suite and may still hold boxes of earlier tests, so only
        // the newest one counts.
        QCOMPARE(QString::fromStdString(m_ui->messageBoxes.back().text), text);
        // The frame may close only once the event loop runs, after the refused call has returned,
        // hence the wait.
        QTRY_VERIFY(shown->frame->IsClosed());
        // A save stops at the refused call.
        if (call == "LogSnapshot")
            QCOMPARE(live.server.catalogue->calls, std::vector<std::string>({"LogSnapshot"}));
    }

    void theChartBlockIsReadInARoomThatDoublesUpToItsCap()
    {
        Q2Window live;
        QCOMPARE(live.Launch(1), S_OK);
        live.PushFAT(2);
        live.frame->Snapshots().SetLabelPrompt(Q2sLabel);
        QVERIFY(live.frame->Snapshots().SaveFAT());
        // 33500 bytes are too many for the first room of 32000 but fit the doubled one of 64000,
        // so exactly two reads are expected.
        live.server.catalogue->fat.snapshots.at(1).block.assign(33500, 7);
        {
            Q2Window historical;
            historical.server.catalogue = live.server.catalogue;
            QVERIFY(historical.frame->OnHistorical(false, 1, 77, "localhost"));
            QCOMPARE(live.server.catalogue->rooms, std::vector<unsigned long>({32000, 64000}));
            QCOMPARE(historical.frame->Snapshots().ChartBlock().size(), std::size_t(33500));
        }
        // Forgets the two rooms of the first opening, so that the count below covers the second
        // one alone.
        live.server.catalogue->rooms.clear();
        // Every room is now answered with "too small" whatever the block's size, so only the cap
        // can end the doubling.
        live.server.catalogue->tooSmallForever = true;
        Q2Window historical;
        historical.server.catalogue = live.server.catalogue;
        QVERIFY(!historical.frame->OnHistorical(false, 1, 77, "localhost"));
        const auto& rooms = live.server.catalogue->rooms;
        QCOMPARE(rooms.back(), CQuarrinSnapshots::kMostRoom);
        // Eight rooms run from 32000 to 32000 x 128 = 4096000. Doubling again would pass the cap,
        // so the ninth and last try is the cap itself.
        QCOMPARE(rooms.size(), std::size_t(9)); // 32000 x 2^k up to 4 MiB
        QCOMPARE(m_ui->messageBoxes.back().text, std::string(quarrin_text::kRetrieveSnapshotFailed));
    }

private:
    std::unique_ptr<zp::ui::CRecordingUiService> m_ui;
    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
};

ZP_QTEST_SUITE(Quarrin2Snapshot, Quarrin2Snapshot)
#include "Quarrin2Snapshot.moc"
