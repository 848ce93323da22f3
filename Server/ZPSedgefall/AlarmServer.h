// The alarm server's run time: the AlarmManager objects, the live-object list their notifications walk, the
// notification queue and worker of each object's client (CAlarmClientQueue), and the two database handles
// (the objects' shared one and the job one) on the alarm database.
//
// Raises, updates and acknowledgements that come together are stored in one transaction, in the order they
// came, by the first of their callers to get the order lock; each caller is answered once its change is
// committed. Under the same lock every change's notification is appended to the queue of each object whose
// client is switched on, newest object first, so that every queue holds the changes in commit order. Each
// client's worker calls its sinks without holding a lock: a client that stops answering delays only its own
// queue, never another client, a caller or the creation of an object. A client whose sinks fail or whose
// queue overflows is switched off and told so by its next call (kAlarmSwitchedOff), until it calls
// SendActiveAlarms (or UpdateSecurity with a token).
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
