// The analyzer's main frame offscreen: its size, tool bars and menus, the status panes with the Filter
// trigger and the overrange pane, the placement in the registry, the close path that stops the collection
// thread and disconnects, and the document's messages passed on to the view, with the scripted server of
// TolvaneFakes.h.
#include "TolvaneFakes.h"

#include "Client/Tolvane/DemodView.h"
#include "Client/Tolvane/MainFrame.h"

#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAction>
#include <QApplication>
#include <QToolBar>

#include <thread>

namespace
{
using namespace std::chrono_literals;

// A view that only records what the frame passes on. The list has no lock, so the messages have to
// arrive on the thread that reads them, which here is the one running the event loop in WaitFor.
class CRecordingView final : public IDemodAnalyzerView
{
public:
    void OnDocumentMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        messages.emplace_back(msg, wParam);
        // The lParam of a snapshot message is a byte array that the view owns on arrival; without
        // delete[] it would leak. The list above leaves lParam out because the pointer is dead
        // after this line.
        if (msg == WM_DEMOD_SNAPSHOT)
            delete[] reinterpret_cast<std::uint8_t*>(lParam);
    }
    std::vector<std::pair<UINT, WPARAM>> messages;
};

// The member order matters: the document is built from the factory and the frame holds on to the
// document, so they're declared in that order and destroyed in reverse.
struct FrameRig
{
    FrameRig()
    {
        // The wait returns at once and reports only whether a stop was asked for, so the
        // collection thread runs through the scripted packets without real delays and still ends
        // on request.
        doc.SetWait([](std::stop_token stop, std::chrono::milliseconds) { return stop.stop_requested(); });
        doc.GetDataServer().SetPause([](int) {});
    }
    // Closing stops the collection thread and disconnects while the frame and the document both
    // still exist. A test that closed the frame itself is left alone, so there is no second close.
    ~FrameRig()
    {
        if (!frame.IsClosed())
            frame.close();
    }
    void Launch(short units = 0)
    {
        doc.LaunchDemodAnalyzer(17, "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}", "srv", 4242, units, "Port 7");
    }
    zp::ui::CRecordingUiService ui;
    std::shared_ptr<CFakeServerFactory> factory = std::make_shared<CFakeServerFactory>();
    CDemodAnalyzerDoc doc{factory};
    CMainFrame frame{doc};
};

// Appends to the queue that the collection thread reads from, hence the lock. Packets may be
// queued before the launch; they stay there until the thread asks for them.
void Script(CFakeServerFactory& factory, const std::vector<DemodWireData>& packets)
{
    std::lock_guard held(factory.script->lock);
    for (const DemodWireData& p : packets)
        factory.script->reads.emplace_back(S_OK, p);
}

// Polls up to 3000 times with 2 ms between, so it gives up after about six seconds. QTest::qWait
// runs the event loop, which a plain sleep would not, and so lets posted messages reach the frame.
// The last call catches a condition that came true during the final wait.
bool WaitFor(const std::function<bool()>& done)
{
    for (int n = 0; n < 3000; ++n)
    {
        if (done())
            return true;
        QTest::qWait(2);
    }
    return done();
}

// Returns null when the key doesn't exist. Otherwise the caller owns the handle and has to close
// it.
HKEY OpenFrameKey()
{
    HKEY key = nullptr;
    const std::string path = std::string(CMainFrame::kProfileKey) + "\\Settings\\Frame";
    return RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
}

// The buffer is zeroed and one byte is held back from the size, so the text ends in a null even if
// the value was stored without one. A value of another type, or one longer than 31 bytes, also
// comes back as <missing>.
std::string ReadText(HKEY key, const char* name)
{
    char text[32] = {};
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return "<missing>";
    return text;
}
} // namespace

