// A headend modem's virtual-modem slots, as a control unit's virtual-modem operations reach them. The modem
// class implements it.
#pragma once

#include "Com/Types.h"

namespace zp::server
{
class IVirtualModemSlots
{
public:
    // Stores the UID in the first free slot; false when every slot is taken.
    virtual bool add_virtual_zda(LONG uid) = 0;
    // Clears the slot that holds the UID: non-zero when one did.
    virtual LONG remove_virtual_zda(LONG uid) = 0;

protected:
    ~IVirtualModemSlots() = default;
};
} // namespace zp::server
