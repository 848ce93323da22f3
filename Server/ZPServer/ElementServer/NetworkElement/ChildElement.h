// CChildElement: the base of the elements below a control unit (cards, ports, modems), whose unit-facing
// operations only ask the parent: unit connected (0 without a parent), connection lost, connection failure,
// the pending requests dropped, the uid at a position (0 without a parent) and the unit address (empty
// without a parent).
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"

namespace zp::server
{
class CChildElement : public CNetworkElement
{
    ZP_PERSISTENT(CChildElement, CNetworkElement)
public:
    LONG request_connection(Transaction& tx) override;
    LONG connection_lost(Transaction& tx) override;
    void connection_failed(Transaction& tx, const std::string& what) override;
    void cancel_connection_request(Transaction& tx, CNetworkElement* element) override;
    LONG get_master_zda_uid(Transaction& tx, SHORT position) override;
    std::string get_ip_address(Transaction& tx) override;

    template <class B> static void Describe(B& b) { CNetworkElement::Describe(b); }

protected:
    explicit CChildElement(zp::objectstore::LoadTag tag) : CNetworkElement(tag) {}
    explicit CChildElement(const std::string& databasePath) : CNetworkElement(databasePath) {}
};
} // namespace zp::server
