/*
 * Serves a tree of elements from an object database to remote clients and tells their sinks about
 * changes. MakePimbrookel builds and constructs a CPimbrookel, then hands out thin servants that
 * forward to it. Calls built on Change check the token, edit the tree in a retried transaction
 * while collecting announcements, and send these only after the commit. Announcements go through a
 * process-wide registry to the sinks of every live object, whereas SendHierarchy and Ping address
 * only the object's own sinks. Construct must run before the servants are used, and End takes the
 * object out of the registry.
 */
#include "Server/ZPPimbrookel/Pimbrookel.h"

#include "Server/ZPPimbrookel/HierarchySchema.h"

#include "Server/SideServer/DatabasePath.h"
#include "Server/SideServer/PermissionCheck.h"
#include "Server/SideServer/Ping.h"
#include "Server/SideServer/SideTransaction.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Log/Log.h"
#include "ObjectStore/Database.h"
#include "Remote/ConnectionPointFacet.h"
#include "Remote/PeerIdentity.h"

#include "PIMBROOKLib.h"

#include <Ice/Connection.h>
#include <Ice/Current.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zp::server::pimbrook
{
namespace
{
namespace P = Zephrin::Pimbrook;
using zp::objectstore::Database;

// What a call asks of the permission checker: 0 for reads, sending the hierarchy and state
// updates, 1 for renaming, 2 for adding and deleting.
constexpr std::int32_t kBitSession = 0;
constexpr std::int32_t kBitName = 1;
constexpr std::int32_t kBitTree = 2;

class CPimbrookel;

// The live-object registry: every constructed object that has not had its last release, by address.
std::map<const CPimbrookel*, std::weak_ptr<CPimbrookel>>& Registry()
{
    // Weak references keep the registry from prolonging an object's life. There is no lock, so
    // access must stay on one thread at a time.
    static std::map<const CPimbrookel*, std::weak_ptr<CPimbrookel>> live;
    return live;
}

// Walks go over this copy and not over the map, because a sink called during a walk can cause
// objects to be made or ended, and erasing the current map entry would invalidate the iterator.
// The strong references keep each object in the copy alive until the walk is over.
std::vector<std::shared_ptr<CPimbrookel>> LiveSnapshot()
{
    std::vector<std::shared_ptr<CPimbrookel>> objects;
    objects.reserve(Registry().size());
    // An entry whose object is already gone yields null from lock and is left out.
    for (const auto& [address, object] : Registry())
        if (auto strong = object.lock())
            objects.push_back(std::move(strong));
    return objects;
}

// One announcement to every live object, made after the work that caused it has committed.
using Announcement = std::function<void()>;
using Announcements = std::vector<Announcement>;

// Holds what the servants of one made object share: its sinks, permission checker, database and
// cached sorting flag. The checker is null after End and the database is null when it could not be
// opened, so methods test them before use. A shared_ptr must own the object, because Construct,
// SendHierarchy and Ping obtain references to it from itself.
class CPimbrookel final : public std::enable_shared_from_this<CPimbrookel>
{
public:
    CPimbrookel() : m_points(std::make_shared<zp::remote::CConnectionPointFacet>())
    {
        // These are the three sink types that the methods below fire at; a new kind of
        // notification needs its own point here.
        m_points->AddPoint<P::IHierarchyNotifyPrx>();
        m_points->AddPoint<P::IQNBFirmwareStatusNotifyPrx>();
        m_points->AddPoint<P::IQNBRestoreNotifyPrx>();
    }

    const std::shared_ptr<zp::remote::CConnectionPointFacet>& Points() const { return m_points; }
    bool Alive() const { return m_alive; }

    // Construction: the permission checker, the database with its settings and the renaming of the system
    // controller, then the registry.
    void Construct()
    {
        m_check = std::make_unique<CPermissionCheck>();
        OpenDatabase();
        // weak_from_this gives an empty reference until a shared_ptr owns the object, so this step
        // cannot move into the constructor.
        Registry()[this] = weak_from_this();
    }

    // The last release: out of the registry; a walk that holds a reference finishes with it.
    void End()
    {
        // A snapshot taken earlier may still hold this object, and the cleared flag makes that
        // walk pass over it. Servants may outlive this call too; with the checker gone, their
        // token calls answer HIER_E_NO_CHECKER.
        m_alive = false;
        Registry().erase(this);
        m_check.reset();
    }

    // --- the fan-out

    template <class Call> static void AnnounceToAll(Call&& call)
    {
        // Alive is tested just before each object's turn, since a sink called for an earlier
        // object may have ended a later one. Fire results are dropped, so a failing sink does not
        // turn a committed change into an error.
        for (const auto& object : LiveSnapshot())
            if (object->Alive())
                object->m_points->Fire<P::IHierarchyNotifyPrx>(call);
    }
    // To every live object's point of SinkPrx: the fire result of the last object walked.
    template <class SinkPrx, class Call> static HRESULT RelayToAll(Call&& call)
    {
        // With no live object the answer stays S_OK. The call is passed on without std::forward
        // because it is used again for the next object.
        HRESULT hr = S_OK;
        for (const auto& object : LiveSnapshot())
            if (object->Alive())
                hr = object->m_points->Fire<SinkPrx>(call);
        return hr;
    }

    static Announcement NotifyState(const CHierarchyElement& e)
    {
        // The values are copied out of the element because the announcement runs after its
        // transaction has ended. They are fixed at this moment, so a caller must set the element's
        // fields before calling NotifyState.
        return [uid = e.m_lUID, alarm = e.m_lAlarmState, agg = e.m_lAggAlarmState, online = e.m_lOnlineState,
                connected = e.m_lConnectedState, enabled = e.m_lEnabledState, limits = e.m_lLimitsState,
                broadcast = e.m_lBroadcastState]
        {
            AnnounceToAll(
                [&](const auto& sink) {
                    return sink->NotifyState(uid, alarm, agg, online, connected, enabled, limits, broadcast);
                });
        };
    }
    static Announcement NotifyName(LONG uid, const std::string& name)
    {
        // The name is copied as well, since the string it refers to may be gone when the
        // announcement runs.
        return [uid, name] { AnnounceToAll([&](const auto& sink) { return sink->NotifyName(uid, name); }); };
    }

    // --- the method frame

    HRESULT CheckToken(int token, std::int32_t bit) const
    {
        // A missing checker has its own answer, which lets a caller tell it from a refusal.
        if (!m_check || !m_check->HasInterface())
            return HIER_E_NO_CHECKER;
        // Only Granted passes; any other outcome becomes HIER_E_NO_PERMISSION.
        return m_check->Check(token, bit, kGrantedOnlyPermissionRule) == PermissionOutcome::Granted
                   ? S_OK
                   : HIER_E_NO_PERMISSION;
    }

    // The body in one retried transaction on the object's database; a database error answers "not found".
    HRESULT RunTree(const zp::objectstore::TransactionLabel& label, zp::objectstore::TransactionKind kind,
                    const std::function<HRESULT(CHierarchyTree&)>& body)
    {
        // The database stays null when OpenDatabase failed; the object still exists and answers
        // its tree calls with this code.
        if (!m_db)
            return HIER_E_NO_DATABASE;
        // The body may run more than once. Whatever it writes outside the transaction must
        // therefore be reset or assigned afresh at its start, as the callers below do.
        const std::int32_t code = RunSideTransaction(*m_db, label, kind,
                                                     [&](Transaction& tx) -> std::int32_t
                                                     {
                                                         // The tree is bound to one transaction, so each
                                                         // attempt builds a new one. When it is not valid,
                                                         // the body does not run at all.
                                                         CHierarchyTree tree(tx);
                                                         if (!tree.Valid())
                                                             return HIER_E_NOT_FOUND;
                                                         return body(tree);
                                                     });
        // Three codes about the store itself are folded into "not found". Anything else, including
        // the codes that the body returns, passes through unchanged.
        if (code == CALL_MISC_OSTORE_ERROR || code == CALL_NO_COLLECTION_EXISTS ||
            code == CALL_NO_DATABASE_EXISTS)
            return HIER_E_NOT_FOUND;
        return code;
    }

    // A change: the body fills the announcements (again from the start when the transaction is retried);
    // they go out once it has committed.
    HRESULT Change(int token, std::int32_t bit, const zp::objectstore::TransactionLabel& label,
                   const std::function<HRESULT(CHierarchyTree&, Announcements&)>& body)
    {
        // The token is checked before a transaction is opened, so a refused caller never touches
        // the database.
        if (const HRESULT hr = CheckToken(token, bit); FAILED(hr))
            return hr;
        Announcements out;
        const HRESULT hr = RunTree(label, zp::objectstore::TransactionKind::Update,
                                   [&](CHierarchyTree& tree)
                                   {
                                       // Without this, an attempt that queued a rename and was
                                       // then retried would leave two entries, and the sinks would
                                       // hear of one change twice.
                                       out.clear();
                                       return body(tree, out);
                                   });
        // Any answer but S_OK, even another success code, sends nothing.
        if (hr != S_OK)
            return hr;
        // No transaction of this change is open here, so a sink may call back into the server.
        // Announcements go out in the order in which the body queued them.
        for (const auto& announce : out)
            announce();
        return S_OK;
    }

    HRESULT Read(int token, const zp::objectstore::TransactionLabel& label,
                 const std::function<HRESULT(CHierarchyTree&)>& body)
    {
        // Reading needs only the session permission, whichever element is asked for.
        if (const HRESULT hr = CheckToken(token, kBitSession); FAILED(hr))
            return hr;
        return RunTree(label, zp::objectstore::TransactionKind::ReadOnly, body);
    }

    // Recompute aggregate (E, v): keeps each aggregate the largest of the element's own state and its
    // children's aggregates, from E upward; true when E changed.
    static bool Recompute(CHierarchyTree& tree, CHierarchyElement* e, LONG v, Announcements& out)
    {
        // The argument v is a starting value, not the final one. Take an element with aggregate 3
        // and children at 1 and 2, whose own state falls from 3 to 0: v starts at 0, the children
        // lift it to 2, and 2 is stored, announced and handed to the parent. Had one child stood
        // at 3, v would be 3 again and the walk would end there.
        const LONG a = e->m_lAggAlarmState;
        // Children are read only when the value would drop, since one of them may still hold the
        // aggregate up. A value at or above the old aggregate needs no such search.
        if (v < a)
            for (const auto& child : tree.ChildRefs(*e))
                if (const CHierarchyElement* c = tree.Get(child))
                    v = std::max(v, c->m_lAggAlarmState);
        v = std::max(v, e->m_lAlarmState);
        // An unchanged aggregate cannot alter the parent's, so the climb stops here and nothing is
        // queued.
        if (v == a)
            return false;
        // This must be stored before the parent is recomputed, because the parent reads its
        // children's aggregates from the elements.
        e->m_lAggAlarmState = v;
        out.push_back(NotifyState(*e));
        // The recursion climbs one level per call and ends at an element without a parent.
        // Elements are queued from the bottom up.
        if (CHierarchyElement* parent = tree.Parent(*e))
            Recompute(tree, parent, v, out);
        return true;
    }

    // --- IHierarchy

    HRESULT SendHierarchy(int token)
    {
        // The token is checked once for the whole walk and not again for each element.
        if (const HRESULT hr = CheckToken(token, kBitSession); FAILED(hr))
            return hr;
        if (!m_db)
            return HIER_E_NO_DATABASE;
        // Each element is read, with its children, in a short transaction of its own just before it is sent:
        // calls that arrive while a sink is called see no open transaction, an element they changed goes
        // out as it now stands and one they deleted is skipped.
        struct Pending
        {
            // Kept as a reference and not as a pointer, because the element is looked up again in
            // a later transaction.
            Ref<CHierarchyElement> ref;
            // The uid under which the parent was sent, or kTopUid for an element directly below
            // the top.
            LONG parentUid;
        };
        // The walk is depth first with an explicit stack, and a parent is sent before its
        // children. Children are pushed in reverse so that the first is popped first: with 1 and 2
        // below the top and 3 below 1, the stack goes from 2,1 to 2,3 to 2, and the sinks see 1,
        // 3, 2.
        std::vector<Pending> stack;
        HRESULT hr = RunTree(ZP_TX_LABEL("tx_send_hierarchy_top"), zp::objectstore::TransactionKind::ReadOnly,
                             [&](CHierarchyTree& tree)
                             {
                                 // A retried transaction would otherwise push the same elements a
                                 // second time.
                                 stack.clear();
                                 CHierarchyElement* top = tree.Top();
                                 if (!top)
                                     return HIER_E_NOT_FOUND;
                                 auto children = tree.ChildRefs(*top);
                                 for (auto it = children.rbegin(); it != children.rend(); ++it)
                                     stack.push_back({*it, kTopUid});
                                 return S_OK;
                             });
        if (FAILED(hr))
            return hr;
        const auto self = shared_from_this(); // a sink may release this object meanwhile
        while (!stack.empty())
        {
            // This must be a copy, since pop_back destroys the entry that back refers to.
            const Pending next = stack.back();
            stack.pop_back();
            bool found = false;
            LONG uid = 0, type = 0, firmware = 0;
            LONG alarm = 0, agg = 0, online = 0, connected = 0, enabled = 0, limits = 0, broadcast = 0;
            std::string name;
            std::vector<Ref<CHierarchyElement>> children;
            hr = RunTree(ZP_TX_LABEL("tx_send_hierarchy_element"), zp::objectstore::TransactionKind::ReadOnly,
                         [&](CHierarchyTree& tree)
                         {
                             // Reset for each attempt, because an earlier one may have found the
                             // element before it was retried.
                             found = false;
                             CHierarchyElement* e = tree.Get(next.ref);
                             // S_OK with found still false lets the walk go on with the next
                             // entry; an error code would end it. The children of a skipped
                             // element are never pushed.
                             if (!e || tree.Tx().IsDeleted(e))
                                 return S_OK;
                             found = true;
                             uid = e->m_lUID;
                             type = e->m_lType;
                             firmware = e->m_lFirmwareStatus;
                             alarm = e->m_lAlarmState;
                             agg = e->m_lAggAlarmState;
                             online = e->m_lOnlineState;
                             connected = e->m_lConnectedState;
                             enabled = e->m_lEnabledState;
                             limits = e->m_lLimitsState;
                             broadcast = e->m_lBroadcastState;
                             name = e->m_name;
                             children = tree.ChildRefs(*e);
                             return S_OK;
                         });
            if (FAILED(hr))
                return hr;
            if (!found)
                continue;
            // An element directly below the top is sent as its own parent: uid 5 goes out with
            // parent 5, and its child 8 also with parent 5. Clients never see kTopUid from here.
            const LONG parentUid = next.parentUid == kTopUid ? uid : next.parentUid;
            hr = m_points->Fire<P::IHierarchyNotifyPrx>(
                [&](const auto& sink)
                {
                    return sink->NotifyAdd(uid, parentUid, type, alarm, agg, online, connected, enabled,
                                           limits, broadcast, name);
                });
            // NotifyAdd has no field for the firmware status, so elements of this type need a
            // second notification, sent through another point.
            if (type == kElementQnb)
                hr = m_points->Fire<P::IQNBFirmwareStatusNotifyPrx>(
                    [&](const auto& sink) { return sink->NotifyQNBFirmwareStatus(uid, firmware); });
            if (FAILED(hr))
                return hr;
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back({*it, uid});
        }
        return S_OK;
    }

    HRESULT SetQNBAutosort(int value)
    {
        if (!m_db)
            return HIER_E_NO_DATABASE;
        AnnounceToAll([&](const auto& sink) { return sink->NotifyQNBAutosort(value); });
        const HRESULT hr = RunTree(ZP_TX_LABEL("tx_set_autosort"), zp::objectstore::TransactionKind::Update,
                                   [&](CHierarchyTree& tree)
                                   {
                                       // Only 1 is stored as 1; any other value, such as 0 or 5,
                                       // is stored as 0.
                                       tree.Tx().SetRoot(kAutosortRoot, std::int64_t{value == 1 ? 1 : 0});
                                       return S_OK;
                                   });
        if (FAILED(hr))
            return hr; // a database error: the method frame's "not found"
        // Set only after the transaction has succeeded, so a failed write leaves GetQNBAutosort
        // with its earlier answer.
        m_autosort = value;
        return S_OK;
    }

    HRESULT GetQNBAutosort(int& value) const
    {
        if (!m_db)
            return HIER_E_NO_DATABASE;
        // Answered from the member without opening a transaction; OpenDatabase and SetQNBAutosort
        // fill it.
        value = m_autosort;
        return S_OK;
    }

    // --- IHierarchyUpdate

    HRESULT Add(int token, int uid, int parentUid, int type, const ElementStates& states,
                const std::string& name)
    {
        return Change(
            token, kBitTree, ZP_TX_LABEL("tx_add"),
            [&](CHierarchyTree& tree, Announcements& out)
            {
                // A uid must be unique in the tree, because the calls find their element by it
                // alone.
                if (tree.Find(uid))
                    return HIER_E_EXISTS;
                // A parent equal to the new uid stands for the first top-level element: Add with
                // uid 7 and parent 7 puts 7 below that element. If there is none, the answer is
                // HIER_E_NOT_FOUND, as for an unknown parent.
                CHierarchyElement* parent = parentUid == uid ? tree.FirstTopLevel() : tree.Find(parentUid);
                if (!parent)
                    return HIER_E_NOT_FOUND;
                CHierarchyElement* e = tree.NewElement(uid, parent, type, states, name);
                tree.Enter(*e);
                // The ancestors' aggregates stay as they are until a later update reaches them.
                out.push_back(
                    [=]
                    {
                        AnnounceToAll(
                            [&](const auto& sink)
                            {
                                // The alarm state is sent twice, the second time as the aggregate:
                                // a new element has no children, so its own state is the largest.
                                // The states and the name were captured by value, because this
                                // runs after the transaction body has returned.
                                return sink->NotifyAdd(uid, parentUid, type, states.alarm, states.alarm,
                                                       states.online, states.connected, states.enabled,
                                                       states.limits, states.broadcast, name);
                            });
                    });
                return S_OK;
            });
    }

    HRESULT Delete(int token, int uid)
    {
        return Change(token, kBitTree, ZP_TX_LABEL("tx_delete"),
                      [&](CHierarchyTree& tree, Announcements& out)
                      {
                          CHierarchyElement* e = tree.Find(uid);
                          if (!e)
                              return HIER_E_NOT_FOUND;
                          // Only an element without children can be deleted, so a caller removes a
                          // subtree from its leaves upward.
                          if (!tree.ChildRefs(*e).empty())
                              return HIER_E_HAS_CHILDREN;
                          // The parent is looked up first, while the element is still part of the
                          // tree; after Remove the element must not be used.
                          CHierarchyElement* parent = tree.Parent(*e);
                          tree.Remove(*e);
                          // Queued before the recomputation, so sinks hear of the deletion first
                          // and then of the ancestors whose aggregates changed.
                          out.push_back(
                              [uid]
                              { AnnounceToAll([&](const auto& sink) { return sink->NotifyDelete(uid); }); });
                          // Starting from 0 makes Recompute work from what remains. A parent with
                          // aggregate 3, own state 1 and a remaining child at 2 comes down to 2;
                          // if another child still holds 3, nothing changes and nothing is
                          // announced.
                          if (parent)
                              Recompute(tree, parent, 0, out);
                          return S_OK;
                      });
    }

    HRESULT UpdateName(int token, int uid, const std::string& name)
    {
        return Change(token, kBitName, ZP_TX_LABEL("tx_update_name"),
                      [&](CHierarchyTree& tree, Announcements& out)
                      {
                          CHierarchyElement* e = tree.Find(uid);
                          if (!e)
                              return HIER_E_NOT_FOUND;
                          // Setting the name it already has answers S_OK without a write or an
                          // announcement.
                          if (e->m_name != name)
                          {
                              e->m_name = name;
                              out.push_back(NotifyName(uid, name));
                          }
                          return S_OK;
                      });
    }

    HRESULT UpdateState(int token, int uid, const ElementStates& states)
    {
        return Change(token, kBitSession, ZP_TX_LABEL("tx_update_state"),
                      [&](CHierarchyTree& tree, Announcements& out)
                      {
                          CHierarchyElement* e = tree.Find(uid);
                          if (!e)
                              return HIER_E_NOT_FOUND;
                          // The initializer is positional: alarm, online, connected, enabled,
                          // limits, broadcast. A new state has to be added here, in the
                          // assignments below and in the servants' lists in the same order.
                          const ElementStates old{e->m_lAlarmState,     e->m_lOnlineState,
                                                  e->m_lConnectedState, e->m_lEnabledState,
                                                  e->m_lLimitsState,    e->m_lBroadcastState};
                          // Repeated reports of the same states end here, without an announcement.
                          if (old == states)
                              return S_OK;
                          // The fields are written before Recompute is called, because it reads
                          // the element's own alarm state and its announcement copies the other
                          // values too.
                          e->m_lAlarmState = states.alarm;
                          e->m_lOnlineState = states.online;
                          e->m_lConnectedState = states.connected;
                          e->m_lEnabledState = states.enabled;
                          e->m_lLimitsState = states.limits;
                          e->m_lBroadcastState = states.broadcast;
                          // True means that Recompute has already queued this element with its new
                          // states, so queuing it again would send a duplicate. When only other
                          // states changed, or the aggregate held, the announcement below is still
                          // needed. For example, an alarm going from 1 to 2 under an aggregate of
                          // 3 held by a child leaves the aggregate alone.
                          if (old.alarm != states.alarm && Recompute(tree, e, states.alarm, out))
                              return S_OK;
                          out.push_back(NotifyState(*e));
                          return S_OK;
                      });
    }

    // --- the relays

    HRESULT QNBFirmwareStatusUpdate(int uid, int status)
    {
        // Without a database the report is dropped and answered with S_OK, unlike Read and Change,
        // which answer HIER_E_NO_DATABASE.
        if (!m_db)
            return S_OK;
        const HRESULT hr =
            RunTree(ZP_TX_LABEL("tx_firmware_status"), zp::objectstore::TransactionKind::Update,
                    [&](CHierarchyTree& tree)
                    {
                        CHierarchyElement* e = tree.Find(uid);
                        if (!e)
                            return HIER_E_NOT_FOUND;
                        // Stored as well as relayed, so that a client that calls SendHierarchy
                        // later receives the last known status.
                        e->m_lFirmwareStatus = status;
                        return S_OK;
                    });
        // An unknown uid or a failed transaction stops here, and the sinks hear only of a status
        // that was committed.
        if (hr != S_OK)
            return hr;
        return RelayToAll<P::IQNBFirmwareStatusNotifyPrx>(
            [&](const auto& sink) { return sink->NotifyQNBFirmwareStatus(uid, status); });
    }

    // The restore's progress comes from the central server alone: its certificate or its service session.
    template <class Call> HRESULT RestoreRelay(int token, const char* operation, Call&& call)
    {
        // Nothing is stored by this relay, so it works without a database; it needs only the
        // checker.
        if (!m_check || !m_check->HasInterface())
            return HIER_E_NO_CHECKER;
        if (m_check->CheckSiteCaller(token, operation) != PermissionOutcome::Granted)
            return HIER_E_NO_PERMISSION;
        // The caller receives the fire result of the last live object, or S_OK when there is none.
        return RelayToAll<P::IQNBRestoreNotifyPrx>(call);
    }

    HRESULT Ping()
    {
        // Holds the object for the length of the call, since a sink may release it meanwhile. Only
        // this object's own sinks are pinged, not those of the other live objects.
        const auto self = shared_from_this();
        return SidePing(
            [this]
            { m_points->Fire<P::IHierarchyNotifyPrx>([](const auto& sink) { return sink->Ping(); }); });
    }

private:
    void OpenDatabase()
    {
        const std::string path = ReadServerValue(kDatabaseValue);
        // An unset path or a failed open leaves m_db null and reports nothing; construction goes
        // on, and later tree calls answer HIER_E_NO_DATABASE.
        if (path.empty())
            return;
        std::shared_ptr<Database> db;
        if (FAILED(Database::Open(path, zp::objectstore::OpenMode::Update, db)))
            return;
        // Set before the transaction, because RunTree works on m_db.
        m_db = db;
        // The result is collected in a local and copied to the member only after the commit.
        int autosort = 1;
        Announcements out;
        const HRESULT hr = RunTree(ZP_TX_LABEL("tx_construct"), zp::objectstore::TransactionKind::Update,
                                   [&](CHierarchyTree& tree)
                                   {
                                       out.clear();
                                       Transaction& tx = tree.Tx();
                                       // A database that has no sorting value yet gets 1 written
                                       // to it, so later openings find it stored.
                                       auto stored = tx.RootInteger(kAutosortRoot);
                                       if (!stored)
                                       {
                                           tx.SetRoot(kAutosortRoot, std::int64_t{1});
                                           stored = 1;
                                       }
                                       autosort = *stored == 1 ? 1 : 0;
                                       // The first top-level element carries this computer's name.
                                       // After a move to another computer or a rename, the stored
                                       // name differs and is corrected here; an equal name is
                                       // neither written nor announced. An empty tree is no error.
                                       if (CHierarchyElement* first = tree.FirstTopLevel())
                                       {
                                           const std::string computer = ComputerName();
                                           if (first->m_name != computer)
                                           {
                                               first->m_name = computer;
                                               out.push_back(NotifyName(first->m_lUID, computer));
                                           }
                                       }
                                       return S_OK;
                                   });
        // A database that opens but cannot complete this first transaction is given up, so the
        // object behaves as if it had none.
        if (hr != S_OK)
        {
            m_db.reset();
            return;
        }
        m_autosort = autosort;
        // This object is not in the registry yet and is not told.
        for (const auto& announce : out)
            announce();
    }

    std::shared_ptr<zp::remote::CConnectionPointFacet> m_points;
    // Made by Construct and dropped by End; null outside that span.
    std::unique_ptr<CPermissionCheck> m_check;
    // Null unless both the opening and the first transaction succeeded.
    std::shared_ptr<Database> m_db;
    // Starts at 1, the same value that OpenDatabase stores when the database holds none.
    int m_autosort = 1;
    // Goes from true to false once, in End, and is never set back.
    bool m_alive = true;
};

// --- the servants of the incoming interfaces

class CHierarchy final : public P::IHierarchy
{
public:
    // The servant shares ownership, so the object lives at least as long as any servant that
    // clients can still reach.
    explicit CHierarchy(std::shared_ptr<CPimbrookel> o) : m_o(std::move(o)) {}

    int GetFirstRoot(int token, int& uid, const Ice::Current&) override
    {
        // Clients walk the tree from here: GetFirstChild goes down, GetNext goes sideways and
        // GetParent goes up. Each step is its own transaction, so the tree may change between two
        // steps.
        return m_o->Read(token, ZP_TX_LABEL("tx_get_first_root"),
                         [&](CHierarchyTree& tree)
                         {
                             const CHierarchyElement* first = tree.FirstTopLevel();
                             if (!first)
                                 return HIER_E_NOT_FOUND;
                             uid = first->m_lUID;
                             return S_OK;
                         });
    }
    int GetNext(int token, int uid, int& nextUid, const Ice::Current&) override
    {
        return m_o->Read(token, ZP_TX_LABEL("tx_get_next"),
                         [&](CHierarchyTree& tree)
                         {
                             const CHierarchyElement* e = tree.Find(uid);
                             // An unknown uid and an element without a parent get the same answer.
                             const CHierarchyElement* parent = e ? tree.Parent(*e) : nullptr;
                             if (!parent)
                                 return HIER_E_NOT_FOUND;
                             const auto siblings = tree.ChildRefs(*parent);
                             // The next sibling is found by position in the parent's list. With
                             // siblings 4, 7 and 9, asking after 7 gives 9, and asking after 9
                             // gives HIER_E_END_OF_WALK with nextUid left unset.
                             const auto at =
                                 std::find(siblings.begin(), siblings.end(), Ref<CHierarchyElement>(e));
                             if (at == siblings.end() || at + 1 == siblings.end())
                                 return HIER_E_END_OF_WALK;
                             nextUid = tree.Get(*(at + 1))->m_lUID;
                             return S_OK;
                         });
    }
    int GetFirstChild(int token, int uid, int& childUid, const Ice::Current&) override
    {
        return m_o->Read(token, ZP_TX_LABEL("tx_get_first_child"),
                         [&](CHierarchyTree& tree)
                         {
                             const CHierarchyElement* e = tree.Find(uid);
                             if (!e)
                                 return HIER_E_NOT_FOUND;
                             // An element without children is a normal end of the walk, told apart
                             // from an unknown uid by its own code.
                             const auto first = tree.Children(*e)->Retrieve(0);
                             if (!first)
                                 return HIER_E_END_OF_WALK;
                             childUid = tree.Get(*first)->m_lUID;
                             return S_OK;
                         });
    }
    int GetParent(int token, int uid, int& parentUid, const Ice::Current&) override
    {
        return m_o->Read(token, ZP_TX_LABEL("tx_get_parent"),
                         [&](CHierarchyTree& tree)
                         {
                             const CHierarchyElement* e = tree.Find(uid);
                             const CHierarchyElement* parent = e ? tree.Parent(*e) : nullptr;
                             if (!parent)
                                 return HIER_E_NOT_FOUND;
                             parentUid = parent->m_lUID;
                             return S_OK;
                         });
    }
    int SendHierarchy(int token, const Ice::Current&) override { return m_o->SendHierarchy(token); }
    int GetName(int token, int uid, std::string& name, const Ice::Current&) override
    {
        return m_o->Read(token, ZP_TX_LABEL("tx_get_name"),
                         [&](CHierarchyTree& tree)
                         {
                             const CHierarchyElement* e = tree.Find(uid);
                             if (!e)
                                 return HIER_E_NOT_FOUND;
                             name = e->m_name;
                             return S_OK;
                         });
    }
    int GetState(int token, int uid, int& alarm, int& agg, int& online, int& connected, int& enabled,
                 int& limits, int& broadcast, const Ice::Current&) override
    {
        return m_o->Read(token, ZP_TX_LABEL("tx_get_state"),
                         [&](CHierarchyTree& tree)
                         {
                             const CHierarchyElement* e = tree.Find(uid);
                             if (!e)
                                 return HIER_E_NOT_FOUND;
                             alarm = e->m_lAlarmState;
                             // The aggregate is only readable; clients cannot set it, since
                             // UpdateState takes the six other states and Recompute derives this
                             // one.
                             agg = e->m_lAggAlarmState;
                             online = e->m_lOnlineState;
                             connected = e->m_lConnectedState;
                             enabled = e->m_lEnabledState;
                             limits = e->m_lLimitsState;
                             broadcast = e->m_lBroadcastState;
                             return S_OK;
                         });
    }
    int GetType(int token, int uid, int& type, const Ice::Current&) override
    {
        return m_o->Read(token, ZP_TX_LABEL("tx_get_type"),
                         [&](CHierarchyTree& tree)
                         {
                             const CHierarchyElement* e = tree.Find(uid);
                             if (!e)
                                 return HIER_E_NOT_FOUND;
                             type = e->m_lType;
                             return S_OK;
                         });
    }
    // Open to every client (it takes no token), so the caller is named in the log.
    int SetQNBAutosort(int value, const Ice::Current& current) override
    {
        // The temporary string from PeerAddressOf lives until the end of the full statement, so
        // its c_str stays valid during the write.
        zp::log::Write(zp::log::Level::Info, "hierarchy", "the control units' sorting set to %d by %s", value,
                       zp::remote::PeerAddressOf(current.con).c_str());
        return m_o->SetQNBAutosort(value);
    }
    int GetQNBAutosort(int& value, const Ice::Current&) override { return m_o->GetQNBAutosort(value); }

private:
    std::shared_ptr<CPimbrookel> m_o;
};

class CHierarchyUpdate final : public P::IHierarchyUpdate
{
public:
    explicit CHierarchyUpdate(std::shared_ptr<CPimbrookel> o) : m_o(std::move(o)) {}

    int Add(int token, int uid, int parentUid, int type, int alarm, int online, int connected, int enabled,
            int limits, int broadcast, std::string name, const Ice::Current&) override
    {
        // The braces fill ElementStates by position. The values are all integers, so a swapped
        // pair would compile without complaint.
        return m_o->Add(token, uid, parentUid, type, {alarm, online, connected, enabled, limits, broadcast},
                        name);
    }
    int Delete(int token, int uid, const Ice::Current&) override { return m_o->Delete(token, uid); }
    int UpdateName(int token, int uid, std::string name, const Ice::Current&) override
    {
        return m_o->UpdateName(token, uid, name);
    }
    int UpdateState(int token, int uid, int alarm, int online, int connected, int enabled, int limits,
                    int broadcast, const Ice::Current&) override
    {
        return m_o->UpdateState(token, uid, {alarm, online, connected, enabled, limits, broadcast});
    }

private:
    std::shared_ptr<CPimbrookel> m_o;
};

class CRestoreUpdate final : public P::IQNBRestoreUpdate
{
public:
    explicit CRestoreUpdate(std::shared_ptr<CPimbrookel> o) : m_o(std::move(o)) {}

    int QNBRestoreTaskBeginUpdate(int token, int srcUid, int taskUid, const Ice::Current&) override
    {
        // The lambda captures by reference, which holds because the relay calls it before
        // RestoreRelay returns; nothing is queued here as it is in Change.
        return m_o->RestoreRelay(token, "QNBRestoreTaskBeginUpdate",
                                 [&](const auto& sink)
                                 { return sink->QNBRestoreTaskBegin(srcUid, taskUid); });
    }
    int QNBRestoreJBNStatusUpdate(int token, int srcUid, int jbnUid, short startModel, short endModel,
                                  const Ice::Current&) override
    {
        return m_o->RestoreRelay(token, "QNBRestoreJBNStatusUpdate",
                                 [&](const auto& sink)
                                 { return sink->QNBRestoreJBNStatus(srcUid, jbnUid, startModel, endModel); });
    }

private:
    std::shared_ptr<CPimbrookel> m_o;
};

class CFirmwareStatusUpdate final : public P::IQNBFirmwareStatusUpdate
{
public:
    explicit CFirmwareStatusUpdate(std::shared_ptr<CPimbrookel> o) : m_o(std::move(o)) {}
    // The firmware's progress comes from the central server alone; without a token, only its certificate
    // tells it from a client.
    int QNBFirmwareStatusUpdate(int uid, int status, const Ice::Current& current) override
    {
        // This interface has no token to check, so the decision rests on the connection alone and
        // is made before the shared object is reached. A refusal is logged with the caller's
        // address.
        if (!zp::remote::IsSiteServerPeer(current.con))
        {
            zp::log::Write(zp::log::Level::Warning, "security",
                           "refused QNBFirmwareStatusUpdate from %s: only the site's own servers call it",
                           zp::remote::PeerAddressOf(current.con).c_str());
            return HIER_E_NO_PERMISSION;
        }
        return m_o->QNBFirmwareStatusUpdate(uid, status);
    }

private:
    std::shared_ptr<CPimbrookel> m_o;
};

class CPing final : public P::IZephrinPingCM
{
public:
    explicit CPing(std::shared_ptr<CPimbrookel> o) : m_o(std::move(o)) {}
    int Ping(const Ice::Current&) override { return m_o->Ping(); }

private:
    std::shared_ptr<CPimbrookel> m_o;
};
} // namespace

// Makes one object with its interfaces. It answers S_OK even when the database could not be
// opened; that shows only in the later calls.
HRESULT MakePimbrookel(zp::remote::CObjectFacets& made)
{
    auto object = std::make_shared<CPimbrookel>();
    // Run after make_shared, because registering needs a shared_ptr that already owns the object.
    object->Construct();
    object->Points()->AddTo(made);
    // Each servant holds its own reference to the same object, so a change made through one
    // interface is seen through the others.
    made.facets["IHierarchy"] = std::make_shared<CHierarchy>(object);
    made.facets["IHierarchyUpdate"] = std::make_shared<CHierarchyUpdate>(object);
    made.facets["IQNBRestoreUpdate"] = std::make_shared<CRestoreUpdate>(object);
    made.facets["IQNBFirmwareStatusUpdate"] = std::make_shared<CFirmwareStatusUpdate>(object);
    made.facets["IZephrinPingCM"] = std::make_shared<CPing>(object);
    // The callback holds a reference too, so the object still exists when End runs. Without this
    // call it would stay in the registry's count.
    made.destroyed = [object] { object->End(); };
    return S_OK;
}

std::size_t LiveObjectCount()
{
    // Counts registry entries without checking whether their objects still exist; an entry leaves
    // only through End.
    return Registry().size();
}
} // namespace zp::server::pimbrook
