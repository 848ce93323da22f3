// The frame: status-bar panes, tool bars, the "may we close?" check and the placement kept in the registry.
#include "Ui/FrameWnd.h"
#include "Registry/Registry.h"
#include "UiTesting.h"

#include <QApplication>
#include <QLabel>
#include <QToolBar>

using namespace zp::ui;

namespace
{
class CTestFrame : public CFrameWnd
{
public:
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

ZP_QTEST_MAIN(FrameWndTest)
#include "FrameWndTest.moc"
