// The alarm server's run time: the AlarmManager objects, the live-object list their notifications walk, the
// job queue and its one worker thread, and the two database handles (the objects' shared one and the job
// one) on the alarm database.
//
// Every alarm change runs its database step in the calling thread and queues the clients' notification for
// the worker. The step and the append happen under one lock, so the queue holds the notifications in the
// order their changes were committed. The worker takes a snapshot of the live objects (with a reference on
// each) and calls their sinks newest object first, without holding a lock: a slow client delays only the
// notifications of the queue, by at most the sink time-out per call, never a caller or the creation of an
// object. An object whose sinks answer a failure is switched off until its client calls UpdateSecurity with a
// token or SendActiveAlarms.
#pragma once

#include "Com/HResult.h"
#include "Remote/ServerObjects.h"

#include <memory>

namespace zp::sedgefall
{
class CAlarmServer
{
public:
    CAlarmServer();
    ~CAlarmServer(); // stops the worker (after the job it runs) and joins it
    CAlarmServer(const CAlarmServer&) = delete;
    CAlarmServer& operator=(const CAlarmServer&) = delete;

    // The class object's maker of AlarmManager.
    zp::remote::ObjectMaker AlarmManagerMaker();

    // Ends the worker: the job it runs is finished, the thread joined.
    void Stop();

    struct State;

private:
    std::shared_ptr<State> m_state;
};
} // namespace zp::sedgefall
