// The element collection.
#include "Server/ZPServer/ElementServer/NetworkElement/NECollection.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

namespace zp::server
{
// Keeps one open database and a reference to the element dictionary in it, and wraps each
// operation in a named transaction of its own. Opening starts with a close, so the object can be
// pointed at another path. The result tells only whether the database opened; when the root cannot
// be read, the reference is left empty. Inserts and removals need the database open and otherwise
// give ZPS_E_DATABASE_OPEN, while a lookup gives null.
bool NECollection::initialize(const std::string& path)
{
    close();
    if (FAILED(open_database(path, false, m_db)))
        return false;
    const HRESULT hr = ZP_READ_TRANSACTION(
        *m_db, "initialize",
        [&](Transaction& tx) { m_elements = tx.RootRef<ElementDictionary>("networkElements"); });
    // Drops whatever the failed read may have left in the reference.
    if (FAILED(hr))
        m_elements = {};
    return true;
}

void NECollection::close()
{
    // The reference points into the database, so it is cleared before the database is closed.
    m_elements = {};
    close_database(m_db);
}

HRESULT NECollection::insert_element(LONG uid, CNetworkElement* element)
{
    if (!m_db)
        return ZPS_E_DATABASE_OPEN;
    return ZP_UPDATE_TRANSACTION(*m_db, "insert_element",
                                 [&](Transaction& tx)
                                 {
                                     if (auto* elements = tx.Get(m_elements))
                                         elements->Insert(uid, element);
                                 });
}

CNetworkElement* NECollection::get_element_ne_collection(LONG uid)
{
    if (!m_db)
        return nullptr;
    CNetworkElement* element = nullptr;
    const HRESULT hr = ZP_READ_TRANSACTION(*m_db, "get_element_ne_collection",
                                           [&](Transaction& tx) { element = tx.Pick(m_elements, uid); });
    // The lambda may have set the pointer before the transaction failed, so the HRESULT decides
    // whether it is handed out.
    return FAILED(hr) ? nullptr : element;
}

HRESULT NECollection::remove(LONG uid)
{
    if (!m_db)
        return ZPS_E_DATABASE_OPEN;
    return ZP_UPDATE_TRANSACTION(*m_db, "remove",
                                 [&](Transaction& tx)
                                 {
                                     if (auto* elements = tx.Get(m_elements))
                                         elements->RemoveAll(uid);
                                 });
}
} // namespace zp::server
