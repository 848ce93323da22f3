// What an object made for a client leaves behind when it goes with its client's link (the link closed under
// it, or silent past Zephrin.ClientTimeout) rather than by the client's release: servants that answer that
// client's next call under the object's identity, in place of "object not found" (which the client reads as
// RPC_E_DISCONNECTED, a transport failure). The client's proxy reaches them over its new link.
//
// A notice answers one call (the first that is not one of Ice's own object checks, ice_isA, ice_ping, ...),
// then goes; it is kept at most kLinkLossNoticeKeep, and at most kLinkLossNotices are kept (the oldest go
// first). It holds no lock of the server process, so a process whose last object went still ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace Ice
{
class Object;
}

namespace zp::remote
{
inline constexpr std::chrono::minutes kLinkLossNoticeKeep{10};
inline constexpr std::size_t kLinkLossNotices = 1024;

// Inside an object's destroyed hook (CObjectFacets::destroyed): when the object goes because its client's
// link was lost, `facets` (by facet name, as an object's) answer the next call under its identity; true.
// For any other end (a release, an orderly close of the link by the client, the run time's end) nothing is
// kept; false.
bool LeaveLinkLossNotice(std::map<std::string, std::shared_ptr<Ice::Object>> facets);

// How many notices are kept (tests).
std::size_t LinkLossNoticeCount();
} // namespace zp::remote
