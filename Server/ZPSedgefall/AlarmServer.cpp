#include "AlarmServer.h"

#include "AlarmClientQueue.h"
#include "AlarmRecords.h"
#include "AlarmStore.h"

#include "Server/SideServer/DatabasePath.h"
#include "Server/SideServer/PermissionCheck.h"
#include "Server/SideServer/Ping.h"

#include "Common/ZPDateTime.h"
#include "Interfaces/Slice/CallKey.h"
#include "ObjectStore/Database.h"
#include "Remote/ConnectionPointFacet.h"
#include "Remote/LinkLossNotice.h"

#include "SEDGEFALLLib.h"

#include <Ice/Current.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

namespace zp::sedgefall
{
namespace
{
using zp::objectstore::Database;
using zp::server::CPermissionCheck;
using zp::server::PermissionOutcome;

constexpr std::int32_t kCheckAccessBit = 256;

// One AlarmManager: its sinks, its permission object and its client's notification queue.
struct CAlarmObject
{
    std::shared_ptr<CPermissionCheck> check;
    std::shared_ptr<zp::remote::CConnectionPointFacet> points;
    CAlarmClientQueue queue;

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
        return FireOn(*points, std::forward<Call>(call));
    }
    template <class Call>
    static HRESULT FireOn(zp::remote::CConnectionPointFacet& points, Call&& call) noexcept
    {
        try
        {
            return points.Fire<A::IAlarmUpdatePrx>(std::forward<Call>(call));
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

    // A raise, update or acknowledgement waiting to be stored. The changes that come while the order lock is
    // held are stored together by the first of them to get it, in one transaction (one durable commit for
    // all) in the order they came, and each caller is answered once its change is committed.
    struct PendingChange
    {
        AlarmChange change;
        AlarmChangeOutcome outcome{};
        HRESULT hr = kAlarmDatabaseFailure;
        bool done = false; // guarded by pendingMutex
    };
    std::mutex pendingMutex;
    std::vector<PendingChange*> pending; // in order of arrival

    // Every live object whose client is switched on gets the notification in its own queue, newest object
    // first; each client's worker calls its sinks (CAlarmClientQueue). Under the order lock, so that every
    // queue holds the changes in commit order. A delivery holds the object's points, not the object.
    void Broadcast(const std::function<HRESULT(zp::remote::CConnectionPointFacet&)>& fire)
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
            (void)object->queue.Push([points = object->points, fire](const std::function<bool()>&)
                                     { return fire(*points); });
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

    // Ends every live client's worker (after the delivery it runs) and the workers of destroyed objects.
    void Stop()
    {
        std::vector<std::shared_ptr<CAlarmObject>> objects;
        {
            std::lock_guard lock(liveMutex);
            for (const auto& w : live)
                if (auto object = w.lock())
                    objects.push_back(std::move(object));
        }
        for (const auto& object : objects)
            object->queue.Stop();
        CAlarmClientQueue::JoinRetired(true);
    }

    // The notifications of the changes (a payload shared by every client's queue).
    void TellNewAlarm(const A::ALARMDISPLAYINFO& display)
    {
        auto shared = std::make_shared<const A::ALARMDISPLAYINFO>(display);
        Broadcast(
            [shared](auto& points)
            { return CAlarmObject::FireOn(points, [&](const auto& s) { return s->NewAlarm(*shared); }); });
    }
    void TellUpdateAlarm(const A::ALARMDISPLAYINFO& display)
    {
        auto shared = std::make_shared<const A::ALARMDISPLAYINFO>(display);
        Broadcast(
            [shared](auto& points)
            { return CAlarmObject::FireOn(points, [&](const auto& s) { return s->UpdateAlarm(*shared); }); });
    }
    void TellDeleteAlarm(const RemovedAlarm& removed)
    {
        Broadcast(
            [removed](auto& points)
            {
                return CAlarmObject::FireOn(
                    points,
                    [&](const auto& s) { return s->DeleteAlarm(removed.id, removed.uid, removed.event); });
            });
    }
    void TellUpdateSource(std::int32_t uid, const std::string& name)
    {
        auto shared = std::make_shared<const std::string>(name);
        Broadcast(
            [uid, shared](auto& points) {
                return CAlarmObject::FireOn(points,
                                            [&](const auto& s) { return s->UpdateSource(uid, *shared); });
            });
    }
    // The active list to one object only, read when its client's worker comes to it; a failing sink ends the
    // list and switches the client off.
    void TellActiveAlarms(const std::shared_ptr<CAlarmObject>& target)
    {
        (void)target->queue.Push(
            [self = shared_from_this(), points = target->points](const std::function<bool()>& on)
            {
                auto db = self->jobDatabase.Get();
                if (!db)
                    return S_OK;
                HRESULT failed = S_OK;
                (void)ReadActiveAlarms(*db,
                                       [&](const A::ALARMDISPLAYINFO& display)
                                       {
                                           if (!on())
                                               return false;
                                           failed = CAlarmObject::FireOn(*points, [&](const auto& s)
                                                                         { return s->ActiveAlarm(display); });
                                           return SUCCEEDED(failed);
                                       });
                return failed;
            });
    }

    // The changes themselves: the step and the append under the order lock.
    // A keyed change taken before is answered as the first (a raise with its first id) and changes nothing.
    HRESULT NewAlarm(const A::ALARMINFO& info, int& id, const zp::callkey::CallKey& key = {})
    {
        id = 0;
        PendingChange mine{{AlarmChangeKind::Raise, 0, &info, false, key.sender, key.row}};
        Store(mine);
        if (FAILED(mine.hr))
            return mine.hr;
        id = mine.outcome.raised ? mine.outcome.raised->ID : mine.outcome.firstId;
        return S_OK;
    }
    HRESULT UpdateAlarm(int id, const A::ALARMINFO& info, bool allowDeEscalation,
                        const zp::callkey::CallKey& key = {})
    {
        PendingChange mine{{AlarmChangeKind::Update, id, &info, allowDeEscalation, key.sender, key.row}};
        Store(mine);
        return mine.hr;
    }
    HRESULT UpdateAck(int id, bool acknowledged, const zp::callkey::CallKey& key = {})
    {
        PendingChange mine{{AlarmChangeKind::Acknowledge, id, nullptr, acknowledged, key.sender, key.row}};
        Store(mine);
        return mine.hr;
    }
    // Waits for the order lock; the first caller to get it stores every change waiting then.
    void Store(PendingChange& mine)
    {
        {
            std::lock_guard lock(pendingMutex);
            pending.push_back(&mine);
        }
        std::lock_guard order(orderMutex);
        std::vector<PendingChange*> batch;
        {
            std::lock_guard lock(pendingMutex);
            // Not done: nobody took it while holding the order lock, so it is still waiting, with the
            // changes that came after it.
            if (!mine.done)
                batch.swap(pending);
        }
        if (!batch.empty())
            StoreBatch(batch);
    }
    // Under the order lock: the changes in one transaction, then their notifications in that order. A
    // failed transaction stores none of them and each caller gets the failure. A change alone is stored by
    // its own step, as before.
    void StoreBatch(const std::vector<PendingChange*>& batch)
    {
        HRESULT hr = kAlarmDatabaseFailure;
        std::vector<AlarmChangeOutcome> outcomes;
        if (auto db = jobDatabase.Get())
        {
            // A keyed change goes through the batch step, which looks its key up and stores it.
            if (batch.size() == 1 && !batch.front()->change.keyed())
                hr = StoreOne(*db, batch.front()->change, outcomes.emplace_back());
            else
            {
                std::vector<AlarmChange> changes;
                changes.reserve(batch.size());
                for (const PendingChange* p : batch)
                    changes.push_back(p->change);
                hr = StoreAlarmChanges(*db, changes, outcomes);
            }
        }
        const bool stored = SUCCEEDED(hr) && outcomes.size() == batch.size();
        {
            // The answers first: the callers waiting for the order lock are told what was stored whatever
            // becomes of the notifications.
            std::lock_guard lock(pendingMutex);
            for (std::size_t i = 0; i < batch.size(); ++i)
            {
                batch[i]->hr = stored ? S_OK : (FAILED(hr) ? hr : kAlarmDatabaseFailure);
                if (stored)
                    batch[i]->outcome = outcomes[i];
                batch[i]->done = true;
            }
        }
        if (!stored)
            return;
        for (const AlarmChangeOutcome& outcome : outcomes)
        {
            if (outcome.raised)
                TellNewAlarm(*outcome.raised);
            else if (outcome.update.changed)
                TellUpdateAlarm(*outcome.update.changed);
            else if (outcome.update.removed)
                TellDeleteAlarm(*outcome.update.removed);
        }
    }
    static HRESULT StoreOne(Database& db, const AlarmChange& change, AlarmChangeOutcome& outcome)
    {
        switch (change.kind)
        {
        case AlarmChangeKind::Raise:
        {
            A::ALARMDISPLAYINFO display;
            const HRESULT hr = StoreNewAlarm(db, *change.info, display);
            if (SUCCEEDED(hr))
                outcome.raised = display;
            return hr;
        }
        case AlarmChangeKind::Update:
            return StoreUpdateAlarm(db, change.id, *change.info, change.flag, outcome.update);
        case AlarmChangeKind::Acknowledge:
            return StoreUpdateAck(db, change.id, change.flag, outcome.update.removed);
        }
        return kAlarmDatabaseFailure;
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
        target->queue.SwitchOn();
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

    int NewAlarm(A::ALARMINFO info, int token, int& id, const Ice::Current& current) override
    {
        return New(info, token, id, zp::callkey::key_of(current.ctx));
    }
    int UpdateAlarm(int id, A::ALARMINFO info, int token, int allowDeEscalation,
                    const Ice::Current& current) override
    {
        return Update(id, info, token, allowDeEscalation, zp::callkey::key_of(current.ctx));
    }
    int SendActiveAlarms(int token, const Ice::Current&) override
    {
        if (!m_object->Session(token))
            return kAlarmNoPermission;
        m_server->SendActive(m_object);
        return S_OK;
    }
    int UpdateSourceName(int uid, std::string name, int token, const Ice::Current&) override
    {
        if (!m_object->SiteCaller(token, "UpdateSourceName"))
            return kAlarmNoPermission;
        return m_server->UpdateSource(uid, CutSourceName(name));
    }
    int UpdateAckState(int id, int ackState, std::string, int token, const Ice::Current& current) override
    {
        return Ack(id, ackState, token, zp::callkey::key_of(current.ctx));
    }
    int UpdateSecurity(int token, const Ice::Current&) override
    {
        if (token != 0)
            m_object->queue.SwitchOn();
        else
            m_object->queue.SwitchOff();
        return S_OK;
    }

    HRESULT New(const A::ALARMINFO& info, int token, int& id, const zp::callkey::CallKey& key = {})
    {
        id = 0;
        if (!m_object->SiteCaller(token, "NewAlarm"))
            return kAlarmNoPermission;
        return m_server->NewAlarm(info, id, key);
    }
    HRESULT Update(int id, const A::ALARMINFO& info, int token, int allowDeEscalation,
                   const zp::callkey::CallKey& key = {})
    {
        if (!m_object->SiteCaller(token, "UpdateAlarm"))
            return kAlarmNoPermission;
        return Updated(id, info, allowDeEscalation, key);
    }
    // Acknowledging needs Clear Alarms, as the central server's acknowledgement asks.
    HRESULT Ack(int id, int ackState, int token, const zp::callkey::CallKey& key = {})
    {
        if (!m_object->Access(token))
            return kAlarmNoPermission;
        return Acknowledged(id, ackState, key);
    }
    // The reconciliation's removals, after its own check.
    HRESULT Updated(int id, const A::ALARMINFO& info, int allowDeEscalation,
                    const zp::callkey::CallKey& key = {})
    {
        return m_server->UpdateAlarm(id, info, allowDeEscalation == 1, key);
    }
    HRESULT Acknowledged(int id, int ackState, const zp::callkey::CallKey& key = {})
    {
        return m_server->UpdateAck(id, ackState == 1, key);
    }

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
        if (m_object->queue.TakeSwitchedOff())
            return kAlarmSwitchedOff;
        return zp::server::SidePing([this]
                                    { (void)m_object->Fire([](const auto& s) { return s->Ping(); }); });
    }

private:
    std::shared_ptr<CAlarmObject> m_object;
};

// The first call of a client after the server switched it off (its sinks failed or its queue overflowed)
// answers kAlarmSwitchedOff and does nothing, so that the client advises again and reloads the active list
// rather than miss changes unawares. SendActiveAlarms is that reload: it goes through and switches on.
class CSwitchedOffManagerGate final : public A::IAlarmManager
{
public:
    CSwitchedOffManagerGate(std::shared_ptr<CAlarmObject> object, std::shared_ptr<CAlarmManager> inner)
        : m_object(std::move(object)), m_inner(std::move(inner))
    {
    }
    int NewAlarm(A::ALARMINFO info, int token, int& id, const Ice::Current& current) override
    {
        id = 0;
        return Told() ? kAlarmSwitchedOff : m_inner->NewAlarm(std::move(info), token, id, current);
    }
    int UpdateAlarm(int id, A::ALARMINFO info, int token, int allowDeEscalation,
                    const Ice::Current& current) override
    {
        return Told() ? kAlarmSwitchedOff
                      : m_inner->UpdateAlarm(id, std::move(info), token, allowDeEscalation, current);
    }
    int SendActiveAlarms(int token, const Ice::Current& current) override
    {
        return m_inner->SendActiveAlarms(token, current);
    }
    int UpdateSourceName(int uid, std::string name, int token, const Ice::Current& current) override
    {
        return Told() ? kAlarmSwitchedOff : m_inner->UpdateSourceName(uid, std::move(name), token, current);
    }
    int UpdateAckState(int id, int ackState, std::string name, int token,
                       const Ice::Current& current) override
    {
        return Told() ? kAlarmSwitchedOff
                      : m_inner->UpdateAckState(id, ackState, std::move(name), token, current);
    }
    int UpdateSecurity(int token, const Ice::Current& current) override
    {
        return Told() ? kAlarmSwitchedOff : m_inner->UpdateSecurity(token, current);
    }

private:
    bool Told() { return m_object->queue.TakeSwitchedOff(); }

    std::shared_ptr<CAlarmObject> m_object;
    std::shared_ptr<CAlarmManager> m_inner;
};

class CSwitchedOffSyncGate final : public A::IAlarmSync
{
public:
    CSwitchedOffSyncGate(std::shared_ptr<CAlarmObject> object, std::shared_ptr<CAlarmSync> inner)
        : m_object(std::move(object)), m_inner(std::move(inner))
    {
    }
    int CheckAlarms(int token, int uid, A::IdSeq ids, short numIds, A::IdSeq& checked, short& count,
                    const Ice::Current& current) override
    {
        if (!m_object->queue.TakeSwitchedOff())
            return m_inner->CheckAlarms(token, uid, std::move(ids), numIds, checked, count, current);
        checked = ids;
        count = numIds;
        return kAlarmSwitchedOff;
    }
    int CheckElements(int token, A::IdSeq uids, int numUIDs, const Ice::Current& current) override
    {
        return m_object->queue.TakeSwitchedOff()
                   ? kAlarmSwitchedOff
                   : m_inner->CheckElements(token, std::move(uids), numUIDs, current);
    }

private:
    std::shared_ptr<CAlarmObject> m_object;
    std::shared_ptr<CAlarmSync> m_inner;
};
// What an object that went with its client's link answers to that client's next call (LinkLossNotice.h):
// the switched-off code, as a live object's mark, so that the client does not take the lost object for an
// unreachable server. Its object is gone, so the client makes a new one, advises and reloads.
class CGoneManager final : public A::IAlarmManager
{
public:
    int NewAlarm(A::ALARMINFO, int, int& id, const Ice::Current&) override
    {
        id = 0;
        return kAlarmSwitchedOff;
    }
    int UpdateAlarm(int, A::ALARMINFO, int, int, const Ice::Current&) override { return kAlarmSwitchedOff; }
    int SendActiveAlarms(int, const Ice::Current&) override { return kAlarmSwitchedOff; }
    int UpdateSourceName(int, std::string, int, const Ice::Current&) override { return kAlarmSwitchedOff; }
    int UpdateAckState(int, int, std::string, int, const Ice::Current&) override { return kAlarmSwitchedOff; }
    int UpdateSecurity(int, const Ice::Current&) override { return kAlarmSwitchedOff; }
};

class CGoneSync final : public A::IAlarmSync
{
public:
    int CheckAlarms(int, int, A::IdSeq ids, short numIds, A::IdSeq& checked, short& count,
                    const Ice::Current&) override
    {
        checked = std::move(ids);
        count = numIds;
        return kAlarmSwitchedOff;
    }
    int CheckElements(int, A::IdSeq, int, const Ice::Current&) override { return kAlarmSwitchedOff; }
};

class CGonePing final : public A::IZephrinPingAS
{
public:
    int Ping(const Ice::Current&) override { return kAlarmSwitchedOff; }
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
        made.facets["IAlarmManager"] = std::make_shared<CSwitchedOffManagerGate>(object, manager);
        made.facets["IAlarmSync"] = std::make_shared<CSwitchedOffSyncGate>(
            object, std::make_shared<CAlarmSync>(state, object, manager));
        made.facets["IZephrinPingAS"] = std::make_shared<CAlarmPing>(object);
        state->Add(object);
        // Nothing more is delivered to a released object; its worker ends with its last reference. One whose
        // client was told the changes (switched on, or switched off by the server and not yet told) and that
        // goes with its client's link leaves the switched-off code for that client's next call. An object
        // that never took changes (the central server's) leaves none: its caller reads the lost object as
        // before (RPC_E_DISCONNECTED) and tries again on a new one.
        made.destroyed = [state, weak = std::weak_ptr<CAlarmObject>(object), raw = object.get()]
        {
            bool told = false;
            if (auto o = weak.lock())
            {
                told = o->queue.On() || o->queue.TakeSwitchedOff();
                o->queue.SwitchOff();
            }
            state->Remove(raw);
            if (told)
                (void)zp::remote::LeaveLinkLossNotice({{"IAlarmManager", std::make_shared<CGoneManager>()},
                                                       {"IAlarmSync", std::make_shared<CGoneSync>()},
                                                       {"IZephrinPingAS", std::make_shared<CGonePing>()}});
        };
        return S_OK;
    };
}
} // namespace zp::sedgefall
