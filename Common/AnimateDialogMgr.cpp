// The worker's done signal is shared with it rather than kept on RunWorker's frame: after a cancel the
// worker may finish long after the wait returned. The hierarchy registration is one pointer, GUI thread only.
#include "Common/AnimateDialogMgr.h"

#include "Common/PumpWaitingMessages.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>

namespace
{
CAnimateDialogMgr* g_pHierarchyProgress = nullptr;

// The completion signal between a worker and the waiting GUI thread.
struct WorkerDone
{
    std::mutex mutex;
    std::condition_variable cv;
    bool bDone = false;
};
} // namespace

CAnimateDialogMgr::CAnimateDialogMgr(QWidget* parent) : m_dlg(parent) {}

CAnimateDialogMgr::~CAnimateDialogMgr()
{
    if (g_pHierarchyProgress == this)
        g_pHierarchyProgress = nullptr;
    StopWorker();
}

int CAnimateDialogMgr::Run(UINT nAnimationId, const std::string& caption, UINT nSeconds, BOOL bShowCancel,
                           BOOL bOneShot)
{
    m_dlg.m_bShowCancel = bShowCancel;
    m_dlg.m_bOneShot = bOneShot;
    m_dlg.m_bCloseWhenDone = TRUE;
    m_dlg.SetAnimationId(nAnimationId);
    m_dlg.SetCaption(caption);
    m_dlg.SetManager(this);
    if (nSeconds > 0)
        m_dlg.EnableTimer(nSeconds);
    return m_dlg.DoModal();
}

void CAnimateDialogMgr::SetStatusText(const std::string& text)
{
    m_dlg.SetStatusText(text);
    if (m_pMirror != nullptr && m_pMirror->isVisible())
        m_pMirror->SetStatusText(text);
}

void CAnimateDialogMgr::EndDialog(int nResult)
{
    m_dlg.m_bCloseWhenDone = FALSE;
    m_dlg.EndDialog(nResult);
}

void CAnimateDialogMgr::CallCancelHandler()
{
    if (m_cancelHandler)
        m_cancelHandler();
}

void CAnimateDialogMgr::SetHierarchyProgress(BOOL bRestoring)
{
    m_bRestoring = bRestoring;
    g_pHierarchyProgress = this;
}

void CAnimateDialogMgr::ClearHierarchyProgress()
{
    if (g_pHierarchyProgress == this)
        g_pHierarchyProgress = nullptr;
}

CAnimateDialogMgr* CAnimateDialogMgr::GetHierarchyProgress()
{
    return g_pHierarchyProgress;
}

BOOL CAnimateDialogMgr::NotifyHierarchyPort(const std::string& portLabel)
{
    CAnimateDialogMgr* manager = g_pHierarchyProgress;
    if (manager == nullptr)
        return FALSE;
    manager->SetStatusText((manager->m_bRestoring ? "Restoring " : "Adding ") + portLabel);
    return TRUE;
}

BOOL CAnimateDialogMgr::NotifyHierarchyElement(const std::string& label)
{
    return NotifyHierarchyPort(label);
}

void CAnimateDialogMgr::StopWorker()
{
    if (m_worker.joinable())
    {
        m_worker.request_stop();
        m_worker.join();
    }
}

BOOL CAnimateDialogMgr::RunWorker(std::function<void(std::stop_token)> work)
{
    StopWorker();
    auto done = std::make_shared<WorkerDone>();
    m_worker = std::jthread(
        [done, work = std::move(work)](std::stop_token token)
        {
            work(token);
            {
                std::lock_guard lock(done->mutex);
                done->bDone = true;
            }
            done->cv.notify_all();
        });
    for (;;)
    {
        {
            std::unique_lock lock(done->mutex);
            if (done->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return done->bDone; }))
                return TRUE;
        }
        const BOOL bKeepWaiting = PumpWaitingMessages();
        // Cancel pressed during the wait, or the application is ending: stop waiting, so that the dialog's
        // loop can end even when the worker never finishes.
        if (m_dlg.WasCancelled() || m_dlg.IsEnding() || !bKeepWaiting)
        {
            if (!m_dlg.WasCancelled() && !m_dlg.IsEnding())
                m_dlg.OnCancel();
            m_worker.request_stop();
            return FALSE;
        }
    }
}
