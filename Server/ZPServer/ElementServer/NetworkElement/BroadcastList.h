// A headend modem's broadcast list as the monitor ports of its unit reach it (the modem class implements
// it): each entry routes one port to the modem.
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"

#include "ObjectStore/Transaction.h"

#include "Com/HResult.h"
#include "Com/Types.h"

namespace zp::server
{
// The answers of the list besides those of the managers.
inline constexpr HRESULT ZPS_E_NOT_BROADCASTING = static_cast<HRESULT>(0x80044319u); // port on no list
inline constexpr HRESULT ZPS_E_MODEM_OUT_OF_SERVICE = static_cast<HRESULT>(0x80044400u);
inline constexpr HRESULT ZPS_E_VERSION_MISMATCH = static_cast<HRESULT>(0x80044021u);

class IBroadcastList
{
public:
    // A new entry with the default properties, routed on the modem; appended when the route was made.
    virtual HRESULT add_to_broadcast(Transaction& tx, LONG portUid, USHORT portNumber, USHORT cardSlot) = 0;
    // The port's route stopped and its entry destroyed.
    virtual HRESULT remove_from_broadcast(Transaction& tx, LONG portUid) = 0;
    // The entry's edit version and properties (no device call).
    virtual HRESULT get_broadcast_properties(Transaction& tx, LONG portUid, ULONG* version,
                                             BROADCASTPROP* properties) = 0;
    // The route changed and the entry's properties replaced; `version` 0 skips the version check.
    virtual HRESULT set_broadcast_properties(Transaction& tx, LONG portUid, ULONG version,
                                             const BROADCASTPROP& properties) = 0;

protected:
    ~IBroadcastList() = default;
};
} // namespace zp::server
