// The side servers' recording stand-in: one multithreaded program serving LogEvent, AlarmManager,
// MessageServer and Pimbrookel under their real class ids, deployed once per side server with that server's
// class ids (Zephrin.ClassIds), so that each runs, is missing, slow or killed on its own. Every object also
// has the facet IStandInControl. Calls are recorded process-wide in the order they arrive. Test code only.
#include "Interfaces/Slice/CallKey.h"
#include "Interfaces/Slice/SideServerClasses.h"

#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "LATHMERELib.h"
#include "NETTLEBYLib.h"
#include "PIMBROOKLib.h"
#include "SEDGEFALLLib.h"
#include "StandIn.h"
#include "ZpRemote.h"

#include <Ice/Ice.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace helper::side_standin
{
using namespace zp::remote;
namespace L = Zephrin::Lathmere;
namespace A = Zephrin::Sedgefall;
namespace P = Zephrin::Pimbrook;
namespace N = Zephrin::Nettleby;
namespace T = Zephrin::StandIn;

namespace
{
// The code has its top bit set and does not fit a signed int as a literal, so it is cast from
// unsigned. As an int it is negative, which is what makes a caller see it as a failure.
constexpr int E_NO_CHILD = static_cast<int>(0x80042111u);
constexpr int E_NOT_IN_MODEL = static_cast<int>(0x80042101u);
constexpr int E_EXISTS = static_cast<int>(0x80042104u);
constexpr int E_HAS_CHILDREN = static_cast<int>(0x80042110u);
// Positive, so it counts as a success: the caller has to compare the code itself to learn that
// CheckAlarms zeroed some ids.
constexpr int S_SOME_UNKNOWN = 0x00042207;

// What to do with the coming calls of one operation. The two counts are used up call by call; the
// delay stays in force until it is set to 0 again.
struct Script
{
    int failCount = 0;
    // Answered only while failCount is above zero; after that it is stale and ignored.
    int failHr = 0;
    int retryCount = 0;
    int delayMs = 0;
};

// One element of the tree. Both directions of the link are kept, so adding or deleting has to
// change the parent's list as well as the node.
struct Node
{
    // A negative parent marks the root, which GetNext and Delete treat apart from the other nodes.
    int parent = -1;
    // In the order of adding; GetFirstChild and GetNext walk it in that order.
    std::vector<int> children;
};

// The process's state: the record, the scripts, the alarms and the tree.
struct State
{
    // Guards all the fields below, since calls arrive on several threads. It is not recursive:
    // Enter, Repeated and Take lock it themselves and must not be called with it held.
    std::mutex mutex;
    T::CallSeq calls;
    // By operation name alone, without the interface, so operations of the same name on two
    // interfaces would share one script.
    std::map<std::string, Script> scripts;
    // Starts at 1, which leaves 0 free to mean "no such alarm" in the answer of CheckAlarms.
    int nextAlarmId = 1;
    std::map<int, int> alarms; // alarm id to element uid
    // Starts with the root alone, uid 0, so that the first elements have a parent to be added
    // under.
    std::map<int, Node> tree{{0, Node{-1, {}}}};
    // The keyed calls taken (the real servers' rule): sender and row to the answer's id.
    std::map<std::pair<std::string, std::int64_t>, int> taken;
};
// Shared by all servants of the process. It lives as long as the process does, so a newly started
// one begins with an empty record, no scripts and alarm ids from 1.
State g;

// A keyed call taken before is answered as the first and not carried out again; it is recorded as
// "<operation> repeated", which a test that counts the operation's calls does not count.
std::optional<int> Repeated(const char* iface, const char* operation, const Ice::Current& current,
                            const std::string& args)
{
    const zp::callkey::CallKey key = zp::callkey::key_of(current.ctx);
    // A call without a key cannot be recognised as a repeat, so it goes on to be carried out each
    // time.
    if (!key.keyed())
        return std::nullopt;
    std::lock_guard lock(g.mutex);
    // The operation is not part of the lookup: a sender's row stands for one call, whichever
    // operation it was.
    const auto it = g.taken.find({key.sender, key.row});
    if (it == g.taken.end())
        return std::nullopt;
    // The key is added to the arguments: "token=7" from sender "s" with row 5 is recorded as
    // "token=7 key=s/5".
    g.calls.push_back({iface, std::string(operation) + " repeated",
                       args + " key=" + key.sender + "/" + std::to_string(key.row)});
    return it->second;
}
// Remembers a keyed call with its answer for Repeated. It is called last, after the operation has
// succeeded, so a call that a script failed is not remembered and its resend is carried out.
void Take(const Ice::Current& current, int answer = 0)
{
    const zp::callkey::CallKey key = zp::callkey::key_of(current.ctx);
    if (!key.keyed())
        return;
    std::lock_guard lock(g.mutex);
    // The answer is the alarm id for NewAlarm; the other operations have nothing to give back and
    // leave it at 0.
    g.taken[{key.sender, key.row}] = answer;
}

// Builds the text that tests compare, such as "token=7 source=12", in the order given. Values are
// written as they are, without quotes, so a space inside a text looks like the space between two
// arguments.
std::string Args(std::initializer_list<std::pair<const char*, std::string>> args)
{
    std::ostringstream out;
    bool first = true;
    for (const auto& [name, value] : args)
    {
        out << (first ? "" : " ") << name << "=" << value;
        first = false;
    }
    return out.str();
}
// Uses the stream's default format, which gives a double six significant digits: 36000.5 stays
// "36000.5", but 36000.123 is recorded as "36000.1".
template <class V> std::string S(const V& v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}
// Joins the ids with commas: {2, 9, 1} gives "2,9,1" and an empty list gives empty text.
std::string Ids(const A::IdSeq& ids)
{
    std::string text;
    for (int id : ids)
        text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

// Records the call and applies its script: a failure code to answer, or nothing to go on. "Retry later"
// throws the layer's own exception, which the caller's Modal retries as its filter says.
std::optional<int> Enter(const char* iface, const char* operation, std::string args)
{
    // Copied out under the lock and slept after it, so that a slow operation does not hold up
    // other calls or the control facet.
    int delay = 0;
    {
        std::lock_guard lock(g.mutex);
        // Recorded before the script is looked at, so refused and failed calls are in the record
        // too.
        g.calls.push_back({iface, operation, std::move(args)});
        // Creates an empty script for an operation that has none, which lets the call through.
        Script& s = g.scripts[operation];
        delay = s.delayMs;
        // Comes before the failures: with one retry and two failures scripted, the first call is
        // refused, the next two fail and the fourth runs. The throw leaves the block, and the
        // guard releases the lock.
        if (s.retryCount > 0)
        {
            --s.retryCount;
            throw Zephrin::Remote::RetryLater();
        }
        if (s.failCount > 0)
        {
            --s.failCount;
            return s.failHr;
        }
    }
    // Reached only by calls that go on; a refused or failed one is answered without the delay.
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return std::nullopt;
}

// The test's side channel. Its calls do not go through Enter, so they neither appear in the record
// nor can be scripted, and they work on the same state as the servants.
class CControl : public T::IStandInControl
{
public:
    void FailNext(std::string operation, int count, int hr, const Ice::Current&) override
    {
        std::lock_guard lock(g.mutex);
        // Replaces what was left of an earlier count and does not add to it; a count of 0 cancels
        // the failures.
        g.scripts[operation].failCount = count;
        g.scripts[operation].failHr = hr;
    }
    void RetryLater(std::string operation, int count, const Ice::Current&) override
    {
        std::lock_guard lock(g.mutex);
        g.scripts[operation].retryCount = count;
    }
    void Delay(std::string operation, int ms, const Ice::Current&) override
    {
        std::lock_guard lock(g.mutex);
        g.scripts[operation].delayMs = ms;
    }
    void Exit(const Ice::Current&) override
    {
        // After the reply has gone out; the thread touches nothing but the process's end.
        std::thread(
            []
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // Ends the process without running static destructors or exit handlers, which
                // other threads still serving calls could otherwise collide with.
                std::_Exit(0);
            })
            .detach();
    }
    T::CallSeq Calls(const Ice::Current&) override
    {
        std::lock_guard lock(g.mutex);
        // The copy is made before the guard is released, so the caller gets a consistent snapshot
        // while new calls are being added.
        return g.calls;
    }
    T::CallSeq CallsFrom(int first, int count, const Ice::Current&) override
    {
        std::lock_guard lock(g.mutex);
        const auto size = static_cast<int>(g.calls.size());
        // Out-of-range requests are cut to the record and are not errors. With 5 calls, first 3
        // and count 10 give from 3 and to 5, so two calls; a negative count gives none.
        const int from = std::clamp(first, 0, size);
        const int to = std::clamp(from + std::max(count, 0), from, size);
        return T::CallSeq(g.calls.begin() + from, g.calls.begin() + to);
    }
    void ClearCalls(const Ice::Current&) override
    {
        std::lock_guard lock(g.mutex);
        // Empties the record only; scripts, alarms, the tree and the keys taken stay as they are.
        g.calls.clear();
    }
    // Puts an element in the tree without leaving a call in the record, so that a test can prepare
    // a tree and still count only the calls it is about.
    int HierarchyAdd(int uid, int parentUid, const Ice::Current&) override
    {
        std::lock_guard lock(g.mutex);
        return Add(uid, parentUid);
    }
    int Pid(const Ice::Current&) override { return static_cast<int>(::getpid()); }

    // With the lock held.
    static int Add(int uid, int parentUid)
    {
        // Also refuses uid 0, since the root is there from the start.
        if (g.tree.count(uid))
            return E_EXISTS;
        // An element named as its own parent goes directly under the root: Add(10, 10) has the
        // same effect as Add(10, 0).
        const int parent = parentUid == uid ? 0 : parentUid;
        const auto it = g.tree.find(parent);
        if (it == g.tree.end())
            return E_NOT_IN_MODEL;
        // The parent was found first, so an unknown parent leaves the tree unchanged. Inserting
        // the node afterwards does not invalidate the iterator, as std::map keeps its elements in
        // place.
        it->second.children.push_back(uid);
        g.tree[uid] = Node{parent, {}};
        return 0;
    }
};

class CLogEvent : public L::ILogEvent
{
public:
    int LogEvent(int token, double date, int source, std::string text, int type, int& result,
                 const Ice::Current& current) override
    {
        // Set before any return, so the out parameter has a value on the failure paths as well.
        result = 0;
        const std::string args = Args({{"token", S(token)},
                                       {"date", S(date)},
                                       {"source", S(source)},
                                       {"text", text},
                                       {"type", S(type)}});
        // Asked before Enter, so a repeat neither uses up a scripted failure nor waits for a
        // scripted delay.
        if (Repeated("ILogEvent", "LogEvent", current, args))
            return 0;
        if (auto hr = Enter("ILogEvent", "LogEvent", args))
            return *hr;
        Take(current);
        return 0;
    }
    // Takes no account of a call key, unlike LogEvent: a resend is recorded and answered as a call
    // of its own.
    int LogInternalEvent(int token, double date, int source, std::string text, int type, int severity,
                         int& result, const Ice::Current&) override
    {
        result = 0;
        if (auto hr = Enter("ILogEvent", "LogInternalEvent",
                            Args({{"token", S(token)},
                                  {"date", S(date)},
                                  {"source", S(source)},
                                  {"text", text},
                                  {"type", S(type)},
                                  {"severity", S(severity)}})))
            return *hr;
        return 0;
    }
    int SetDatabaseMaintenanceParameters(int token, int changeType, int days, int events, int size,
                                         int& result, const Ice::Current&) override
    {
        result = 0;
        if (auto hr = Enter("ILogEvent", "SetDatabaseMaintenanceParameters",
                            Args({{"token", S(token)},
                                  {"type", S(changeType)},
                                  {"days", S(days)},
                                  {"events", S(events)},
                                  {"size", S(size)}})))
            return *hr;
        return 0;
    }
    int GetDatabaseMaintenanceParameters(int token, int& changeType, int& days, int& events, int& size,
                                         int& result, const Ice::Current&) override
    {
        // Fixed zeros; values passed to SetDatabaseMaintenanceParameters are only recorded and do
        // not come back here.
        changeType = days = events = size = result = 0;
        if (auto hr = Enter("ILogEvent", "GetDatabaseMaintenanceParameters", Args({{"token", S(token)}})))
            return *hr;
        return 0;
    }
    int PurgeDatabase(int token, int& result, const Ice::Current&) override
    {
        result = 0;
        if (auto hr = Enter("ILogEvent", "PurgeDatabase", Args({{"token", S(token)}})))
            return *hr;
        return 0;
    }
};

// The alarm's fields as recorded by both NewAlarm and UpdateAlarm, so a test can compare the two
// in one format.
std::string Info(const A::ALARMINFO& a)
{
    return "uid=" + S(a.UID) + " type=" + S(a.CURRENT_TYPE) + " source=" + a.SOURCE + " event=" + S(a.EVENT) +
           " time=" + S(a.ALARMTIME) + " ack=" + S(a.ACK_REQUIRED);
}

// Keeps just enough for CheckAlarms to answer: which alarm ids are open and for which element.
// NewAlarm opens one; clearing or acknowledging it through UpdateAlarm or UpdateAckState removes
// it.
class CAlarmManager : public A::IAlarmManager
{
public:
    int NewAlarm(A::ALARMINFO info, int token, int& id, const Ice::Current& current) override
    {
        id = 0;
        const std::string args = Info(info) + " token=" + S(token);
        // A resend gets the id handed out the first time, and no second alarm is opened.
        if (const auto first = Repeated("IAlarmManager", "NewAlarm", current, args))
        {
            id = *first;
            return 0;
        }
        if (auto hr = Enter("IAlarmManager", "NewAlarm", args))
            return *hr;
        {
            // The block ends before Take, which locks the same mutex and would otherwise deadlock.
            std::lock_guard lock(g.mutex);
            id = g.nextAlarmId++;
            g.alarms[id] = info.UID;
        }
        Take(current, id);
        return 0;
    }
    int UpdateAlarm(int id, A::ALARMINFO info, int token, int allow, const Ice::Current& current) override
    {
        const std::string args =
            "id=" + S(id) + " " + Info(info) + " token=" + S(token) + " allow=" + S(allow);
        if (Repeated("IAlarmManager", "UpdateAlarm", current, args))
            return 0;
        if (auto hr = Enter("IAlarmManager", "UpdateAlarm", args))
            return *hr;
        // Only a cleared alarm changes the state; other updates are just recorded. Erasing an id
        // that is not there does nothing and still answers 0.
        if (info.CURRENT_TYPE == A::ALARMS_CLEARED)
        {
            std::lock_guard lock(g.mutex);
            g.alarms.erase(id);
        }
        Take(current);
        return 0;
    }
    int SendActiveAlarms(int token, const Ice::Current&) override
    {
        // Enter gives either the scripted failure code or nothing, and nothing becomes 0, success.
        // The operations that only record all answer this way.
        return Enter("IAlarmManager", "SendActiveAlarms", Args({{"token", S(token)}})).value_or(0);
    }
    int UpdateSourceName(int uid, std::string name, int token, const Ice::Current&) override
    {
        return Enter("IAlarmManager", "UpdateSourceName",
                     Args({{"uid", S(uid)}, {"name", name}, {"token", S(token)}}))
            .value_or(0);
    }
    int UpdateAckState(int id, int ack, std::string name, int token, const Ice::Current& current) override
    {
        const std::string args = Args({{"id", S(id)}, {"ack", S(ack)}, {"name", name}, {"token", S(token)}});
        if (Repeated("IAlarmManager", "UpdateAckState", current, args))
            return 0;
        if (auto hr = Enter("IAlarmManager", "UpdateAckState", args))
            return *hr;
        // An acknowledged alarm is forgotten, so CheckAlarms then reports its id as 0. With
        // another value of ack the alarm stays open.
        if (ack == 1)
        {
            std::lock_guard lock(g.mutex);
            g.alarms.erase(id);
        }
        Take(current);
        return 0;
    }
    int UpdateSecurity(int token, const Ice::Current&) override
    {
        return Enter("IAlarmManager", "UpdateSecurity", Args({{"token", S(token)}})).value_or(0);
    }
};

class CAlarmSync : public A::IAlarmSync
{
public:
    int CheckAlarms(int token, int uid, A::IdSeq ids, short numIds, A::IdSeq& checked, short& count,
                    const Ice::Current&) override
    {
        // Filled before Enter, so a scripted failure hands the ids back unchanged.
        checked = ids;
        count = numIds;
        if (auto hr =
                Enter("IAlarmSync", "CheckAlarms",
                      Args({{"token", S(token)}, {"uid", S(uid)}, {"ids", Ids(ids)}, {"num", S(numIds)}})))
            return *hr;
        std::lock_guard lock(g.mutex);
        int result = 0;
        // Limits the check to the shorter of the list and numIds. A negative numIds is raised to 0
        // first, because cast to size_t it would become a huge number. Ids past the limit come
        // back as sent.
        const auto n =
            std::min<std::size_t>(checked.size(), static_cast<std::size_t>(std::max<short>(numIds, 0)));
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto it = g.alarms.find(checked[i]);
            // An id counts as known only for its own element. With alarms 1 and 2 open for uid 40,
            // {2, 9, 1} comes back as {2, 0, 1}; asked for uid 41, id 1 becomes 0.
            if (it == g.alarms.end() || it->second != uid)
            {
                checked[i] = 0;
                result = S_SOME_UNKNOWN;
            }
        }
        return result;
    }
    int CheckElements(int token, A::IdSeq uids, int num, const Ice::Current&) override
    {
        return Enter("IAlarmSync", "CheckElements",
                     Args({{"token", S(token)}, {"uids", Ids(uids)}, {"num", S(num)}}))
            .value_or(0);
    }
};

// Reads the tree that CHierarchyUpdate and HierarchyAdd build. Only GetNext, GetFirstChild and
// GetParent look into it; the other operations record the call and answer fixed values for any
// uid.
class CHierarchy : public P::IHierarchy
{
public:
    int GetFirstRoot(int token, int& uid, const Ice::Current&) override
    {
        // 0 is the uid of the tree's root node.
        uid = 0;
        return Enter("IHierarchy", "GetFirstRoot", Args({{"token", S(token)}})).value_or(0);
    }
    int GetNext(int token, int uid, int& next, const Ice::Current&) override
    {
        if (auto hr = Enter("IHierarchy", "GetNext", Args({{"token", S(token)}, {"uid", S(uid)}})))
            return *hr;
        std::lock_guard lock(g.mutex);
        const auto it = g.tree.find(uid);
        // Tells an unknown uid from the root, which is known but has no siblings. This must come
        // before the lookup below, where a parent of -1 would insert a stray node.
        if (it == g.tree.end() || it->second.parent < 0)
            return it == g.tree.end() ? E_NOT_IN_MODEL : E_NO_CHILD;
        const auto& siblings = g.tree[it->second.parent].children;
        const auto at = std::find(siblings.begin(), siblings.end(), uid);
        // With 10 and 20 under the root, 10 is followed by 20, and 20 gives E_NO_CHILD. The first
        // test keeps at + 1 from stepping beyond the end.
        if (at == siblings.end() || at + 1 == siblings.end())
            return E_NO_CHILD;
        next = *(at + 1);
        return 0;
    }
    int GetFirstChild(int token, int uid, int& child, const Ice::Current&) override
    {
        if (auto hr = Enter("IHierarchy", "GetFirstChild", Args({{"token", S(token)}, {"uid", S(uid)}})))
            return *hr;
        std::lock_guard lock(g.mutex);
        const auto it = g.tree.find(uid);
        if (it == g.tree.end())
            return E_NOT_IN_MODEL;
        if (it->second.children.empty())
            return E_NO_CHILD;
        child = it->second.children.front();
        return 0;
    }
    int GetParent(int token, int uid, int& parent, const Ice::Current&) override
    {
        if (auto hr = Enter("IHierarchy", "GetParent", Args({{"token", S(token)}, {"uid", S(uid)}})))
            return *hr;
        std::lock_guard lock(g.mutex);
        const auto it = g.tree.find(uid);
        if (it == g.tree.end())
            return E_NOT_IN_MODEL;
        // 0 for an element directly under the root, and -1 for the root itself.
        parent = it->second.parent;
        return 0;
    }
    int SendHierarchy(int token, const Ice::Current&) override
    {
        return Enter("IHierarchy", "SendHierarchy", Args({{"token", S(token)}})).value_or(0);
    }
    int GetName(int token, int uid, std::string& name, const Ice::Current&) override
    {
        name.clear();
        return Enter("IHierarchy", "GetName", Args({{"token", S(token)}, {"uid", S(uid)}})).value_or(0);
    }
    int GetState(int token, int uid, int& a, int& agg, int& online, int& connected, int& enabled, int& limits,
                 int& broadcast, const Ice::Current&) override
    {
        a = agg = connected = limits = broadcast = 0;
        // Any element is reported online and enabled, whatever Add or UpdateState was given.
        online = enabled = 1;
        return Enter("IHierarchy", "GetState", Args({{"token", S(token)}, {"uid", S(uid)}})).value_or(0);
    }
    int GetType(int token, int uid, int& type, const Ice::Current&) override
    {
        type = 0;
        return Enter("IHierarchy", "GetType", Args({{"token", S(token)}, {"uid", S(uid)}})).value_or(0);
    }
    int SetQNBAutosort(int value, const Ice::Current&) override
    {
        return Enter("IHierarchy", "SetQNBAutosort", Args({{"value", S(value)}})).value_or(0);
    }
    int GetQNBAutosort(int& value, const Ice::Current&) override
    {
        // Fixed; a value sent with SetQNBAutosort is recorded but does not change this answer.
        value = 1;
        return Enter("IHierarchy", "GetQNBAutosort", "").value_or(0);
    }
};

class CHierarchyUpdate : public P::IHierarchyUpdate
{
public:
    int Add(int token, int uid, int parent, int type, int a, int online, int connected, int enabled,
            int limits, int broadcast, std::string name, const Ice::Current&) override
    {
        if (auto hr = Enter("IHierarchyUpdate", "Add",
                            Args({{"token", S(token)},
                                  {"uid", S(uid)},
                                  {"parent", S(parent)},
                                  {"type", S(type)},
                                  {"alarm", S(a)},
                                  {"online", S(online)},
                                  {"connected", S(connected)},
                                  {"enabled", S(enabled)},
                                  {"limits", S(limits)},
                                  {"broadcast", S(broadcast)},
                                  {"name", name}})))
            return *hr;
        std::lock_guard lock(g.mutex);
        // Only uid and parent enter the tree; the other arguments can be seen in the record alone.
        // The lock is taken here because CControl::Add expects it to be held.
        return CControl::Add(uid, parent);
    }
    int Delete(int token, int uid, const Ice::Current&) override
    {
        if (auto hr = Enter("IHierarchyUpdate", "Delete", Args({{"token", S(token)}, {"uid", S(uid)}})))
            return *hr;
        std::lock_guard lock(g.mutex);
        const auto it = g.tree.find(uid);
        // The root cannot be deleted and is answered like an unknown uid.
        if (it == g.tree.end() || it->second.parent < 0)
            return E_NOT_IN_MODEL;
        // Elements are deleted from the leaves up: with 11 under 10, deleting 10 is refused until
        // 11 is gone. No node can thus be left with a deleted parent.
        if (!it->second.children.empty())
            return E_HAS_CHILDREN;
        auto& siblings = g.tree[it->second.parent].children;
        // Taken out of the parent's list before the node goes, since the list is reached through
        // the node; a uid left there would still be handed out by GetFirstChild and GetNext.
        siblings.erase(std::remove(siblings.begin(), siblings.end(), uid), siblings.end());
        g.tree.erase(uid);
        return 0;
    }
    int UpdateName(int token, int uid, std::string name, const Ice::Current&) override
    {
        // The tree holds no names, so this is recorded without checking that the uid exists.
        return Enter("IHierarchyUpdate", "UpdateName",
                     Args({{"token", S(token)}, {"uid", S(uid)}, {"name", name}}))
            .value_or(0);
    }
    int UpdateState(int token, int uid, int a, int online, int connected, int enabled, int limits,
                    int broadcast, const Ice::Current&) override
    {
        return Enter("IHierarchyUpdate", "UpdateState",
                     Args({{"token", S(token)},
                           {"uid", S(uid)},
                           {"alarm", S(a)},
                           {"online", S(online)},
                           {"connected", S(connected)},
                           {"enabled", S(enabled)},
                           {"limits", S(limits)},
                           {"broadcast", S(broadcast)}}))
            .value_or(0);
    }
};

// Restore progress is only recorded; it touches neither the tree nor the answers of CHierarchy.
class CRestoreUpdate : public P::IQNBRestoreUpdate
{
public:
    int QNBRestoreTaskBeginUpdate(int token, int src, int task, const Ice::Current&) override
    {
        return Enter("IQNBRestoreUpdate", "QNBRestoreTaskBeginUpdate",
                     Args({{"token", S(token)}, {"src", S(src)}, {"task", S(task)}}))
            .value_or(0);
    }
    int QNBRestoreJBNStatusUpdate(int token, int src, int jbn, short start, short end,
                                  const Ice::Current&) override
    {
        return Enter("IQNBRestoreUpdate", "QNBRestoreJBNStatusUpdate",
                     Args({{"token", S(token)},
                           {"src", S(src)},
                           {"jbn", S(jbn)},
                           {"start", S(start)},
                           {"end", S(end)}}))
            .value_or(0);
    }
};

class CFirmwareStatusUpdate : public P::IQNBFirmwareStatusUpdate
{
public:
    int QNBFirmwareStatusUpdate(int qnb, int status, const Ice::Current&) override
    {
        return Enter("IQNBFirmwareStatusUpdate", "QNBFirmwareStatusUpdate",
                     Args({{"qnb", S(qnb)}, {"status", S(status)}}))
            .value_or(0);
    }
};

// The recipients' user names joined with commas, such as "1,A"; other fields of an address do not
// reach the record.
std::string Names(const N::AddressInfoSeq& list)
{
    std::string text;
    for (const auto& a : list)
        text += (text.empty() ? "" : ",") + a.bstrUserName;
    return text;
}

// Delivers nothing: a message ends up in the record, where the test reads it. The size is recorded
// as sent and is not compared with the length of the list.
class CMessageServer : public N::IMessageServer
{
public:
    int SendMessage(int token, int size, N::AddressInfoSeq list, std::string message, int& result,
                    const Ice::Current&) override
    {
        result = 0;
        return Enter(
                   "IMessageServer", "SendMessage",
                   Args({{"token", S(token)}, {"size", S(size)}, {"to", Names(list)}, {"message", message}}))
            .value_or(0);
    }
    int SendTestMessage(int token, N::ADDRESS_PROPERTIES p, int& result, const Ice::Current&) override
    {
        result = 0;
        // Of the address properties only the label and the SMTP address are recorded.
        return Enter("IMessageServer", "SendTestMessage",
                     Args({{"token", S(token)}, {"label", p.bstrLabel}, {"address", p.bstrSMTPAddress}}))
            .value_or(0);
    }
    int SendMessageToRelevantUsers(int qnb, int token, int size, N::AddressInfoSeq list, std::string message,
                                   int& result, const Ice::Current&) override
    {
        result = 0;
        return Enter("IMessageServer", "SendMessageToRelevantUsers",
                     Args({{"qnb", S(qnb)},
                           {"token", S(token)},
                           {"size", S(size)},
                           {"to", Names(list)},
                           {"message", message}}))
            .value_or(0);
    }
};

template <class... Facets>
ObjectMaker Maker(std::vector<std::pair<std::string, std::shared_ptr<Ice::Object>>> facets)
{
    // The servants are captured as shared pointers, so each object made gets the same ones. The
    // control facet is created anew per object, which makes no difference as its state is in g.
    return [facets](CObjectFacets& made)
    {
        for (const auto& [name, servant] : facets)
            made.facets[name] = servant;
        made.facets["IStandInControl"] = std::make_shared<CControl>();
        return S_OK;
    };
}
} // namespace

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    // Multithreaded, so calls can run side by side; a delayed operation then does not block the
    // control facet, and g needs its mutex.
    const HRESULT hr =
        CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr, ProcessRole::Server);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "stand-in: start failed: %s\n", HResultText(hr).c_str());
        return 1;
    }
    // Servants keep no state of their own: one of each serves every object.
    const std::map<CLSID, ObjectMaker> classes{
        {CLSID_LogEvent, Maker({{"ILogEvent", std::make_shared<CLogEvent>()}})},
        {CLSID_AlarmManager, Maker({{"IAlarmManager", std::make_shared<CAlarmManager>()},
                                    {"IAlarmSync", std::make_shared<CAlarmSync>()}})},
        {CLSID_Pimbrookel, Maker({{"IHierarchy", std::make_shared<CHierarchy>()},
                                  {"IHierarchyUpdate", std::make_shared<CHierarchyUpdate>()},
                                  {"IQNBRestoreUpdate", std::make_shared<CRestoreUpdate>()},
                                  {"IQNBFirmwareStatusUpdate", std::make_shared<CFirmwareStatusUpdate>()}})},
        {CLSID_MessageServer, Maker({{"IMessageServer", std::make_shared<CMessageServer>()}})},
    };
    // The ids are separated by white space; an empty setting registers no class.
    std::istringstream ids(CRemoteRuntime::Setting("Zephrin.ClassIds"));
    for (std::string text; ids >> text;)
    {
        CLSID clsid;
        // The order matters: the id is looked up only once it has been parsed, and at() runs only
        // when count() has found it, so it cannot throw. An id that fails is reported and the
        // remaining ones are still registered.
        if (FAILED(GUIDFromString(text, &clsid)) || !classes.count(clsid) ||
            FAILED(CoRegisterClassObject(clsid, classes.at(clsid), nullptr)))
            std::fprintf(stderr, "stand-in: cannot serve %s\n", text.c_str());
    }
    // Comes after the registrations, so the classes are in place when serving begins. A process
    // ended through the control facet's Exit does not get to the lines after this one.
    RunServer(nullptr);
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::side_standin
