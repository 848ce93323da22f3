// Address-space marker over the session's object cache.
#include "ObjectStore/AddressSpaceMarker.h"

#include "ObjectStore/Session.h"

namespace zp::objectstore
{
AddressSpaceMarker::AddressSpaceMarker(Transaction& tx) : m_tx(tx), m_mark(tx.session().CacheMark()) {}

void AddressSpaceMarker::Release()
{
    m_tx.session().ReleaseCacheAfter(m_mark);
}
} // namespace zp::objectstore
