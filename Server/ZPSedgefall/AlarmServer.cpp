#include "AlarmServer.h"

#include "AlarmRecords.h"
#include "AlarmStore.h"

#include "Server/SideServer/DatabasePath.h"
#include "Server/SideServer/PermissionCheck.h"
#include "Server/SideServer/Ping.h"

#include "Common/ZPDateTime.h"
#include "ObjectStore/Database.h"
#include "Remote/ConnectionPointFacet.h"

#include "SEDGEFALLLib.h"

#include <Ice/Ice.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zp::sedgefall
{
namespace
{
using zp::objectstore::Database;
using zp::server::CPermissionCheck;
using zp::server::PermissionOutcome;

constexpr std::int32_t kCheckAccessBit = 256;

// One AlarmManager: its sinks, its permission object and its notification flag.
struct CAlarmObject
{
    std::shared_ptr<CPermissionCheck> check;
    std::shared_ptr<zp::remote::CConnectionPointFacet> points;
    std::atomic<int> notify{0};

    bool Session(std::int32_t token) const
    {
        return check->CheckSession(token, zp::server::kGrantedOnlyPermissionRule) ==
               PermissionOutcome::Granted;
    }
    bool Access(std::int32_t token) const
    {
        return check->Check(token, kCheckAccessBit, zp::server::kGrantedOnlyPermissionRule) ==
               PermissionOutcome::Granted;
    }
    // Raising, updating and renaming are the central server's: its certificate or its service session.
    bool SiteCaller(std::int32_t token, const char* operation) const
    {
        return check->CheckSiteCaller(token, operation) == PermissionOutcome::Granted;
    }
    template <class Call> HRESULT Fire(Call&& call) noexcept
    {
        try
        {
            return points->Fire<A::IAlarmUpdatePrx>(std::forward<Call>(call));
        }
        catch (...)
        {
            return E_FAIL;
        }
    }
};

// A database handle on the alarm database, opened on first use and opened again when the file at the path
// was replaced (DBINIT while the server runs).
class CAlarmDatabase
{
public:
    explicit CAlarmDatabase(zp::server::CDatabasePath& path) : m_path(path) {}

    std::shared_ptr<Database> Get()
    {
        const std::string path = m_path.Get();
        std::lock_guard lock(m_mutex);
        struct stat st
        {
        };
        if (path.empty() || ::stat(path.c_str(), &st) != 0)
        {
            m_db.reset();
            return nullptr;
        }
        if (m_db && m_db->SameFile(st.st_dev, st.st_ino) && m_db->path() == path)
            return m_db;
        std::shared_ptr<Database> db;
        if (FAILED(Database::Open(path, zp::objectstore::OpenMode::Update, db)))
            db.reset();
        m_db = db;
        return m_db;
    }

private:
    zp::server::CDatabasePath& m_path;
    std::mutex m_mutex;
    std::shared_ptr<Database> m_db;
};
} // namespace

struct CAlarmServer::State : std::enable_shared_from_this<CAlarmServer::State>
{
    zp::server::CDatabasePath path{kAlarmDatabaseValue, zp::server::DatabasePathRule::ReadOnce};
    CAlarmDatabase jobDatabase{path};
    CAlarmDatabase sharedDatabase{path};

    // The live objects in order of creation.
    std::mutex liveMutex;
    std::vector<std::weak_ptr<CAlarmObject>> live;

    // Held around each change's database step and its append: the queue's order is the commit order.
    std::mutex orderMutex;

    // A raise waiting to be stored. The raises that come while the order lock is held are stored together
    // by the first of them to get it, in one transaction (one durable commit for all), and each caller is
    // answered once its record is committed.
    struct PendingRaise
    {
        const A::ALARMINFO& info;
        A::ALARMDISPLAYINFO display{};
        HRESULT hr = kAlarmDatabaseFailure;
        bool done = false; // guarded by raiseMutex
    };
    std::mutex raiseMutex;
    std::vector<PendingRaise*> raises; // in order of arrival

    std::mutex queueMutex;
    std::condition_variable queueSignal;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::once_flag started;
    std::thread worker;

    void Enqueue(std::function<void()> job)
    {
        std::call_once(started, [this] { worker = std::thread([this] { Work(); }); });
        {
            std::lock_guard lock(queueMutex);
            queue.push_back(std::move(job));
        }
        queueSignal.notify_one();
    }

    void Work()
    {
        for (;;)
        {
            std::function<void()> job;
            {
                std::unique_lock lock(queueMutex);
                queueSignal.wait(lock, [this] { return stopping || !queue.empty(); });
                if (stopping)
                    return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            try
            {
                job();
            }
            catch (...)
            {
                // Each job handles its own failures; one that escapes costs only its own notification.
            }
        }
    }

    void Stop()
    {
        {
            std::lock_guard lock(queueMutex);
            stopping = true;
        }
        queueSignal.notify_all();
        if (worker.joinable())
            worker.join();
    }

    // Every live object whose notifications are on, newest first; an object whose fire fails is switched
    // off. The list is a snapshot: objects made meanwhile are not in it, and none waits for this walk.
    void Broadcast(const std::function<HRESULT(CAlarmObject&)>& fire)
    {
        std::vector<std::shared_ptr<CAlarmObject>> objects;
        {
            std::lock_guard lock(liveMutex);
            objects.reserve(live.size());
            for (auto it = live.rbegin(); it != live.rend(); ++it)
                if (auto object = it->lock())
                    objects.push_back(std::move(object));
        }
        for (const auto& object : objects)
        {
            if (object->notify.load() == 0)
                continue;
            if (FAILED(fire(*object)))
                object->notify = 0;
        }
    }

    void Add(const std::shared_ptr<CAlarmObject>& object)
    {
        std::lock_guard lock(liveMutex);
        live.push_back(object);
    }
    void Remove(const CAlarmObject* object)
    {
        std::lock_guard lock(liveMutex);
        std::erase_if(live,
                      [&](const std::weak_ptr<CAlarmObject>& w)
                      {
                          auto p = w.lock();
                          return !p || p.get() == object;
                      });
    }

    // The notifications of the changes.
    void TellNewAlarm(const A::ALARMDISPLAYINFO& display)
    {
        Enqueue(
            [self = shared_from_this(), display]
            {
                self->Broadcast([&](CAlarmObject& o)
                                { return o.Fire([&](const auto& s) { return s->NewAlarm(display); }); });
            });
    }
    void TellUpdateAlarm(const A::ALARMDISPLAYINFO& display)
    {
        Enqueue(
            [self = shared_from_this(), display]
            {
                self->Broadcast([&](CAlarmObject& o)
                                { return o.Fire([&](const auto& s) { return s->UpdateAlarm(display); }); });
            });
    }
    void TellDeleteAlarm(const RemovedAlarm& removed)
    {
        Enqueue(
            [self = shared_from_this(), removed]
            {
                self->Broadcast(
                    [&](CAlarmObject& o) {
                        return o.Fire([&](const auto& s)
                                      { return s->DeleteAlarm(removed.id, removed.uid, removed.event); });
                    });
            });
    }
    void TellUpdateSource(std::int32_t uid, const std::string& name)
    {
        Enqueue(
            [self = shared_from_this(), uid, name]
            {
                self->Broadcast(
                    [&](CAlarmObject& o)
                    { return o.Fire([&](const auto& s) { return s->UpdateSource(uid, name); }); });
            });
    }
    // The active list to one object only; a failing sink switches it off and ends the list.
    void TellActiveAlarms(const std::shared_ptr<CAlarmObject>& target)
    {
        Enqueue(
            [self = shared_from_this(), target]
            {
                auto db = self->jobDatabase.Get();
                if (!db)
                    return;
                (void)ReadActiveAlarms(
                    *db,
                    [&](const A::ALARMDISPLAYINFO& display)
                    {
                        if (target->notify.load() == 0)
                            return false;
                        if (FAILED(target->Fire([&](const auto& s) { return s->ActiveAlarm(display); })))
                        {
                            target->notify = 0;
                            return false;
                        }
                        return true;
                    });
            });
    }

    // The changes themselves: the step and the append under the order lock.
    HRESULT NewAlarm(const A::ALARMINFO& info, int& id)
    {
        id = 0;
        PendingRaise mine{info};
        {
            std::lock_guard lock(raiseMutex);
            raises.push_back(&mine);
        }
        std::lock_guard order(orderMutex);
        std::vector<PendingRaise*> batch;
        {
            std::lock_guard lock(raiseMutex);
            // Not done: nobody took it while holding the order lock, so it is still waiting, with the
            // raises that came after it.
            if (!mine.done)
                batch.swap(raises);
        }
        if (!batch.empty())
            StoreRaises(batch);
        if (FAILED(mine.hr))
            return mine.hr;
        id = mine.display.ID;
        return S_OK;
    }
    // Under the order lock: the raises in one transaction, then their notifications in the order of their
    // ids. A failed transaction stores none of them and each caller gets the failure.
    void StoreRaises(const std::vector<PendingRaise*>& batch)
    {
        HRESULT hr = kAlarmDatabaseFailure;
        std::vector<A::ALARMDISPLAYINFO> displays;
        if (auto db = jobDatabase.Get())
        {
            std::vector<A::ALARMINFO> infos;
            infos.reserve(batch.size());
            for (const PendingRaise* raise : batch)
                infos.push_back(raise->info);
            hr = StoreNewAlarms(*db, infos, displays);
        }
        const bool stored = SUCCEEDED(hr) && displays.size() == batch.size();
        {
            // The answers first: the callers waiting for the order lock are told what was stored whatever
            // becomes of the notifications.
            std::lock_guard lock(raiseMutex);
            for (std::size_t i = 0; i < batch.size(); ++i)
            {
                batch[i]->hr = stored ? S_OK : (FAILED(hr) ? hr : kAlarmDatabaseFailure);
                if (stored)
                    batch[i]->display = displays[i];
                batch[i]->done = true;
            }
        }
        if (stored)
            for (const A::ALARMDISPLAYINFO& display : displays)
                TellNewAlarm(display);
    }
    HRESULT UpdateAlarm(int id, const A::ALARMINFO& info, bool allowDeEscalation)
    {
        std::lock_guard order(orderMutex);
        auto db = jobDatabase.Get();
        if (!db)
            return kAlarmDatabaseFailure;
        UpdateOutcome outcome;
        const HRESULT hr = StoreUpdateAlarm(*db, id, info, allowDeEscalation, outcome);
        if (outcome.changed)
            TellUpdateAlarm(*outcome.changed);
        else if (outcome.removed)
            TellDeleteAlarm(*outcome.removed);
        return hr;
    }
    HRESULT UpdateAck(int id, bool acknowledged)
    {
        std::lock_guard order(orderMutex);
        auto db = jobDatabase.Get();
        if (!db)
            return kAlarmDatabaseFailure;
        std::optional<RemovedAlarm> removed;
        const HRESULT hr = StoreUpdateAck(*db, id, acknowledged, removed);
        if (removed)
            TellDeleteAlarm(*removed);
        return hr;
    }
    HRESULT UpdateSource(int uid, const std::string& name)
    {
        std::lock_guard order(orderMutex);
        auto db = jobDatabase.Get();
        if (!db)
            return kAlarmDatabaseFailure;
        bool renamed = false;
        const HRESULT hr = StoreUpdateSource(*db, uid, name, renamed);
        if (renamed)
            TellUpdateSource(uid, name);
        return hr;
    }
    void SendActive(const std::shared_ptr<CAlarmObject>& target)
    {
        std::lock_guard order(orderMutex);
        TellActiveAlarms(target);
    }
};

namespace
{
using State = CAlarmServer::State;

class CAlarmManager final : public A::IAlarmManager
{
public:
    CAlarmManager(std::shared_ptr<State> server, std::shared_ptr<CAlarmObject> object)
        : m_server(std::move(server)), m_object(std::move(object))
    {
    }

    int NewAlarm(A::ALARMINFO info, int token, int& id, const Ice::Current&) override
    {
        return New(info, token, id);
    }
    int UpdateAlarm(int id, A::ALARMINFO info, int token, int allowDeEscalation, const Ice::Current&) override
    {
        return Update(id, info, token, allowDeEscalation);
    }
    int SendActiveAlarms(int token, const Ice::Current&) override
    {
        if (!m_object->Session(token))
            return kAlarmNoPermission;
        m_object->notify = 1;
        m_server->SendActive(m_object);
        return S_OK;
    }
    int UpdateSourceName(int uid, std::string name, int token, const Ice::Current&) override
    {
        if (!m_object->SiteCaller(token, "UpdateSourceName"))
            return kAlarmNoPermission;
        return m_server->UpdateSource(uid, CutSourceName(name));
    }
    int UpdateAckState(int id, int ackState, std::string, int token, const Ice::Current&) override
    {
        return Ack(id, ackState, token);
    }
    int UpdateSecurity(int token, const Ice::Current&) override
    {
        m_object->notify = token != 0 ? 1 : 0;
        return S_OK;
    }

    HRESULT New(const A::ALARMINFO& info, int token, int& id)
    {
        id = 0;
        if (!m_object->SiteCaller(token, "NewAlarm"))
            return kAlarmNoPermission;
        return m_server->NewAlarm(info, id);
    }
    HRESULT Update(int id, const A::ALARMINFO& info, int token, int allowDeEscalation)
    {
        if (!m_object->SiteCaller(token, "UpdateAlarm"))
            return kAlarmNoPermission;
        return Updated(id, info, allowDeEscalation);
    }
    // Acknowledging needs Clear Alarms, as the central server's acknowledgement asks.
    HRESULT Ack(int id, int ackState, int token)
    {
        if (!m_object->Access(token))
            return kAlarmNoPermission;
        return Acknowledged(id, ackState);
    }
    // The reconciliation's removals, after its own check.
    HRESULT Updated(int id, const A::ALARMINFO& info, int allowDeEscalation)
    {
        return m_server->UpdateAlarm(id, info, allowDeEscalation == 1);
    }
    HRESULT Acknowledged(int id, int ackState) { return m_server->UpdateAck(id, ackState == 1); }

private:
    std::shared_ptr<State> m_server;
    std::shared_ptr<CAlarmObject> m_object;
};

class CAlarmSync final : public A::IAlarmSync
{
public:
    CAlarmSync(std::shared_ptr<State> server, std::shared_ptr<CAlarmObject> object,
               std::shared_ptr<CAlarmManager> manager)
        : m_server(std::move(server)), m_object(std::move(object)), m_manager(std::move(manager))
    {
    }

    int CheckAlarms(int token, int uid, A::IdSeq ids, short numIds, A::IdSeq& checked, short& count,
                    const Ice::Current&) override
    {
        checked = ids;
        count = numIds;
        if (!m_object->Access(token))
            return kAlarmNoPermission;
        // A count larger than the array that came is bounded by it.
        const std::size_t n =
            std::min<std::size_t>(ids.size(), numIds > 0 ? static_cast<std::size_t>(numIds) : 0);
        const std::vector<std::int32_t> listed(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n));
        auto db = m_server->sharedDatabase.Get();
        if (!db)
            return kAlarmNoDatabase;
        std::vector<bool> found;
        Reconciliation removals;
        HRESULT hr = CollectCheckAlarms(*db, uid, listed, found, removals);
        if (FAILED(hr))
            return hr;
        for (std::size_t i = 0; i < n; ++i)
            if (!found[i])
            {
                checked[i] = 0;
                hr = kAlarmUnknownIds;
            }
        Apply(removals);
        return hr;
    }

    int CheckElements(int token, A::IdSeq uids, int numUIDs, const Ice::Current&) override
    {
        if (!m_object->Access(token))
            return kAlarmNoPermission;
        const std::size_t n =
            std::min<std::size_t>(uids.size(), numUIDs > 0 ? static_cast<std::size_t>(numUIDs) : 0);
        auto db = m_server->sharedDatabase.Get();
        if (!db)
            return kAlarmNoDatabase;
        Reconciliation removals;
        const HRESULT hr = CollectCheckElements(
            *db, std::vector<std::int32_t>(uids.begin(), uids.begin() + static_cast<std::ptrdiff_t>(n)),
            removals);
        if (FAILED(hr))
            return hr;
        Apply(removals);
        return S_OK;
    }

private:
    // Each removal through the object's own methods: a job and a notification of its own.
    void Apply(const Reconciliation& removals)
    {
        const double now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
        for (const RemovedAlarm& r : removals.clear)
            (void)m_manager->Updated(r.id, A::ALARMINFO{r.uid, A::ALARMS_CLEARED, "", r.event, now, 0}, 0);
        for (const std::int32_t id : removals.acknowledge)
            (void)m_manager->Acknowledged(id, 1);
    }

    std::shared_ptr<State> m_server;
    std::shared_ptr<CAlarmObject> m_object;
    std::shared_ptr<CAlarmManager> m_manager;
};

class CAlarmPing final : public A::IZephrinPingAS
{
public:
    explicit CAlarmPing(std::shared_ptr<CAlarmObject> object) : m_object(std::move(object)) {}
    int Ping(const Ice::Current&) override
    {
        return zp::server::SidePing([this]
                                    { (void)m_object->Fire([](const auto& s) { return s->Ping(); }); });
    }

private:
    std::shared_ptr<CAlarmObject> m_object;
};
} // namespace

CAlarmServer::CAlarmServer() : m_state(std::make_shared<State>()) {}

CAlarmServer::~CAlarmServer()
{
    Stop();
}

void CAlarmServer::Stop()
{
    m_state->Stop();
}

zp::remote::ObjectMaker CAlarmServer::AlarmManagerMaker()
{
    return [state = m_state](zp::remote::CObjectFacets& made)
    {
        auto object = std::make_shared<CAlarmObject>();
        object->check = std::make_shared<CPermissionCheck>();
        object->points = std::make_shared<zp::remote::CConnectionPointFacet>();
        object->points->AddPoint<A::IAlarmUpdatePrx>();
        object->points->AddTo(made);
        auto manager = std::make_shared<CAlarmManager>(state, object);
        made.facets["IAlarmManager"] = manager;
        made.facets["IAlarmSync"] = std::make_shared<CAlarmSync>(state, object, manager);
        made.facets["IZephrinPingAS"] = std::make_shared<CAlarmPing>(object);
        state->Add(object);
        made.destroyed = [state, raw = object.get()] { state->Remove(raw); };
        return S_OK;
    };
}
} // namespace zp::sedgefall
