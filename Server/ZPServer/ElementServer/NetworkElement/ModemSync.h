// What a control unit asks of its master modem element when the unit is restored. The modem class
// implements it.
#pragma once

#include "ObjectStore/Transaction.h"

#include "Com/HResult.h"

namespace zp::server
{
class IModemSync
{
public:
    // The modem re-applies its configuration over its connection (request class 3).
    virtual HRESULT connect_with_request_3(zp::objectstore::Transaction& tx) = 0;
    // The same with the broadcast bits of its flag word set: its broadcast setting re-applied.
    virtual HRESULT connect_for_broadcast(zp::objectstore::Transaction& tx) = 0;

protected:
    ~IModemSync() = default;
};
} // namespace zp::server
