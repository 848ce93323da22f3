// The element manager's shared part.
#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManagerStart.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Log/Log.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/ServerObjects.h"

#include "PIMBROOKLib.h"
#include "SEDGEFALLLib.h"

#include <Ice/Proxy.h>

#include <atomic>

namespace zp::server
{
namespace
{
std::atomic<ElementManager*> g_manager{nullptr};
std::atomic<LabelCollection*> g_labels{nullptr};
// The process's start-up work is done once: by the first manager whose construction gets there.
std::atomic<bool> g_started{false};

// Sets the global when it is empty; true when it now holds `value`.
template <class T> bool claim(std::atomic<T*>& global, T* value)
{
    T* expected = nullptr;
    return global.compare_exchange_strong(expected, value);
}
// Clears the global when it holds `value`.
template <class T> void release(std::atomic<T*>& global, T* value)
{
    T* expected = value;
    (void)global.compare_exchange_strong(expected, nullptr);
}
} // namespace

// A hierarchy model object of our own: the caller's copy of the proxy keeps it alive.
template <class Prx> struct ElementManager::ModelObject
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::shared_ptr<Prx> proxy;
};

template <class Prx>
std::shared_ptr<ElementManager::ModelObject<Prx>> ElementManager::make_model_object(const char* iid)
{
    zp::remote::RemoteQI qi{iid, nullptr, E_NOINTERFACE};
    auto made = std::make_shared<ModelObject<Prx>>();
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_Pimbrookel, {}, 1, &qi, &made->object);
    if (SUCCEEDED(hr) && FAILED(qi.hr))
        hr = qi.hr;
    if (FAILED(hr) || !qi.itf)
    {
        zp::log::Write(zp::log::Level::Warning, "server", "element manager: no %s of the hierarchy model: %s",
                       iid, HResultText(FAILED(hr) ? hr : E_NOINTERFACE).c_str());
        return nullptr;
    }
    made->proxy = Ice::uncheckedCast<Prx>(qi.itf);
    return made;
}

ElementManager::ElementManager(LONG token, std::function<void()> stopPending)
    : m_token(token), m_stopPending(std::move(stopPending))
{
    // 1. The element collection.
    std::string database;
    if (read_server_text(kDatabaseValue, database) != 0 || database.empty() ||
        !m_collection.initialize(database))
        zp::log::Write(zp::log::Level::Warning, "server",
                       "element manager: the central database '%s' cannot be opened: no elements",
                       database.c_str());

    // 2. The labels, for update.
    m_labels = std::make_unique<LabelCollection>(false);
    (void)claim(g_labels, m_labels.get());

    // 3. The session count is 0 (its member initialiser).

    // 4. The interface cache.
    m_cache = std::make_unique<CServerInterfaceCache>();
    if (!get_interface_cache())
        set_interface_cache(m_cache.get());

    // 5. The system controller's label, stored again at every start.
    m_labels->insert_element(0, kSystemControllerLabel);

    // 6. The hierarchy model, once per interface.
    m_hierarchy = make_model_object<Zephrin::Pimbrook::IHierarchyPrx>("IHierarchy");
    m_hierarchyUpdate = make_model_object<Zephrin::Pimbrook::IHierarchyUpdatePrx>("IHierarchyUpdate");

    if (claim(g_manager, this))
        set_element_token(m_token); // what element code passes to the side servers

    // 7. The start-up work, once per process.
    bool expected = false;
    if (!g_started.compare_exchange_strong(expected, true))
        return;
    auto start = std::make_unique<CElementManagerStart>();
    m_constructionResult = start->begin(*this, token);
    if (FAILED(m_constructionResult))
    {
        g_started = false;
        return;
    }
    m_start = std::move(start);
    // A started manager holds the process: the server lives until it is stopped, not until its last client
    // goes (it keeps units connected and prunes daily with nobody attached).
    zp::remote::CoAddRefServerProcess();
}

ElementManager::~ElementManager()
{
    if (m_start)
    {
        m_start->end(*this, m_stopPending);
        m_start.reset();
        zp::remote::CoReleaseServerProcess();
        g_started = false;
    }
    release(g_manager, this);
    if (m_stopPending)
        m_stopPending();

    // 3. The hierarchy model's objects.
    m_hierarchy.reset();
    m_hierarchyUpdate.reset();
    if (m_stopPending)
        m_stopPending();

    // 4. Labels, cache, collection.
    release(g_labels, m_labels.get());
    m_labels->close();
    m_labels.reset();
    if (get_interface_cache() == m_cache.get())
        set_interface_cache(nullptr);
    m_cache.reset();
    m_collection.close();
}

void ElementManager::add_data_connection()
{
    std::lock_guard lock(m_sessionMutex);
    ++m_sessions;
}

void ElementManager::remove_data_connection()
{
    std::lock_guard lock(m_sessionMutex);
    if (m_sessions > 0)
        --m_sessions;
}

int ElementManager::has_data_connections()
{
    std::lock_guard lock(m_sessionMutex);
    return m_sessions > 0 ? 1 : 0;
}

CNetworkElement* ElementManager::find_element(LONG uid)
{
    return m_collection.get_element_ne_collection(uid);
}

std::shared_ptr<Zephrin::Pimbrook::IHierarchyUpdatePrx> ElementManager::get_hierarchy_update() const
{
    if (!m_hierarchyUpdate)
        return nullptr;
    // Shares the ownership of the model object, so that it outlives the manager while the caller holds it.
    return {m_hierarchyUpdate, m_hierarchyUpdate->proxy.get()};
}

void ElementManager::start_forward_event_thread(LONG uid, ULONG eventId, LONG /*reserved*/)
{
    if (m_start)
        m_start->start_forward_event_thread(uid, eventId);
}

void ElementManager::db_sync(const AlarmSyncOperation& syncAlarms)
{
    if (!alarm_sync_enabled())
        return;
    std::vector<int> uids;
    if (const char* name = get_database_name())
    {
        DatabasePtr db;
        if (SUCCEEDED(open_database(name, false, db)))
        {
            (void)run_transaction(*db, ZP_TX_LABEL("db_sync"), TransactionKind::Update,
                                  [&](Transaction& tx)
                                  {
                                      uids.clear();
                                      const std::int64_t last = tx.RootInteger("UID").value_or(0);
                                      for (std::int64_t uid = 0; uid <= last; ++uid)
                                          if (CNetworkElement* element = find_element(static_cast<LONG>(uid)))
                                          {
                                              if (syncAlarms)
                                                  syncAlarms(tx, *element);
                                              uids.push_back(static_cast<int>(uid));
                                          }
                                  });
            close_database(db);
        }
    }
    std::shared_ptr<Ice::ObjectPrx> itf;
    if (FAILED(get_interface(SLOT_ALARM_SYNC, itf)))
        return;
    auto sync = Ice::uncheckedCast<Zephrin::Sedgefall::IAlarmSyncPrx>(itf);
    (void)zp::remote::Modal([&]
                            { return sync->CheckElements(m_token, uids, static_cast<int>(uids.size())); });
}

ElementManager* get_element_manager()
{
    return g_manager.load();
}

LabelCollection* get_label_collection()
{
    return g_labels.load();
}
} // namespace zp::server
