// The waiting dialog driven by its timer: period 0, ticks until Cancel, an operation that ends itself,
// no Cancel, the stop flag, a worker that never ends (still cancellable) and one that does, the status
// line with its mirror and the device tree's progress texts; and a screenshot.
#include "Common/AnimateDialogMgr.h"
#include "Ui/AnimateCtrl.h"
#include "UiTesting.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

using zp::ui::IDCANCEL;

namespace
{
// An operation whose steps the test scripts.
class CScriptedOperation : public CAnimateDialogMgr
{
public:
    std::function<BOOL(int call)> step = [](int) { return TRUE; };
    int nExecute = 0;
    int nOnCancel = 0;

    BOOL Execute() override { return step(++nExecute); }
    void OnCancel() override { ++nOnCancel; }

    void PressCancelSoon()
    {
        QTimer::singleShot(0, &m_dlg, [this] { QTest::mouseClick(m_dlg.GetCancelButton(), Qt::LeftButton); });
    }
};
} // namespace

class AnimateDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // With period 0 nothing ticks: the dialog waits for Cancel and Run returns IDCANCEL.
    void periodZeroWaitsForCancel()
    {
        CScriptedOperation op;
        op.PressCancelSoon();
        QCOMPARE(op.Run(209, "Verifying Plan", 0, TRUE, FALSE), IDCANCEL);
        QCOMPARE(op.nExecute, 0);
        QCOMPARE(op.GetDialog().GetTimerId(), 0u);
        QCOMPARE(op.nOnCancel, 1);
        QCOMPARE(op.GetTitle(), std::string("Verifying Plan"));
    }

    // Execute answering TRUE is called at every tick (1 s) until Cancel.
    void ticksUntilCancel()
    {
        CScriptedOperation op;
        op.step = [&op](int call)
        {
            if (call == 2)
                op.PressCancelSoon();
            return TRUE;
        };
        QCOMPARE(op.Run(209, "Report", 1, TRUE, FALSE), IDCANCEL);
        QCOMPARE(op.nExecute, 2);
        QVERIFY(!op.GetDialog().GetAnimateCtrl()->IsPlaying());
    }

    // An operation that calls EndDialog(1) and answers FALSE makes Run return 1 and is not cancelled.
    void operationEndsItself()
    {
        CScriptedOperation op;
        op.step = [&op](int)
        {
            op.SetStatusText("Adding card...");
            op.EndDialog(1);
            return FALSE;
        };
        QCOMPARE(op.Run(209, "Add Card", 1, TRUE, TRUE), 1);
        QCOMPARE(op.nExecute, 1);
        QCOMPARE(op.nOnCancel, 0);
        QCOMPARE(op.GetDialog().GetStatusText(), std::string("Adding card..."));
    }

    // FALSE without EndDialog closes through Cancel (close-when-done): IDCANCEL, the hook once.
    void finishedWithoutEndCancels()
    {
        CScriptedOperation op;
        op.step = [](int) { return FALSE; };
        QCOMPARE(op.Run(209, "Paste", 1, TRUE, FALSE), IDCANCEL);
        QCOMPARE(op.nExecute, 1);
        QCOMPARE(op.nOnCancel, 1);
    }

    // Without Cancel the button is hidden and disabled and Escape does nothing; the operation ends it.
    void noCancelButton()
    {
        CScriptedOperation op;
        bool bEscapeIgnored = false;
        op.step = [&](int)
        {
            bEscapeIgnored = op.GetDialog().isVisible() && !op.GetDialog().WasCancelled();
            op.EndDialog(1);
            return FALSE;
        };
        QTimer::singleShot(0, &op.GetDialog(),
                           [&op]
                           {
                               QVERIFY(!op.GetDialog().GetCancelButton()->isVisible());
                               QVERIFY(!op.GetDialog().GetCancelButton()->isEnabled());
                               QTest::keyClick(&op.GetDialog(), Qt::Key_Escape);
                               op.GetDialog().close();
                           });
        QCOMPARE(op.Run(209, "Restore", 1, FALSE, TRUE), 1);
        QVERIFY(bEscapeIgnored);
        QCOMPARE(op.nOnCancel, 0);
    }

    // The stop flag ends the dialog at the next tick without calling the operation.
    void stopFlag()
    {
        CScriptedOperation op;
        QTimer::singleShot(0, &op.GetDialog(), [&op] { op.GetDialog().m_bStop = TRUE; });
        QCOMPARE(op.Run(209, "Stop", 1, TRUE, FALSE), IDCANCEL);
        QCOMPARE(op.nExecute, 0);
    }

    // A worker that never finishes by itself: Cancel still ends the dialog, RunWorker answers FALSE, the
    // worker sees its stop token and is joined.
    void endlessWorkerIsCancellable()
    {
        std::atomic<bool> bStopSeen = false;
        BOOL bWorkerResult = TRUE;
        {
            CScriptedOperation op;
            op.step = [&](int)
            {
                op.PressCancelSoon();
                bWorkerResult = op.RunWorker(
                    [&](std::stop_token token)
                    {
                        while (!token.stop_requested())
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        bStopSeen = true;
                    });
                return FALSE;
            };
            QCOMPARE(op.Run(209, "Upgrade", 1, TRUE, TRUE), IDCANCEL);
            QCOMPARE(op.nOnCancel, 1);
        }
        QCOMPARE(bWorkerResult, FALSE);
        QVERIFY(bStopSeen);
    }

    // A worker that finishes: its result is there when Run returns 1.
    void workerFinishes()
    {
        CScriptedOperation op;
        int result = 0;
        op.step = [&](int)
        {
            if (op.RunWorker([&](std::stop_token) { result = 42; }))
                op.EndDialog(1);
            return FALSE;
        };
        QCOMPARE(op.Run(209, "Report", 1, TRUE, TRUE), 1);
        QCOMPARE(result, 42);
    }

    // Status texts go to the open mirror too; the device tree's notices fill the registered dialog.
    void statusAndProgressTexts()
    {
        CScriptedOperation op;
        CAnimateDialog mirror;
        op.SetMirrorDialog(&mirror);
        op.SetStatusText("hidden mirror");
        QCOMPARE(mirror.GetStatusText(), std::string("Please Wait..."));
        QVERIFY(mirror.Create(false));
        op.SetStatusText("Copying plan");
        QCOMPARE(mirror.GetStatusText(), std::string("Copying plan"));
        mirror.DestroyWindow();

        QVERIFY(!CAnimateDialogMgr::NotifyHierarchyPort("Port 1"));
        op.SetHierarchyProgress(TRUE);
        QVERIFY(CAnimateDialogMgr::NotifyHierarchyPort("Port 3"));
        QCOMPARE(op.GetDialog().GetStatusText(), std::string("Restoring Port 3"));
        op.SetHierarchyProgress(FALSE);
        CAnimateDialogMgr::NotifyHierarchyPort("Port 4");
        QCOMPARE(op.GetDialog().GetStatusText(), std::string("Adding Port 4"));
        op.ClearHierarchyProgress();
        QVERIFY(CAnimateDialogMgr::GetHierarchyProgress() == nullptr);
    }

    // What a person sees while a restore runs.
    void screenshot()
    {
        CAnimateDialog dialog;
        dialog.SetAnimationId(209);
        dialog.SetCaption("Restoring Control Unit");
        QVERIFY(dialog.Create(false));
        QVERIFY(dialog.GetAnimateCtrl()->IsPlaying());
        QVERIFY(!zp::ui::testing::SaveScreenshot(&dialog, "animate-dialog").empty());
        dialog.DestroyWindow();
    }

    // The application asked to quit while a worker runs: the wait ends, the dialog is cancelled and the
    // request is posted again for the main loop. (Last: the request stays posted.)
    void quitDuringWorker()
    {
        CScriptedOperation op;
        BOOL bWorkerResult = TRUE;
        op.step = [&](int)
        {
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
            bWorkerResult = op.RunWorker(
                [](std::stop_token token)
                {
                    while (!token.stop_requested())
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                });
            return FALSE;
        };
        QCOMPARE(op.Run(209, "Report", 1, TRUE, TRUE), IDCANCEL);
        QCOMPARE(bWorkerResult, FALSE);
        QCOMPARE(op.nOnCancel, 1);
    }
};

ZP_QTEST_SUITE(CommonAnimateDialogTests, AnimateDialogTest)
#include "AnimateDialogTest.moc"
