// Command routing: each target's map before the targets after it, update handlers over the command's
// action, the idle pass over the tool bars, a menu updated as it opens, unhandled commands disabled.
#include "Ui/CmdTarget.h"
#include "Ui/FrameWnd.h"
#include "UiTesting.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

#include <string>
#include <vector>

using namespace zp::ui;

namespace
{
// A target whose map the test fills; it records what ran, by its name.
class CRecordingTarget : public CCmdTarget
{
public:
    CRecordingTarget(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void Handle(UINT nID)
    {
        OnCommand(nID, [this, nID] { m_log.push_back(m_name + ":" + std::to_string(nID)); });
    }
    void HandleUpdate(UINT nID, std::function<void(CCmdUI*)> handler)
    {
        OnUpdateCommandUI(nID, std::move(handler));
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};
} // namespace

class CmdTargetTest : public QObject
{
    Q_OBJECT

private slots:
    // A command runs in the first target of the chain whose map has it, and only there.
    void routesThroughTheChain()
    {
        std::vector<std::string> log;
        CRecordingTarget view("view", log), doc("doc", log), app("app", log);
        view.SetNextCmdTarget(&doc);
        doc.SetNextCmdTarget(&app);
        view.Handle(1);
        doc.Handle(1);
        doc.Handle(2);
        app.Handle(3);
        QVERIFY(view.RouteCommand(1));
        QVERIFY(view.RouteCommand(2));
        QVERIFY(view.RouteCommand(3));
        QVERIFY(!view.RouteCommand(4));
        QVERIFY(doc.RouteCommand(1));
        QCOMPARE(log, (std::vector<std::string>{"view:1", "doc:2", "app:3", "doc:1"}));

        // Asking for the handler runs nothing.
        AFX_CMDHANDLERINFO info;
        QVERIFY(view.OnCmdMsg(3, CN_COMMAND, nullptr, &info));
        QCOMPARE(info.pTarget, static_cast<CCmdTarget*>(&app));
        QCOMPARE(log.size(), size_t(4));
    }

    // The update of one item, case by case: an update handler settles it (enable, check, text); without
    // one, a handled command is enabled and an unhandled one disabled; ContinueRouting hands it on.
    void updatesAnItem()
    {
        std::vector<std::string> log;
        CRecordingTarget view("view", log), app("app", log);
        view.SetNextCmdTarget(&app);
        app.Handle(10);
        view.HandleUpdate(11,
                          [](CCmdUI* ui)
                          {
                              ui->Enable(FALSE);
                              ui->SetCheck(1);
                              ui->SetText("Eleven");
                          });
        app.Handle(11);
        view.HandleUpdate(12, [](CCmdUI* ui) { ui->ContinueRouting(); });
        app.HandleUpdate(12, [](CCmdUI* ui) { ui->Enable(TRUE); });
        // An update handler that leaves the item as it is.
        app.HandleUpdate(13, [](CCmdUI*) {});

        struct Case
        {
            UINT nID;
            bool bEnabledBefore;
            bool bEnabled;
        };
        const Case cases[] = {{10, false, true}, {11, true, false},  {12, false, true},
                              {13, true, true},  {13, false, false}, {14, true, false}};
        for (const Case& c : cases)
        {
            QAction action;
            action.setData(c.nID);
            action.setEnabled(c.bEnabledBefore);
            CCmdUI ui(&action);
            QCOMPARE(ui.m_nID, c.nID);
            ui.DoUpdate(view);
            QVERIFY2(action.isEnabled() == c.bEnabled, std::to_string(c.nID).c_str());
            if (c.nID == 11)
            {
                QVERIFY(action.isChecked());
                QCOMPARE(action.text(), QStringLiteral("Eleven"));
            }
        }
        QVERIFY(log.empty());
    }

    // The frame: a triggered command goes to the chain of the moment; the idle pass sets the tool bars'
    // items and every command of the frame (one that is only a key too: its key works only when enabled), a
    // menu's own items are set just before it opens; without routing nothing is asked.
    void frameRoutesAndUpdates()
    {
        std::vector<std::string> log;
        CRecordingTarget view("view", log), app("app", log);
        view.SetNextCmdTarget(&app);
        CFrameWnd frame;
        QToolBar* bar = frame.AddFrameToolBar("Main");
        QAction* handled = frame.AddCommand(20, "Handled");
        QAction* unhandled = frame.AddCommand(21, "Unhandled");
        QAction* menuOnly = frame.AddCommand(22, "Menu only");
        QAction* keyOnly = frame.AddCommand(23, "Key only\tCtrl+K");
        QAction* keyUnhandled = frame.AddCommand(25, "Unhandled key\tCtrl+J");
        bar->addAction(handled);
        bar->addAction(unhandled);
        QMenu* menu = frame.AddFrameMenu("&Tools");
        menu->addAction(menuOnly);
        // An item the menu made itself (as a context menu does): not a command of the frame.
        auto* ownItem = new QAction("Own", menu);
        ownItem->setData(24);
        ownItem->setEnabled(false);
        menu->addAction(ownItem);
        app.Handle(20);
        app.Handle(22);
        app.Handle(23);
        app.Handle(24);
        unhandled->setEnabled(true);
        keyUnhandled->setEnabled(true);

        frame.OnIdleUpdateCmdUI(); // no routing yet
        QVERIFY(!handled->isEnabled());
        QVERIFY(unhandled->isEnabled());

        CCmdTarget* first = &view;
        frame.SetCommandRouting([&first] { return first; });
        frame.OnIdleUpdateCmdUI();
        QVERIFY(handled->isEnabled());
        QVERIFY(!unhandled->isEnabled());
        QVERIFY(menuOnly->isEnabled());
        QVERIFY(keyOnly->isEnabled());
        QVERIFY(!keyUnhandled->isEnabled());
        QVERIFY(!ownItem->isEnabled()); // set when its menu opens

        QMetaObject::invokeMethod(menu, "aboutToShow");
        QVERIFY(ownItem->isEnabled());

        handled->trigger();
        menuOnly->trigger();
        keyOnly->trigger();
        QCOMPARE(log, (std::vector<std::string>{"app:20", "app:22", "app:23"}));
        first = nullptr;
        handled->trigger();
        QCOMPARE(log.size(), size_t(3));
    }
};

ZP_QTEST_SUITE(UiCommandTests, CmdTargetTest)
#include "CmdTargetTest.moc"
