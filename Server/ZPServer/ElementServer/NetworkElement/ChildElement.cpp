// The unit-facing operations of the elements below a control unit.
#include "Server/ZPServer/ElementServer/NetworkElement/ChildElement.h"

namespace zp::server
{
// Passes the unit-facing calls of an element below a control unit on to its parent, so a call
// climbs the parent chain until it reaches a class that answers it differently. An element without
// a parent ends the climb quietly: numbers come back 0, the address empty, and the void calls do
// nothing.
ZP_REGISTER_PERSISTENT(CChildElement)

LONG CChildElement::request_connection(Transaction& tx)
{
    CNetworkElement* parent = get_parent(tx);
    return parent ? parent->request_connection(tx) : 0;
}

LONG CChildElement::connection_lost(Transaction& tx)
{
    CNetworkElement* parent = get_parent(tx);
    return parent ? parent->connection_lost(tx) : 0;
}

void CChildElement::connection_failed(Transaction& tx, const std::string& what)
{
    if (CNetworkElement* parent = get_parent(tx))
        parent->connection_failed(tx, what);
}

void CChildElement::cancel_connection_request(Transaction& tx, CNetworkElement* element)
{
    // `element` goes up unchanged, so the ancestor that handles the call sees the original
    // requester and not this element in between.
    if (CNetworkElement* parent = get_parent(tx))
        parent->cancel_connection_request(tx, element);
}

LONG CChildElement::get_master_zda_uid(Transaction& tx, SHORT position)
{
    CNetworkElement* parent = get_parent(tx);
    return parent ? parent->get_master_zda_uid(tx, position) : 0;
}

std::string CChildElement::get_ip_address(Transaction& tx)
{
    CNetworkElement* parent = get_parent(tx);
    return parent ? parent->get_ip_address(tx) : std::string();
}
} // namespace zp::server
