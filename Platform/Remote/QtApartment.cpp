// Queued invocations and nested event loops.
#include "Remote/QtApartment.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <type_traits>
#include <utility>

namespace zp::remote
{
CQtApartment::CQtApartment() : m_target(std::make_unique<QObject>()) {}

CQtApartment::~CQtApartment() = default;

void CQtApartment::Post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_target.get(), std::move(work), Qt::QueuedConnection);
}

void CQtApartment::Wake()
{
    QMetaObject::invokeMethod(
        m_target.get(), [this] { QuitFinishedLoops(); }, Qt::QueuedConnection);
}

void CQtApartment::Complete(ModalWait& wait)
{
    std::lock_guard lock(m_completing);
    wait.done.store(true, std::memory_order_release);
    Wake();
}

void CQtApartment::QuitFinishedLoops()
{
    // An outer loop told to quit while an inner one runs returns as soon as the inner one has.
    for (auto& pending : m_pending)
        if (pending.wait->done.load(std::memory_order_acquire))
            pending.loop->quit();
}

void CQtApartment::PumpUntil(ModalWait& wait)
{
    QEventLoop loop;
    m_pending.push_back(Pending{&wait, &loop});
    if (!wait.done.load(std::memory_order_acquire))
        loop.exec(QEventLoop::ExcludeUserInputEvents); // input would start new work inside the call
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        if (it->loop == &loop)
        {
            m_pending.erase(it);
            break;
        }
    // An application told to exit (a window's close, SIGTERM) ends every event loop of this thread, this
    // one included, and starts none until its main loop has returned; the call is still out and writes into
    // its caller's frame when it ends, so the wait goes on without a loop of its own until then.
    while (!wait.done.load(std::memory_order_acquire))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    // The completing thread may still be posting the wake-up (see Complete): it lets go before this returns.
    std::lock_guard lock(m_completing);
}

void CQtApartment::PumpFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace zp::remote
