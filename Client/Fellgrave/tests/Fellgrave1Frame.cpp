// The main frame: the start-up rule of the command line, the stored placement, the command routing to the
// graph pane first, the timer and the about box (offscreen).
#include "FellgraveFakes.h"

#include "Client/Fellgrave/EAMainFrame.h"
#include "Client/Fellgrave/EARegKey.h"
#include "Client/Fellgrave/EAViews.h"
#include "Client/Fellgrave/FellgraveCommandLine.h"

#include "Ui/Dialog.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

// Exercises the main frame from the command line rule to its menus, with the document behind it
// running on fakes. A command travels from a key or menu action to the graph pane's handler first,
// and on to the document if the handler returns false. The window placement travels through the
// registry, so frames that are to see each other's placement must share one set of scratch hives.
class Fellgrave1Frame : public QObject
{
    Q_OBJECT

private slots:
    void RegisterOnlyWithExactlyOneArgument()
    {
        // The switch matches in any letter case and with either a slash or a dash, but it must
        // stand alone: a second argument turns the rule off.
        QVERIFY(EAIsRegisterOnly({"/regserver"}));
        QVERIFY(EAIsRegisterOnly({"-REGSERVER"}));
        QVERIFY(EAIsRegisterOnly({"/RegServer"}));
        QVERIFY(!EAIsRegisterOnly({"/RegServer", "x"}));
        QVERIFY(!EAIsRegisterOnly({}));
        QVERIFY(!EAIsRegisterOnly({"-Automation"}));
    }

    void PlacementDefaultThenRestoredMaximised()
    {
        zp::ui::testing::CScratchHives hives;
        zp::ui::CRecordingUiService ui;
        {
            // This scope ends the first frame's life, so that the second one can find only what
            // was stored.
            FgRig rig;
            ZP_CEAMainFrame frame(rig.doc);
            const EAStoredPlacement& p = frame.Placement();
            // 44 bytes is the size of the Win32 WINDOWPLACEMENT, eleven four-byte fields. Show
            // command 5 is SW_SHOW.
            QCOMPARE(p.length, 44u);
            QCOMPARE(p.showCmd, 5u);
            QCOMPARE(p.left, 50);
            QCOMPARE(p.top, 50);
            QCOMPARE(p.right, 900);
            QCOMPARE(p.bottom, 650);
            frame.ApplyPlacement();
            frame.show();
            // The stored values are edges, not sizes: 900 - 50 gives the width 850 and 650 - 50
            // the height 600.
            QCOMPARE(frame.geometry(), QRect(50, 50, 850, 600));
            QVERIFY(frame.PingTimerActive());
            // The normal geometry is set before maximising, because the stored rectangle must be
            // this one and not the maximised one.
            frame.setGeometry(120, 80, 700, 500);
            frame.showMaximized();
            // Lets pending window events arrive before the close.
            QApplication::processEvents();
            frame.close();
            QVERIFY(!frame.PingTimerActive());
        }
        {
            ZP_CEARegKey key;
            EAStoredPlacement stored;
            // The size goes in as the capacity of the buffer and comes back as the number of bytes
            // read.
            DWORD size = sizeof stored;
            QCOMPARE(key.Block(EA_REG_READ, "Window Placement", &stored, &size), 1);
            QCOMPARE(size, DWORD(44));
        }
        FgRig rig;
        ZP_CEAMainFrame again(rig.doc);
        // Show command 3 is SW_SHOWMAXIMIZED. The bottom edge is 80 + 500 = 580, from the geometry
        // set before maximising.
        QCOMPARE(again.Placement().showCmd, 3u);
        QCOMPARE(again.Placement().left, 120);
        QCOMPARE(again.Placement().bottom, 580);
        again.ApplyPlacement();
        again.show();
        QVERIFY(again.isMaximized());
    }

    void CommandsGoToTheGraphPaneFirst()
    {
        zp::ui::testing::CScratchHives hives;
        zp::ui::CRecordingUiService ui;
        FgRig rig;
        rig.site.list = {{5, 0, 1, 2}};
        std::vector<int> graphCommands;
        auto* pane = new QWidget;
        ZP_CEAMainFrame frame(rig.doc, pane,
                              [&](int id)
                              {
                                  graphCommands.push_back(id);
                                  // Returning true claims the command and ends its route. Only the
                                  // copy command is claimed, so the others are seen here and then
                                  // passed on.
                                  return id == 32796;
                              });
        frame.ApplyPlacement();
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        rig.doc.Run(9, "zephrin", "Port", 55, nullptr, 0, 0);
        // The focus is on the list, so the test shows that the graph pane comes first even when
        // another pane has the keyboard.
        frame.Lists()->List()->setFocus();
        QTest::keyClick(frame.Lists()->List(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(graphCommands, std::vector<int>{32796});
        // The Help item does nothing.
        frame.FindCommand(32829)->trigger();
        QCOMPARE(graphCommands, (std::vector<int>{32796, 32829}));
        QVERIFY(ui.messageBoxes.empty());
        QVERIFY(frame.isVisible());
        // Ctrl+T reaches the document after the graph pane.
        QTest::keyClick(frame.Lists()->List(), Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(graphCommands.back(), EA_CMD_PERFORMANCE_HISTORY);
        // Two calls stand for one launch: the frequency range and then the launch itself.
        QCOMPARE(rig.launcher.calls.size(), std::size_t(2));
    }

    void MenuTextsAndPrompts()
    {
        zp::ui::testing::CScratchHives hives;
        FgRig rig;
        ZP_CEAMainFrame frame(rig.doc);
        // Menu texts are compared exactly, with their spaces. Qt shows the part after a tab as the
        // shortcut column.
        QCOMPARE(frame.FindCommand(32816)->text(), QString("%& Exceeded"));
        QCOMPARE(frame.FindCommand(32824)->text(), QString("Performance His&tory \tCtrl+T"));
        QCOMPARE(frame.FindCommand(32796)->statusTip(),
                 QString("Allows the user to copy data to clipboard "));
        QStringList menus;
        for (QAction* a : frame.menuBar()->actions())
            menus << a->text();
        QCOMPARE(menus, (QStringList{"&Graph", "&View", "&Trace", "&Marker", "M&ode", "Too&ls", "&Help"}));
    }

    void TheAboutBox()
    {
        zp::ui::testing::CScratchHives hives;
        FgRig rig;
        ZP_CEAMainFrame frame(rig.doc);
        // The timer must be queued before the command, since the modal dialog holds OnCommand
        // until it ends. The callback runs inside the dialog's own event loop.
        QTimer::singleShot(0,
                           []
                           {
                               auto* about =
                                   dynamic_cast<zp::ui::CDialog*>(QApplication::activeModalWidget());
                               QVERIFY(about);
                               QCOMPARE(about->windowTitle(), QString("About Fellgrave"));
                               auto* version = qobject_cast<QLabel*>(about->GetDlgItem(1011));
                               QVERIFY(version);
                               QCOMPARE(version->text(), QString("Version 2.7"));
                               QVERIFY(qobject_cast<QLabel*>(about->GetDlgItem(1014)));
                               zp::ui::testing::SaveScreenshot(about, "Fellgrave1AboutBox");
                               // Without this the dialog would stay open and OnCommand below would
                               // not return.
                               about->EndDialog(zp::ui::IDOK);
                           });
        frame.OnCommand(57664);
    }
};

ZP_QTEST_SUITE(Fellgrave1Frame, Fellgrave1Frame)
#include "Fellgrave1Frame.moc"
