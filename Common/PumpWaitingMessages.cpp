#include "Common/PumpWaitingMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>

namespace
{
// Holds back the application's quit request while the waiting events are dispatched, so that a nested
// dispatch does not end the main loop behind the waiting command's back.
class CQuitCatcher : public QObject
{
public:
    bool m_bQuitSeen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        {
            m_bQuitSeen = true;
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

BOOL PumpWaitingMessages()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return TRUE;
    CQuitCatcher catcher;
    app->installEventFilter(&catcher);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    app->removeEventFilter(&catcher);
    if (!catcher.m_bQuitSeen)
        return TRUE;
    QCoreApplication::postEvent(app, new QEvent(QEvent::Quit));
    return FALSE;
}
