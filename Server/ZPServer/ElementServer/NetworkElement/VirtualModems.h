// A headend modem's virtual-modem slots, as a control unit's virtual-modem operations reach them (the modem
// class implements it), and the control unit as a removed master modem reaches its slaves.
#pragma once

#include "ObjectStore/Transaction.h"

#include "Com/HResult.h"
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

// A unit that holds a modem child. A real modem being removed has each slave unit drop the virtual modem it
// lent that unit, inside the removal's transaction and also when the slave cannot be reached (any unit
// call waits until the outermost frame has ended). The control-unit class implements it.
class IModemHolder
{
public:
    virtual HRESULT drop_virtual_zda(zp::objectstore::Transaction& tx, LONG zdaUid) = 0;

protected:
    ~IModemHolder() = default;
};
} // namespace zp::server
