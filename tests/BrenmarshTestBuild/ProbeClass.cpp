// The probe object: its facets answer whether the main thread was waiting when they ran.
#include "ProbeClass.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/ServerLogin.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Remote/Modal.h"

#include "FilterProbe.h"
#include "SEDGEFALLLib.h"

#include <Ice/Ice.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace P = Zephrin::FilterProbe;

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;

// What the facets of one probe object share. The server's threads keep it alive as long as they run.
struct ProbeState
{
    // Set and cleared by WaitOnAlarmServer and read by the facets and the detached thread without
    // the mutex, hence atomic.
    std::atomic<bool> waiting{false};

    // Guards the own* results, hold and holdResult. It does not cover labels.
    std::mutex mutex;
    // Signalled when hold changes. The own* results are not signalled, so a client has to poll
    // OwnThreadCalls for them.
    std::condition_variable changed;
    // The server thread's calls.
    bool ownDone = false;
    HRESULT ownDuring = E_PENDING;
    bool ownDuringWhileWaiting = false;
    HRESULT ownAfter = E_PENDING;
    // The held label transaction.
    enum class Hold
    {
        // The usual path is None, Begun (label written, transaction open), Commit (asked for),
        // Done (holdResult valid). A database that cannot be opened goes from None straight to
        // Done, and an expired hold from Begun to Done.
        None,
        Begun,
        Commit,
        Done
    } hold = Hold::None;
    HRESULT holdResult = E_PENDING;

    std::unique_ptr<LabelCollection> labels; // main thread
};

