// Idle processing: PumpWaitingMessages runs the idle handler's counts after the waiting events and leaves
// a quit request for the main loop; the application's idle pass sets the main window's tool bar from the
// router's rules, and a menu's items are set as it opens.
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Common/PumpWaitingMessages.h"
#include "EmptyTestPanes.h"
#include "UiTesting.h"

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>

#include <vector>

namespace
{
using CIdleTestPanes = CEmptyTestPanes;

// A processor that offers Properties and Update Firmware, as the device tree's will.
class CIdleTestProc : public CCmdProc
{
public:
    CIdleTestProc()
    {
        OnCommand(ID_PROPERTIES, [] {});
        OnCommand(ID_UPDATE_FIRMWARE, [] {});
    }
};

CHierarchyElement IdleElement(DWORD type, DWORD uid)
{
    CHierarchyElement element;
    element.SetWord(3, type);
    element.SetWord(8, uid);
    return element;
}

// Runs the main loop until it has waited (so the queue emptied) for a moment.
void RunLoopBriefly()
{
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

class IdleTest : public QObject
{
    Q_OBJECT

    zp::ui::testing::CScratchHives m_hives;

private slots:
    // The counts 0, 1, 2 until FALSE, after the waiting events; with a quit request waiting: FALSE, no idle
    // call, and the request is still there for the main loop.
    void pumpRunsIdleCounts()
    {
        std::vector<LONG> counts;
        int delivered = 0;
        SetIdleHandler(
            [&](LONG n)
            {
                counts.push_back(n);
                return n < 2 ? TRUE : FALSE;
            });
        QTimer::singleShot(0, [&] { ++delivered; });
        QCoreApplication::processEvents(); // the timer's zero is due now
        counts.clear();
        QMetaObject::invokeMethod(
            qApp, [&] { ++delivered; }, Qt::QueuedConnection);
        QCOMPARE(PumpWaitingMessages(), TRUE);
        QCOMPARE(delivered, 2);
        QCOMPARE(counts, (std::vector<LONG>{0, 1, 2}));

        // Inside the main loop, as a waiting command calls it (a loop that starts drops older quit
        // requests).
        counts.clear();
        BOOL bPumped = TRUE;
        bool guardFired = false;
        QTimer::singleShot(0,
                           [&]
                           {
                               QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
                               bPumped = PumpWaitingMessages();
                           });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout,
                         [&]
                         {
                             guardFired = true;
                             QCoreApplication::exit(1);
                         });
        guard.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
        SetIdleHandler({});
        QCOMPARE(bPumped, FALSE);
        QVERIFY(!guardFired);
        // The idle handler ran while the loop waited before the timer, never after the quit was seen.
        QVERIFY(counts.empty() || counts.back() == 2);
    }

    // A tool button follows the router's rule within one idle pass of the main loop after the selection
    // changed; a menu's items are set when it opens.
    void toolBarFollowsSelection()
    {
        SetPaneFactory(std::make_unique<CIdleTestPanes>());
        SetCmdProcFactory([](CCommandRouter::Processor) { return std::make_unique<CIdleTestProc>(); });
        {
            CAldmoorApp app;
            app.CreateCommandRouter();
            QVERIFY(app.CreateMainWindow());
            CMainFrame& frame = *app.GetMainFrame();
            frame.show();
            QAction* properties = frame.FindCommand(ID_PROPERTIES);
            QVERIFY(properties != nullptr);
            for (const UINT nID : CCommandRouter::UpdateCommandIds())
                QVERIFY2(frame.FindCommand(nID) != nullptr, std::to_string(nID).c_str());

            app.GetCommandRouter()->SetSelection({IdleElement(3, 1)});
            RunLoopBriefly();
            QVERIFY(properties->isEnabled());
            app.GetCommandRouter()->SetSelection({IdleElement(3, 1), IdleElement(1, 2)});
            RunLoopBriefly();
            QVERIFY(!properties->isEnabled());
            // One pass by hand does the same.
            app.GetCommandRouter()->SetSelection({IdleElement(1, 2)});
            QVERIFY(app.OnIdle(0));
            QVERIFY(!app.OnIdle(1));
            QVERIFY(properties->isEnabled());
            zp::ui::testing::SaveScreenshot(&frame, "AldmoorCommandsIdle_OneUnit");

            // Not on the tool bar: the idle pass sets it too (its key works only when it is enabled), and the
            // menu again as it opens.
            QMenu* menu = frame.AddFrameMenu("&Device");
            QAction* firmware = frame.FindCommand(ID_UPDATE_FIRMWARE);
            menu->addAction(firmware);
            app.GetCommandRouter()->SetSelection({IdleElement(1, 2), IdleElement(2, 3)});
            firmware->setEnabled(true);
            RunLoopBriefly();
            QVERIFY(!firmware->isEnabled());
            firmware->setEnabled(true);
            QMetaObject::invokeMethod(menu, "aboutToShow");
            QVERIFY(!firmware->isEnabled());

            // The Tools menu as a person opens it: the commands with targets enabled, the rest greyed.
            QMenu* tools = frame.findChild<QMenu*>("Tools");
            QVERIFY(tools != nullptr);
            tools->popup(frame.mapToGlobal(QPoint(40, 20)));
            QVERIFY(QTest::qWaitForWindowExposed(tools));
            QVERIFY(frame.FindCommand(ID_OPTIONS)->isEnabled());
            QVERIFY(!frame.FindCommand(ID_ADMINISTRATION)->isEnabled());
            QVERIFY(!frame.FindCommand(ID_IMPORT_QAM_DATA)->isEnabled());
            zp::ui::testing::SaveScreenshot(tools, "AldmoorCommandsIdle_ToolsMenu");
            tools->hide();
        }
        SetPaneFactory(nullptr);
        SetCmdProcFactory({});
    }
};

ZP_QTEST_SUITE(AldmoorCommandsIdle, IdleTest)
#include "IdleTest.moc"
