// The frame of the port manager's data families (live, analyzer, demodulator, archive): one method of a
// family's facet through the port manager's method table, on the port of the UID, and the frame of the
// shared data steps (PortDataSteps.h) in which each step runs as such a method.
#pragma once

#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"
#include "Server/ZPServer/ElementServer/JBNServer/PortDataSteps.h"

#include <string_view>

namespace zp::server
{
// The options of a step's method: whether a failure aborts, and the transaction's kind.
inline ElementMethodOptions step_options(bool abortOnFailure, TransactionKind kind = TransactionKind::Update)
{
    ElementMethodOptions options;
    options.abortOnFailure = abortOnFailure;
    options.kind = kind;
    return options;
}

// `method` of the facet `iface` (a row of the port manager's table) on the port `uid`.
[[nodiscard]] HRESULT run_port_method(std::string_view iface, std::string_view method, LONG token,
                                      const TransactionLabel& label, LONG uid, const data_steps::PortStep& op,
                                      const ElementMethodOptions& options = {});

// The frame of a family's steps: each step runs as `method` of `iface` on the port `uid`. The views must
// outlive the frame (the facets' and methods' names are literals).
data_steps::PortFrame port_frame(std::string_view iface, std::string_view method, LONG token,
                                 const TransactionLabel& label, LONG uid);
} // namespace zp::server