class Tolvane1Frame : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init before and cleanup after each test slot, so a placement saved in one test
    // isn't found by the next. firstStartWithoutPlacement depends on that.
    void init() { m_hives = std::make_unique<zp::ui::testing::CScratchHives>(); }
    void cleanup() { m_hives.reset(); }

    void createdAt800By600WithBarsAndTimers()
    {
        FrameRig rig;
        rig.frame.ActivateFrame();
        QCOMPARE(rig.frame.width(), 800);
        QCOMPARE(rig.frame.height(), 600);
        QCOMPARE(rig.frame.TimerCount(), 3);
        QStringList bars;
        for (QToolBar* bar : rig.frame.findChildren<QToolBar*>())
            bars << bar->windowTitle();
        // Sorted so that the comparison doesn't depend on the order in which the bars became
        // children of the frame.
        bars.sort();
        QCOMPARE(bars, (QStringList{"Markers", "Standard"}));
        // Seven is the base count, indices 0 to 6. The Filter trigger and the overrange count each
        // add one more behind them.
        QCOMPARE(rig.frame.GetPaneCount(), 7);
        // These texts show the defaults in larger units: 35000000 becomes 35.000 and 5120 becomes
        // 5.12.
        QCOMPARE(QString::fromStdString(rig.frame.GetPaneText(3)), QString("Freq: 35.000"));
        QCOMPARE(QString::fromStdString(rig.frame.GetPaneText(4)), QString("Sym rate: 5.12"));
        QCOMPARE(QString::fromStdString(rig.frame.GetPaneText(5)), QString("dBmV"));
        // View > Toolbars > Markers hides and shows its bar.
        QToolBar* markers = nullptr;
        for (QToolBar* bar : rig.frame.findChildren<QToolBar*>())
            if (bar->windowTitle() == "Markers")
                markers = bar;
        QVERIFY(markers && markers->isVisible());
        rig.frame.FindCommand(32791)->trigger();
        QVERIFY(!markers->isVisible());
        QVERIFY(!rig.frame.FindCommand(32791)->isChecked());
        rig.frame.FindCommand(32791)->trigger();
        QVERIFY(markers->isVisible());
        // Run stays greyed until the form view handles it.
        QVERIFY(!rig.frame.FindCommand(32782)->isEnabled());
        QVERIFY(!zp::ui::testing::SaveScreenshot(&rig.frame, "tolvane-frame-empty").empty());
    }

    void statusPanes()
    {
        // The expected panes are the seven fixed ones plus one for the Filter trigger and one for
        // a non-zero overrange count, so both together give 9.
        struct Case
        {
            int trigger;
            int overrange;
            int panes;
        };
        for (const Case c :
             {Case{MER_TRIGGER_FILTER, 0, 8}, Case{MER_TRIGGER_OFF, 1, 8}, Case{MER_TRIGGER_FILTER, 1, 9}})
        {
            FrameRig rig;
            (void)rig.doc.ApplyStripChartProperties({2, 10, c.trigger, 3000});
            // With the level at 3000 the first packet is at the limit and gets stored, while the
            // second, at 3100, is only counted. One filtered out of two gives the 50% expected
            // below.
            std::vector<DemodWireData> packets = {MakeWire(2, 3000, 1000, 1), MakeWire(2, 3100, 1000, 2)};
            if (c.overrange)
            {
                // Status 2 marks the packet as over the range. It raises only the overrange count,
                // so the total stays at 2 in all three cases.
                DemodWireData over = MakeWire(2, 3000, 1000, 3);
                over.status = 2;
                packets.push_back(over);
            }
            Script(*rig.factory, packets);
            rig.Launch();
            QVERIFY(WaitFor([&] { return rig.factory->script->reads.empty(); }));
            // The queue is empty as soon as the last packet is taken, before it has been handled.
            // With an overrange packet at the end, its count has to be awaited as well.
            QVERIFY(WaitFor([&] { return rig.doc.State().overrangeCount == c.overrange; }));
            rig.frame.RefreshStatusBar();
            QCOMPARE(rig.frame.GetPaneCount(), c.panes);
            if (c.trigger == MER_TRIGGER_FILTER)
            {
                QCOMPARE(rig.doc.Store().Statistics().packetCount, 2u);
                QCOMPARE(QString::fromStdString(rig.frame.GetPaneText(7)),
                         QString("Filtered packets:      1 (50%)"));
            }
            // The overrange pane is the last one: index 7 on its own, index 8 when the Filter pane
            // sits before it.
            if (c.overrange)
                QCOMPARE(QString::fromStdString(rig.frame.GetPaneText(c.panes - 1)),
                         QString("Overrange Packets:      1"));
            QCOMPARE(QString::fromStdString(rig.frame.GetPaneText(6)), QString("Total Packets:      2"));
            if (c.panes == 9)
            {
                rig.frame.ActivateFrame();
                QVERIFY(
                    !zp::ui::testing::SaveScreenshot(&rig.frame, "tolvane-frame-filter-overrange").empty());
                // After Reset Data no packet is counted: the percentage reads 0.
                rig.doc.StopCollection();
                rig.doc.ResetData();
                rig.frame.RefreshStatusBar();
                // The overrange pane goes away with its count, while the Filter pane stays because
                // it hangs on the trigger mode and not on a number.
                QCOMPARE(rig.frame.GetPaneCount(), 8);
                QCOMPARE(QString::fromStdString(rig.frame.GetPaneText(7)),
                         QString("Filtered packets:      0 (0%)"));
            }
        }
    }

    void messagesReachTheViewAfterTheFrame()
    {
        FrameRig rig;
        CRecordingView view;
        rig.frame.SetView(&view);
        DemodQamValues mixed = rig.doc.Qam();
        // Under the default mode, 16QAM, both packets below would be dropped by the data client.
        // Mixed lets two different modes through.
        mixed.mode = DEMOD_MIXED;
        QVERIFY(rig.doc.ApplyQamProperties(mixed));
        // Codes 3 and 4 are swapped between the wire and the document: wire mode 4 arrives as 3,
        // DEMOD_64QAM, which is why the loop below looks for a wParam of 3.
        Script(*rig.factory, {MakeWire(1, 3000, 1000, 1), MakeWire(4, 3000, 1000, 2)});
        rig.Launch();
        QVERIFY(WaitFor([&] { return view.messages.size() >= 4; }));
        QCOMPARE(view.messages[0].first, WM_DEMOD_QAM_APPLIED);
        QCOMPARE(view.messages[1].first, WM_DEMOD_STRIP_APPLIED);
        QVERIFY(WaitFor([&] { return view.messages.size() >= 4; }));
        bool sawQpsk = false;
        bool saw64 = false;
        for (const auto& [msg, wParam] : view.messages)
            if (msg == WM_DEMOD_PACKET)
            {
                sawQpsk = sawQpsk || wParam == 1;
                saw64 = saw64 || wParam == 3;
            }
        QVERIFY(sawQpsk && saw64);
        // The view is declared after the rig and so is destroyed first. Without this call the
        // frame would still point to it while the rig's destructor closes the frame.
        rig.frame.SetView(nullptr);
    }

    void closeWhileCollectingThenStartAgain()
    {
        // Kept outside the inner block because the first frame is gone by the time the second one
        // is compared with it.
        QRect placed;
        {
            FrameRig rig;
            rig.frame.ActivateFrame();
            rig.frame.setGeometry(40, 50, 700, 500);
            placed = rig.frame.geometry();
            rig.Launch();
            // Confirms that the thread is really running, so the close below has something to
            // stop.
            QVERIFY(!rig.doc.IsCollectionStopped());
            rig.frame.close();
            QVERIFY(rig.frame.IsClosed());
            QCOMPARE(rig.frame.TimerCount(), 0);
            QVERIFY(rig.doc.IsCollectionStopped());
            QVERIFY(!rig.doc.GetDataServer().IsConnected());
            const std::vector<std::string> calls = rig.factory->script->Calls();
            QVERIFY(std::find(calls.begin(), calls.end(), "DemodHaltMultTrace") != calls.end());
            QVERIFY(std::find(calls.begin(), calls.end(), "DemodDisconnect") != calls.end());
            QVERIFY(rig.ui.messageBoxes.empty()); // no save prompt
        }
        // Still the same test slot and therefore the same scratch registry, so this frame finds
        // the placement that the first one saved on closing.
        FrameRig again;
        UINT show = 0;
        QVERIFY(again.frame.LoadWindowPlacement(show));
        QCOMPARE(show, zp::ui::SW_SHOWNORMAL);
        QCOMPARE(again.frame.geometry(), placed);
    }

    void firstStartWithoutPlacement()
    {
        FrameRig rig;
        UINT show = 0;
        QVERIFY(!rig.frame.LoadWindowPlacement(show));
        QCOMPARE(rig.frame.size(), QSize(800, 600));
    }

    void minimisedPositionStoredAsTexts()
    {
        {
            FrameRig rig;
            // Negative coordinates show that the sign survives: they're stored as decimal texts,
            // not as DWORDs, and the second frame below has to turn them back into the same
            // numbers.
            rig.frame.m_ptMinPosition = {-32000, -31000};
            rig.frame.m_ptMaxPosition = {-8, -7};
            QVERIFY(rig.frame.SaveWindowPlacement());
            HKEY key = OpenFrameKey();
            QVERIFY(key);
            QCOMPARE(ReadText(key, "MinPositionX"), std::string("-32000"));
            QCOMPARE(ReadText(key, "MinPositionY"), std::string("-31000"));
            QCOMPARE(ReadText(key, "MaxPositionX"), std::string("-8"));
            RegCloseKey(key);
        }
        FrameRig again;
        UINT show = 0;
        QVERIFY(again.frame.LoadWindowPlacement(show));
        QCOMPARE(again.frame.m_ptMinPosition.x, -32000);
        QCOMPARE(again.frame.m_ptMinPosition.y, -31000);
        QCOMPARE(again.frame.m_ptMaxPosition.y, -7);
    }

    void quitMessageEndsWithItsCode()
    {
        FrameRig rig;
        rig.frame.ActivateFrame();
        // The message is only posted here. The frame closes once WaitFor runs the event loop, and
        // the code sent along becomes the frame's exit code.
        PostDemodQuit(rig.frame.PostTarget(), -1);
        QVERIFY(WaitFor([&] { return rig.frame.IsClosed(); }));
        QCOMPARE(rig.frame.ExitCode(), -1);
    }

private:
    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
};

ZP_QTEST_MAIN(Tolvane1Frame)
#include "Tolvane1Frame.moc"
