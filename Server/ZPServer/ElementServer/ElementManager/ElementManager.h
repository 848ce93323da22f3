// The element manager: the one object of the central server that owns what all element code shares: the
// element collection, the label collection (opened for update), the interface cache, the hierarchy model's
// two interfaces and the count of open live-data sessions. run_server builds it on the main thread after the
// login and destroys it there after the message loop.
//
// The process's manager, labels and cache are the first manager's: a second manager builds its own but
// leaves the globals alone, and destroying it leaves the first one's in place.
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/NECollection.h"

#include "Com/Types.h"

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

// String resource 125: the label stored for Element UID 0 at every start.
inline constexpr UINT IDS_SYSTEM_CONTROLLER = 125;
inline constexpr const char* kSystemControllerLabel = "System Controller";

class ElementManager
{
public:
    // With the server's token: opens the element collection and the label collection on the central database
    // that the setting "database" names, builds the interface cache, stores "System Controller" for UID 0
    // and makes the hierarchy model's two objects (each null when the model is unavailable).
    explicit ElementManager(LONG token);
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
};

// The process's element manager and label collection: null before the first manager is built and after it
// is destroyed.
ElementManager* get_element_manager();
LabelCollection* get_label_collection();
} // namespace zp::server
