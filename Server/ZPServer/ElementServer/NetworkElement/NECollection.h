// The element collection: the dictionary from Element UID to element under the root "networkElements".
// Each operation runs its own transaction, which joins the caller's when the caller has one open on this
// thread and database file; an element it returns is valid only inside the caller's transaction.
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"

#include <string>

namespace zp::server
{
class NECollection
{
public:
    NECollection() = default;
    ~NECollection() { close(); }
    NECollection(const NECollection&) = delete;
    NECollection& operator=(const NECollection&) = delete;

    // Opens the database at `path` and finds the root (transaction "initialize"). False when the database
    // cannot be opened; a missing root leaves the collection empty.
    bool initialize(const std::string& path);
    void close();
    bool is_open() const { return m_db != nullptr; }
    const DatabasePtr& database() const { return m_db; }

    // The dictionary in the caller's transaction; null when the root was missing.
    ElementDictionary* dictionary(Transaction& tx) const { return tx.Get(m_elements); }
    // Transaction "insert_element".
    HRESULT insert_element(LONG uid, CNetworkElement* element);
    // Transaction "get_element_ne_collection": null for an unknown UID, an empty collection or a database
    // error.
    CNetworkElement* get_element_ne_collection(LONG uid);
    // The same lookup in the caller's transaction, without a nested one: for walks over many UIDs in one
    // update transaction, where each nested transaction would store the changes made so far first. Null
    // for an unknown UID or an empty collection.
    CNetworkElement* pick(Transaction& tx, LONG uid) const
    {
        return m_db ? tx.Pick(m_elements, uid) : nullptr;
    }
    // Transaction "remove": every entry under the UID.
    HRESULT remove(LONG uid);

private:
    DatabasePtr m_db;
    zp::objectstore::Ref<ElementDictionary> m_elements;
};
} // namespace zp::server
