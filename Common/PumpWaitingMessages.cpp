/*
 * Dispatches waiting events from inside a running command and drives the idle handler. One handler
 * and one dispatcher connection are shared by the whole program; both the aboutToBlock signal and
 * PumpWaitingMessages lead to RunIdleProcessing, where a flag stops a nested pass.
 */
#include "Common/PumpWaitingMessages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>

#include <utility>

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

IdleHandler& InstalledIdleHandler()
{
    static IdleHandler handler;
    return handler;
}

QMetaObject::Connection& IdleConnection()
{
    static QMetaObject::Connection connection;
    return connection;
}

bool g_bIdleRunning = false;
} // namespace

void SetIdleHandler(IdleHandler handler)
{
    InstalledIdleHandler() = std::move(handler);
    // The old connection goes first, so replacing a handler never leaves two connections that
    // would each start a pass.
    QObject::disconnect(IdleConnection());
    IdleConnection() = {};
    QCoreApplication* app = QCoreApplication::instance();
    if (!InstalledIdleHandler() || app == nullptr)
        return;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
        IdleConnection() = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, app,
                                            [] { RunIdleProcessing(); });
}

void RunIdleProcessing()
{
    if (g_bIdleRunning || !InstalledIdleHandler())
        return;
    // The destructor clears the flag even when the handler throws; otherwise no idle pass could
    // start again.
    struct Running
    {
        Running() { g_bIdleRunning = true; }
        ~Running() { g_bIdleRunning = false; }
    } running;
    // A copy: the handler may install another while it runs.
    const IdleHandler handler = InstalledIdleHandler();
    // The count restarts at 0 for each pass. A handler that answers TRUE for 0 and 1 and FALSE for
    // 2 is called three times.
    for (LONG nCount = 0; handler(nCount); ++nCount)
    {
    }
}

BOOL PumpWaitingMessages()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return TRUE;
    CQuitCatcher catcher;
    app->installEventFilter(&catcher);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    app->removeEventFilter(&catcher);
    if (catcher.m_bQuitSeen)
    {
        // Posted only after the filter is removed and processEvents has returned, so the catcher
        // cannot swallow it again. Qt's event queue owns and deletes the new event.
        QCoreApplication::postEvent(app, new QEvent(QEvent::Quit));
        return FALSE;
    }
    RunIdleProcessing();
    return TRUE;
}
