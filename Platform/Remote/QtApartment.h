// The apartment of a Qt program: the GUI thread. Incoming calls (sinks) are posted to it as queued events;
// an outgoing call waits in a nested event loop, during which posted calls, paint events and timers run, but
// no user input (keys, mouse): that waits until the call has ended.
#pragma once

#include "Remote/Apartment.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;
class QEventLoop;

namespace zp::remote
{
class CQtApartment final : public CApartment
{
public:
    // On the GUI thread, after the QCoreApplication exists.
    CQtApartment();
    ~CQtApartment() override;

    void Post(std::function<void()> work) override;
    void Wake() override;
    void Complete(ModalWait& wait) override;
    void PumpFor(std::chrono::milliseconds duration) override;

protected:
    void PumpUntil(ModalWait& wait) override;

private:
    struct Pending
    {
        ModalWait* wait;
        QEventLoop* loop;
    };
    void QuitFinishedLoops();

    std::unique_ptr<QObject> m_target; // lives on the GUI thread; posted work runs in its context
    std::vector<Pending> m_pending;    // GUI thread only
    std::mutex m_completing;           // held by a thread that completes a wait, until it is done with us
};
} // namespace zp::remote
