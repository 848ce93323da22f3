// PumpWaitingMessages: waiting events are dispatched, and a quit request stops the waiter but still ends
// the main loop.
#include "Common/PumpWaitingMessages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <initializer_list>
#include <memory>

namespace
{
class CCountingReceiver : public QObject
{
public:
    int m_nEvents = 0;
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++m_nEvents;
        return true;
    }
};

// Without an application there is nothing to pump. Inside the main loop, as a waiting command calls it:
// waiting events are delivered and the result is TRUE; a quit request among them (posted, or sent by
// quit() from a handler) gives FALSE and is left for the main loop, which then ends with 0.
TEST(PumpWaitingMessagesTest, DispatchesAndHandsBackQuit)
{
    EXPECT_EQ(TRUE, PumpWaitingMessages());

    int argc = 1;
    char name[] = "CommonQtTests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    for (const bool byQuitCall : {false, true})
    {
        SCOPED_TRACE(byQuitCall ? "quit() from a handler" : "posted quit event");
        CCountingReceiver receiver;
        BOOL first = -1, second = -1;
        int countAfterFirst = -1, countAfterSecond = -1;
        QTimer::singleShot(0, &app,
                           [&]
                           {
                               QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
                               QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
                               first = PumpWaitingMessages();
                               countAfterFirst = receiver.m_nEvents;

                               QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
                               if (byQuitCall)
                                   QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
                               else
                                   QCoreApplication::postEvent(&app, new QEvent(QEvent::Quit));
                               second = PumpWaitingMessages();
                               countAfterSecond = receiver.m_nEvents;
                           });
        // The timer only bounds the test should the quit request be lost.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &app, [] { QCoreApplication::exit(1); });
        guard.start(10000);
        EXPECT_EQ(0, app.exec());
        EXPECT_EQ(TRUE, first);
        EXPECT_EQ(2, countAfterFirst);
        EXPECT_EQ(FALSE, second);
        EXPECT_EQ(3, countAfterSecond);
    }
}
} // namespace
