// The base of every long client operation shown behind a waiting dialog. A subclass implements Execute
// (one step; TRUE = keep ticking, FALSE = finished) and starts the dialog with Run; an operation that
// finishes calls EndDialog with its own code, which Run returns. A local object of the command that needs
// it; GUI thread only.
//
// Work on a worker thread goes through RunWorker from Execute: the dialog keeps painting and animating,
// and Cancel (where shown) ends the wait even when the worker never finishes: the worker is asked to stop
// through its stop token and is joined when the manager goes or the next worker starts, so it must watch
// the token.
#pragma once

#include "Com/Types.h"
#include "Common/AnimateDialog.h"

#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

class CAnimateDialogMgr
{
public:
    explicit CAnimateDialogMgr(QWidget* parent = nullptr);
    virtual ~CAnimateDialogMgr();
    CAnimateDialogMgr(const CAnimateDialogMgr&) = delete;
    CAnimateDialogMgr& operator=(const CAnimateDialogMgr&) = delete;

    // One step of the operation; the base has nothing to do and keeps ticking.
    virtual BOOL Execute() { return TRUE; }
    // Called after the dialog was cancelled.
    virtual void OnCancel() {}

    // Runs the dialog modally: Cancel shown or not, the animation, the caption; a tick every nSeconds
    // when nSeconds > 0 (with 0 the dialog waits for Cancel); bOneShot kills the timer at its first tick.
    // Returns the dialog's end code.
    int Run(UINT nAnimationId, const std::string& caption, UINT nSeconds, BOOL bShowCancel, BOOL bOneShot);

    // The status line, and the mirror dialog's while it is open.
    void SetStatusText(const std::string& text);
    // The operation is done: the tick does not cancel, and Run returns nResult.
    void EndDialog(int nResult);
    void SetCancelHandler(std::function<void()> handler) { m_cancelHandler = std::move(handler); }
    void CallCancelHandler();
    void SetMirrorDialog(CAnimateDialog* mirror) { m_pMirror = mirror; }
    std::string GetTitle() const { return m_dlg.GetCaption(); }

    // While registered, the device tree writes "Restoring %1" (bRestoring) or "Adding %s", filled with a
    // port's label, into this dialog's status line for each notification about a port.
    void SetHierarchyProgress(BOOL bRestoring);
    void ClearHierarchyProgress();
    // Called by the device tree for each notification about a port; FALSE when no dialog is registered.
    static BOOL NotifyHierarchyPort(const std::string& portLabel);
    // Called by the device tree for every element it adds that is no port: the same status line with the
    // element's label; FALSE when no dialog is registered.
    static BOOL NotifyHierarchyElement(const std::string& label);
    static CAnimateDialogMgr* GetHierarchyProgress();
    BOOL IsRestoring() const { return m_bRestoring; }

    // The last control unit and card the device tree added while this operation was registered (0: none
    // yet); the add and restore operations read them.
    long m_lAddedQnbUID = 0;
    long m_lAddedJbnUID = 0;

    // Runs work on a worker thread and waits for it in steps of 200 ms, dispatching the GUI thread's events
    // after each step. TRUE when the worker finished; FALSE when the dialog was cancelled meanwhile or the
    // application is quitting (the dialog is then cancelled): the worker's stop token is set.
    BOOL RunWorker(std::function<void(std::stop_token)> work);

    CAnimateDialog& GetDialog() { return m_dlg; }

protected:
    // Asks a running worker to stop and joins it. A subclass whose worker touches the subclass's own
    // members calls this in its destructor, before those members go.
    void StopWorker();

    CAnimateDialog m_dlg;

private:
    std::function<void()> m_cancelHandler;
    CAnimateDialog* m_pMirror = nullptr;
    BOOL m_bRestoring = FALSE;
    std::jthread m_worker;
};
