// A card's share of the configuration report: the eight records of its ports. The card class implements
// ICardPortReport: each of its child ports fills the entry at its own position (the port's number on the
// card, 0 to 7); the entries of absent positions are left as the caller passed them (the callers pass empty
// ones, uid 0).
#pragma once

#include "Com/Types.h"
#include "ObjectStore/Transaction.h"

#include <array>

// The port record of BRENMARSHLibRecords.h, which only the sources that fill it include.
namespace Zephrin::Brenmarsh
{
struct JBNPORTINFO;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
inline constexpr int kCardPortCount = 8;
using JBNPORTINFO = ::Zephrin::Brenmarsh::JBNPORTINFO;
using CardPortRecords = std::array<JBNPORTINFO, kCardPortCount>;

class ICardPortReport
{
public:
    // The ports' records; the failure of the walk over the card's children.
    virtual HRESULT collect_ports(zp::objectstore::Transaction& tx, CardPortRecords& ports) = 0;

protected:
    ~ICardPortReport() = default;
};
} // namespace zp::server
