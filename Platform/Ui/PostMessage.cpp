// A posted message is a Qt event for one dispatcher object, made at the first post and moved to the GUI
// thread; the event holds its window by QPointer, so a window destroyed before delivery loses its messages.
#include "Ui/PostMessage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

namespace zp::ui
{
namespace
{
const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CMessageEvent final : public QEvent
{
public:
    CMessageEvent(QObject* target, UINT nMsg, WPARAM wParam, LPARAM lParam)
        : QEvent(kMessageEvent), m_target(target), m_nMsg(nMsg), m_wParam(wParam), m_lParam(lParam)
    {
    }
    QPointer<QObject> m_target; // null once the window is gone: the message is dropped
    UINT m_nMsg;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

// Lives on the GUI thread and hands each posted message to its window there.
class CMessageDispatcher final : public QObject
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() != kMessageEvent)
            return QObject::event(event);
        auto* message = static_cast<CMessageEvent*>(event);
        if (auto* target = dynamic_cast<CMessageTarget*>(message->m_target.data()))
            target->OnMessage(message->m_nMsg, message->m_wParam, message->m_lParam);
        return true;
    }
};

CMessageDispatcher* Dispatcher()
{
    static CMessageDispatcher* dispatcher = []
    {
        auto* d = new CMessageDispatcher;
        d->moveToThread(QCoreApplication::instance()->thread());
        return d;
    }();
    return dispatcher;
}
} // namespace

BOOL PostMessage(QObject* target, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    if (target == nullptr || QCoreApplication::instance() == nullptr)
        return FALSE;
    // postEvent is safe from any thread; the target must be alive when it is posted to, as a window is.
    QCoreApplication::postEvent(Dispatcher(), new CMessageEvent(target, nMsg, wParam, lParam));
    return TRUE;
}

LPARAM SendMessage(QObject* target, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    auto* handler = dynamic_cast<CMessageTarget*>(target);
    return handler != nullptr ? handler->OnMessage(nMsg, wParam, lParam) : 0;
}

BOOL CPostTarget::Post(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard guard(m_lock);
    return PostMessage(m_pTarget, nMsg, wParam, lParam);
}

void CPostTarget::Detach()
{
    std::lock_guard guard(m_lock);
    m_pTarget = nullptr;
}
} // namespace zp::ui
