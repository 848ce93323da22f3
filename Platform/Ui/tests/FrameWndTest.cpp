// The frame: status-bar panes, tool bars, the "may we close?" check and the placement kept in the registry.
#include "Ui/FrameWnd.h"
#include "Registry/Registry.h"
#include "Ui/PostMessage.h"
#include "UiTesting.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QToolBar>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace zp::ui;

namespace
{
class CTestFrame : public CFrameWnd, public CMessageTarget
{
public:
    std::vector<std::pair<UINT, LPARAM>> messages;
    LPARAM OnMessage(UINT nMsg, WPARAM, LPARAM lParam) override
    {
        messages.emplace_back(nMsg, lParam);
        return 7;
    }
    bool bMayClose = false;
    int nClosed = 0;

protected:
    BOOL CanClose() override { return bMayClose ? TRUE : FALSE; }
    void OnClose() override { ++nClosed; }
};

HKEY CreateKey(const char* path)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                       nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}
} // namespace

class FrameWndTest : public QObject
{
    Q_OBJECT

    zp::ui::testing::CScratchHives m_hives;

private slots:
    // Panes keep their texts by index; indexes out of range are refused.
    void panes()
    {
        CTestFrame frame;
        frame.AddFrameToolBar("Standard")->addAction(QStringLiteral("Run"));
        frame.SetIndicators({"Ready", "Connected", "CAP"});
        QCOMPARE(frame.GetPaneCount(), 3);
        QVERIFY(frame.SetPaneText(1, "Disconnected"));
        frame.SetMessageText("Reading configuration...");
        QCOMPARE(frame.GetPaneText(0), std::string("Reading configuration..."));
        QCOMPARE(frame.GetPaneText(1), std::string("Disconnected"));
        QVERIFY(!frame.SetPaneText(3, "x"));
        QVERIFY(!frame.SetPaneText(-1, "x"));
        QCOMPARE(frame.GetPaneText(7), std::string());
        QVERIFY(frame.findChild<QToolBar*>(QStringLiteral("Standard")) != nullptr);
        frame.setCentralWidget(new QLabel(QStringLiteral("view"), &frame));
        frame.resize(480, 200);
        QVERIFY(!zp::ui::testing::SaveScreenshot(&frame, "frame").empty());
    }

    // Pane widths are fixed where the frame says; commands are made once per id and stay disabled until
    // they have a handler.
    void paneWidthsAndCommands()
    {
        CTestFrame frame;
        frame.SetIndicators({"", "Off Line", ""});
        QVERIFY(frame.SetPaneWidth(1, 100));
        QVERIFY(!frame.SetPaneWidth(3, 100));
        QAction* boot = frame.AddCommand(32796, "&Boot", QKeySequence(), "Boot the unit");
        QCOMPARE(frame.AddCommand(32796, "other"), boot);
        QCOMPARE(frame.FindCommand(32796), boot);
        QVERIFY(frame.FindCommand(1) == nullptr);
        QVERIFY(!boot->isEnabled());
        QCOMPARE(boot->statusTip(), QStringLiteral("Boot the unit"));
        // The accelerator a menu text names after its tab is the command's key.
        QCOMPARE(frame.AddCommand(32809, "&Event Log\tCtrl+E")->shortcut(),
                 QKeySequence(QStringLiteral("Ctrl+E")));
        QCOMPARE(frame.AddCommand(32808, "&Properties\tAlt+Enter")->shortcut(),
                 QKeySequence(QStringLiteral("Alt+Enter")));
        QCOMPARE(frame.AddCommand(32810, "&Help", QKeySequence(Qt::Key_F1))->shortcut(),
                 QKeySequence(Qt::Key_F1));
        int booted = 0;
        QVERIFY(frame.SetCommandHandler(32796, [&] { ++booted; }));
        QVERIFY(!frame.SetCommandHandler(1, [] {}));
        QVERIFY(boot->isEnabled());
        boot->trigger();
        QCOMPARE(booted, 1);
    }

    // A message posted from another thread arrives later on the GUI thread, in order; one posted to a
    // window destroyed meanwhile is dropped; SendMessage delivers at once.
    void postedMessages()
    {
        CTestFrame frame;
        std::thread poster(
            [&]
            {
                PostMessage(&frame, WM_USER + 6, 0, 1);
                PostMessage(&frame, WM_USER + 8, 0, 2);
            });
        poster.join();
        QVERIFY(frame.messages.empty());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(frame.messages.size(), size_t(2));
        QCOMPARE(frame.messages[0].first, WM_USER + 6);
        QCOMPARE(frame.messages[1].second, LPARAM(2));
        {
            CTestFrame gone;
            PostMessage(&gone, WM_USER + 6);
        }
        QCoreApplication::sendPostedEvents(); // nothing to deliver to, nothing happens
        QCOMPARE(SendMessage(&frame, WM_USER + 1, 0, 3), LPARAM(7));
        QCOMPARE(frame.messages.size(), size_t(3));
        QVERIFY(!PostMessage(nullptr, WM_USER));
    }

    // Closing asks CanClose first; a refusal keeps the window and OnClose is not called.
    void closeCheck()
    {
        CTestFrame frame;
        frame.show();
        QVERIFY(!frame.close());
        QVERIFY(frame.isVisible());
        QCOMPARE(frame.nClosed, 0);
        frame.bMayClose = true;
        QVERIFY(frame.close());
        QCOMPARE(frame.nClosed, 1);
    }

    // The placement goes to the six values and comes back; a key without "Bottom" or with an inverted
    // rectangle restores nothing.
    void placementRoundTrip()
    {
        HKEY key = CreateKey("Software\\Kestrow\\Test\\Frame");
        QVERIFY(key != nullptr);
        {
            CTestFrame frame;
            frame.setGeometry(40, 50, 300, 200);
            QVERIFY(frame.SavePlacement(key));
        }
        CTestFrame restored;
        QVERIFY(restored.RestorePlacement(key));
        WINDOWPLACEMENT placement;
        restored.GetWindowPlacement(placement);
        QCOMPARE(placement.rcNormalPosition.left, 40);
        QCOMPARE(placement.rcNormalPosition.top, 50);
        QCOMPARE(placement.rcNormalPosition.right, 340);
        QCOMPARE(placement.rcNormalPosition.bottom, 250);
        QCOMPARE(placement.showCmd, SW_SHOWNORMAL);

        const DWORD inverted = 10;
        QCOMPARE(RegSetValueEx(key, "Right", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&inverted), 4),
                 ERROR_SUCCESS);
        WINDOWPLACEMENT untouched;
        untouched.flags = 77;
        QVERIFY(!ReadPlacementValues(key, untouched));
        QCOMPARE(untouched.flags, 77u);
        QCOMPARE(RegDeleteValue(key, "Bottom"), ERROR_SUCCESS);
        QVERIFY(!restored.RestorePlacement(key));
        RegCloseKey(key);
    }
};

ZP_QTEST_SUITE(UiFrameTests, FrameWndTest)
#include "FrameWndTest.moc"
