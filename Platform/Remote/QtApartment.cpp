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