// Tests the condition before the clock, so one that already holds returns without sleeping, and
// one that comes true during the last sleep still counts. The limit can be overrun by about one 5
// ms sleep.
template <class Condition> bool PollUntil(Condition condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Both operations have the same body, so a difference the client sees between them arises before
// the call gets here.
class CWendleData final : public P::IWendleData
{
public:
    explicit CWendleData(std::shared_ptr<ProbeState> s) : m_s(std::move(s)) {}
    bool MVReadTrace(const Ice::Current&) override { return m_s->waiting; }
    bool MVConnect(const Ice::Current&) override { return m_s->waiting; }

private:
    std::shared_ptr<ProbeState> m_s;
};

class CQNBManagement final : public P::IQNBManagement
{
public:
    explicit CQNBManagement(std::shared_ptr<ProbeState> s) : m_s(std::move(s)) {}
    bool IsInitialized(const Ice::Current&) override { return m_s->waiting; }
    bool AddQNB(const Ice::Current&) override { return m_s->waiting; }

private:
    std::shared_ptr<ProbeState> m_s;
};

class CQNBBackupCfg final : public P::IQNBBackupCfg
{
public:
    explicit CQNBBackupCfg(std::shared_ptr<ProbeState> s) : m_s(std::move(s)) {}
    bool Backup(const Ice::Current&) override { return m_s->waiting; }

private:
    std::shared_ptr<ProbeState> m_s;
};

class CProcessEvent final : public P::IProcessEvent
{
public:
    explicit CProcessEvent(std::shared_ptr<ProbeState> s) : m_s(std::move(s)) {}
    bool ProcessEvent(const Ice::Current&) override { return m_s->waiting; }

private:
    std::shared_ptr<ProbeState> m_s;
};

class CFilterProbe final : public P::IFilterProbe
{
public:
    explicit CFilterProbe(std::shared_ptr<ProbeState> s) : m_s(std::move(s)) {}

    // Blocks in NewAlarm until the alarm server answers and returns that call's HRESULT. If the
    // alarm manager's interface cannot be had, it returns before the flag is raised or a thread
    // started.
    int WaitOnAlarmServer(bool ownThread, const Ice::Current& current) override
    {
        std::shared_ptr<Ice::ObjectPrx> itf;
        if (const HRESULT hr = get_interface(SLOT_ALARM_MANAGER, itf); FAILED(hr))
            return hr;
        if (ownThread)
        {
            {
                // Reset before the thread starts, so that a client polling OwnThreadCalls does not
                // take an earlier run's results for this one's.
                std::lock_guard lock(m_s->mutex);
                m_s->ownDone = false;
                m_s->ownDuring = m_s->ownAfter = E_PENDING;
            }
            // A proxy to this same object, so that the thread's call is dispatched by Ice instead
            // of being a plain C++ call on the facet.
            auto self = Ice::uncheckedCast<P::IProcessEventPrx>(
                current.adapter->createProxy(current.id)->ice_facet("IProcessEvent"));
            // The thread is detached and may outlive this call, so it captures the shared state
            // and the proxy by value and not this.
            std::thread(
                [s = m_s, self]
                {
                    auto call = [&]
                    {
                        // Turns the call into an HRESULT: S_OK means that ProcessEvent ran. Its
                        // bool answer is dropped.
                        return zp::remote::Modal(
                            [&]
                            {
                                self->ProcessEvent();
                                return S_OK;
                            });
                    };
                    // The thread starts before the flag is raised further down, so it first waits
                    // for it. If that takes longer than 10 s, no first call is made and E_FAIL is
                    // recorded.
                    const bool began = PollUntil([&] { return s->waiting.load(); }, 10s);
                    const HRESULT during = began ? call() : E_FAIL;
                    // Read after the call has returned: true shows that the answer came back
                    // during the wait and not at its end.
                    const bool whileWaiting = s->waiting;
                    PollUntil([&] { return !s->waiting.load(); }, 30s);
                    const HRESULT after = call();
                    // Locked after both calls, so the mutex is not held across a remote call, and
                    // the results appear together with ownDone.
                    std::lock_guard lock(s->mutex);
                    s->ownDuring = during;
                    s->ownDuringWhileWaiting = whileWaiting;
                    s->ownAfter = after;
                    s->ownDone = true;
                })
                .detach();
        }
        auto alarms = Ice::uncheckedCast<Zephrin::Sedgefall::IAlarmManagerPrx>(itf);
        int id = 0;
        // Raised before the call and lowered after Modal returns, whether NewAlarm succeeded or
        // failed, so the flag spans the whole wait.
        m_s->waiting = true;
        const HRESULT hr = zp::remote::Modal(
            [&] {
                return alarms->NewAlarm({7, 2, "probe", 1, 0.0, 0}, static_cast<int>(get_server_token()), id);
            });
        m_s->waiting = false;
        return hr;
    }

    bool Waiting(const Ice::Current&) override { return m_s->waiting; }

    void OwnThreadCalls(bool& done, int& during, bool& duringWhileWaiting, int& after,
                        const Ice::Current&) override
    {
        std::lock_guard lock(m_s->mutex);
        done = m_s->ownDone;
        during = m_s->ownDuring;
        duringWhileWaiting = m_s->ownDuringWhileWaiting;
        after = m_s->ownAfter;
    }

    void InsertLabel(int uid, std::string label, const Ice::Current&) override
    {
        Labels().insert_element(uid, label);
    }

    std::string GetLabel(int uid, const Ice::Current&) override { return Labels().get_element(uid); }

    // True means that another thread now holds an open update transaction with the label written
    // but not committed. CommitHeldLabel lets it finish.
    bool HoldLabel(int uid, std::string label, const Ice::Current&) override
    {
        std::string name;
        if (read_server_text(kDatabaseValue, name) != 0)
            return false;
        {
            std::lock_guard lock(m_s->mutex);
            if (m_s->hold == ProbeState::Hold::Begun)
                return false;
            // Clears the Done of an earlier hold, which would otherwise end the wait below at once
            // and make this answer false.
            m_s->hold = ProbeState::Hold::None;
        }
        std::thread(
            [s = m_s, name, uid, label]
            {
                DatabasePtr db;
                HRESULT hr = open_database(name, false, db);
                if (SUCCEEDED(hr))
                {
                    hr = ZP_UPDATE_TRANSACTION(
                        *db, "held_label",
                        [&](Transaction& tx)
                        {
                            auto* labels = tx.Get(tx.RootRef<LabelDictionary>("elementLabels"));
                            if (!labels)
                                tx.Abort();
                            // Removing first leaves the uid with the new label alone.
                            labels->RemoveAll(uid);
                            labels->Insert(uid, os_CString(label));
                            // Taken after the write, so Begun means the label is in place. The
                            // wait releases the mutex, which lets CommitHeldLabel in, and
                            // returning from this lambda ends the hold.
                            std::unique_lock lock(s->mutex);
                            s->hold = ProbeState::Hold::Begun;
                            s->changed.notify_all();
                            // Bounded: a test that never commits does not keep the writer for ever.
                            s->changed.wait_for(lock, 30s,
                                                [&] { return s->hold == ProbeState::Hold::Commit; });
                        });
                    // Closed before Done is published, so a caller that sees Done knows this
                    // thread has finished with the database.
                    close_database(db);
                }
                std::lock_guard lock(s->mutex);
                s->holdResult = hr;
                s->hold = ProbeState::Hold::Done;
                s->changed.notify_all();
            })
            .detach();
        std::unique_lock lock(m_s->mutex);
        // Ends on Begun or on Done after a failure. Done, or still None after 10 s, gives false.
        m_s->changed.wait_for(lock, 10s, [&] { return m_s->hold != ProbeState::Hold::None; });
        return m_s->hold == ProbeState::Hold::Begun;
    }

    int CommitHeldLabel(const Ice::Current&) override
    {
        std::unique_lock lock(m_s->mutex);
        // Also the answer once the 30 s hold has run out, since hold is then Done.
        if (m_s->hold != ProbeState::Hold::Begun)
            return E_UNEXPECTED;
        m_s->hold = ProbeState::Hold::Commit;
        m_s->changed.notify_all();
        // A timeout gives E_PENDING but does not cancel the commit, which may still complete
        // afterwards.
        m_s->changed.wait_for(lock, 10s, [&] { return m_s->hold == ProbeState::Hold::Done; });
        return m_s->hold == ProbeState::Hold::Done ? m_s->holdResult : E_PENDING;
    }

private:
    LabelCollection& Labels()
    {
        // Created on first use, so a probe used just for the filter tests makes no label
        // collection.
        if (!m_s->labels)
            m_s->labels = std::make_unique<LabelCollection>(false);
        return *m_s->labels;
    }

    std::shared_ptr<ProbeState> m_s;
};

HRESULT MakeProbe(zp::remote::CObjectFacets& made)
{
    // One state for the five facets of an object, so a wait begun through IFilterProbe shows in
    // the others' answers. A second probe gets its own state. The keys are the facet names that
    // clients pass to ice_facet.
    auto state = std::make_shared<ProbeState>();
    made.facets["IFilterProbe"] = std::make_shared<CFilterProbe>(state);
    made.facets["IWendleData"] = std::make_shared<CWendleData>(state);
    made.facets["IQNBManagement"] = std::make_shared<CQNBManagement>(state);
    made.facets["IQNBBackupCfg"] = std::make_shared<CQNBBackupCfg>(state);
    made.facets["IProcessEvent"] = std::make_shared<CProcessEvent>(state);
    return S_OK;
}
} // namespace

BrenmarshClass filter_probe_class()
{
    BrenmarshClass probe;
    probe.registration.clsid = CLSID_FilterProbe;
    probe.registration.description = "FilterProbe Class";
    probe.registration.progId = "FilterProbe.FilterProbe.1";
    probe.registration.versionIndependentProgId = "FilterProbe.FilterProbe";
    probe.maker = MakeProbe;
    return probe;
}
} // namespace zp::server::test
