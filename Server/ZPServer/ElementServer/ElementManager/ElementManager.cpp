// The element manager's shared part.
#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Log/Log.h"
#include "Remote/Activation.h"

#include "PIMBROOKLib.h"

#include <Ice/Ice.h>

#include <atomic>

namespace zp::server
{
namespace
{
std::atomic<ElementManager*> g_manager{nullptr};
std::atomic<LabelCollection*> g_labels{nullptr};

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

ElementManager::ElementManager(LONG token) : m_token(token)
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
}

ElementManager::~ElementManager()
{
    release(g_manager, this);

    // 3. The hierarchy model's objects.
    m_hierarchy.reset();
    m_hierarchyUpdate.reset();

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

ElementManager* get_element_manager()
{
    return g_manager.load();
}

LabelCollection* get_label_collection()
{
    return g_labels.load();
}
} // namespace zp::server
