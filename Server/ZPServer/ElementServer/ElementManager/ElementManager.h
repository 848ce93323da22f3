// The element manager: the one object of the central server that owns what all element code shares: the
// element collection, the label collection (opened for update), the interface cache, the hierarchy model's
// two interfaces and the count of open live-data sessions. run_server builds it on the main thread after the
// login and destroys it there after the message loop.
//
// The first manager of the process also starts the server's work: it takes the boot notices of the units
// (the outside BootMessageSource, whose creation failing fails the construction), tells every element that
// the server starts (and, when destroyed, stops), logs the start entry, runs the daily pruning of the modems'
// broadcast lists on the server clock, and holds the process's lock, so that the server lives until it is
// stopped. Its event senders (the boot notices, start_forward_event_thread) are plain threads that hand the
// event to the server's own SystemControllerManager, retried every 50 ms while the main thread's filter
// refuses it; the destruction ends their retrying and joins them.
//
// The process's manager, labels and cache are the first manager's: a second manager builds its own but
// leaves the globals alone, and destroying it leaves the first one's in place.
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/NECollection.h"

#include "Com/Types.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Zephrin::Pimbrook
{
class IHierarchyPrx;
class IHierarchyUpdatePrx;
} // namespace Zephrin::Pimbrook

namespace zp::server
{
class CServerInterfaceCache;
class LabelCollection;
class CElementManagerStart;

// String resource 125: the label stored for Element UID 0 at every start.
inline constexpr UINT IDS_SYSTEM_CONTROLLER = 125;
inline constexpr const char* kSystemControllerLabel = "System Controller";

class ElementManager
{
public:
    // With the server's token: opens the element collection and the label collection on the central database
    // that the setting "database" names, builds the interface cache, stores "System Controller" for UID 0
    // and makes the hierarchy model's two objects (each null when the model is unavailable).
    // stopPending: reports the service's stop as pending (each step of the destruction calls it).
    explicit ElementManager(LONG token, std::function<void()> stopPending = {});
    ~ElementManager();
    ElementManager(const ElementManager&) = delete;
    ElementManager& operator=(const ElementManager&) = delete;

    // The live-data sessions (the port manager's connects and disconnects), under their lock; the count
    // never goes below 0.
    void add_data_connection();
    void remove_data_connection();
    // 1 when at least one session is open, else 0.
    int has_data_connections();

    // The element of the UID in the collection, or null. Joins the caller's transaction on this thread and
    // database file; the element is valid only inside it.
    CNetworkElement* find_element(LONG uid);
    // The hierarchy model's IHierarchyUpdate, or null. The caller's pointer keeps the model's object alive.
    std::shared_ptr<Zephrin::Pimbrook::IHierarchyUpdatePrx> get_hierarchy_update() const;

    // S_OK, or the failure that ended the start-up (the boot source could not be made): the server must
    // not serve then.
    HRESULT construction_result() const { return m_constructionResult; }
    // True when this manager did the process's start-up work (the first one whose construction got there).
    bool started() const { return m_start != nullptr; }

    // A thread that hands the server-made event (id, source UID, now, no payload) to the server's own
    // IProcessEvent, retried every 50 ms while refused. `reserved` is not used. Any thread.
    void start_forward_event_thread(LONG uid, ULONG eventId, LONG reserved);

    // With "AlarmSync" 1: syncAlarms on every element from UID 0 to root "UID" (in the transaction
    // "db_sync"), then the alarm server's CheckElements with their UIDs. Otherwise nothing. Main thread.
    using AlarmSyncOperation = std::function<void(Transaction&, CNetworkElement&)>;
    void db_sync(const AlarmSyncOperation& syncAlarms);

    LONG token() const { return m_token; }
    NECollection& collection() { return m_collection; }
    LabelCollection& labels() { return *m_labels; }
    CServerInterfaceCache& interface_cache() { return *m_cache; }

private:
    template <class Prx> struct ModelObject;
    template <class Prx> static std::shared_ptr<ModelObject<Prx>> make_model_object(const char* iid);

    NECollection m_collection;
    LONG m_token;
    std::unique_ptr<LabelCollection> m_labels;
    std::mutex m_sessionMutex;
    LONG m_sessions = 0;
    std::unique_ptr<CServerInterfaceCache> m_cache;
    std::shared_ptr<ModelObject<Zephrin::Pimbrook::IHierarchyPrx>> m_hierarchy;
    std::shared_ptr<ModelObject<Zephrin::Pimbrook::IHierarchyUpdatePrx>> m_hierarchyUpdate;
    std::function<void()> m_stopPending;
    HRESULT m_constructionResult = S_OK;
    std::unique_ptr<CElementManagerStart> m_start; // the start-up's work, the first manager's only
};

// The process's element manager and label collection: null before the first manager is built and after it
// is destroyed.
ElementManager* get_element_manager();
LabelCollection* get_label_collection();
} // namespace zp::server
