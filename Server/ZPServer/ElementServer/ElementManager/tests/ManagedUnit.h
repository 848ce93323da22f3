// A minimal control unit for the element manager's tests: reached directly, nothing to forward, and counts of
// its C++ destructions and of its removals (OnPersistentDelete). Test code only.
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"

namespace zp::server::testing
{
class CManagedUnit : public CNetworkElement
{
    ZP_PERSISTENT(CManagedUnit, CNetworkElement)
public:
    explicit CManagedUnit(zp::objectstore::LoadTag tag) : CNetworkElement(tag) {}
    explicit CManagedUnit(const std::string& path) : CNetworkElement(path) {}
    ~CManagedUnit() override { ++s_destroyed; }

    LONG request_connection(Transaction&) override { return 0; }
    LONG connection_lost(Transaction&) override { return 0; }
    void connection_failed(Transaction&, const std::string&) override {}
    void cancel_connection_request(Transaction&, CNetworkElement*) override {}
    HRESULT take_parent_state(Transaction&, LONG, LONG, LONG) override { return S_OK; }
    LONG get_master_zda_uid(Transaction&, SHORT) override { return 0; }
    HRESULT get_report_data(Transaction&, const ElementReportData&) override { return S_OK; }
    LONG get_position() override { return 0; }
    std::string get_ip_address(Transaction&) override { return {}; }
    _ELEMENTTYPE get_type() override { return ELEMENT_QNB; }

    static inline int s_destroyed = 0;
    static inline int s_deleted = 0;
    static void Describe(zp::objectstore::Builder<CManagedUnit>& b) { CNetworkElement::Describe(b); }

protected:
    void OnPersistentDelete(Transaction&) override { ++s_deleted; }
};
} // namespace zp::server::testing
