// CQNBComm (class QNBComm): resets a control unit's connections or the whole unit through QNBCOMMSVR.
// It holds no connection: each method creates its own RPC client, makes one call and destroys it before
// returning. Apartment-threaded.
#pragma once

#include "Interfaces/Drivers/QNBLib.h"

#include "Com/UnknownImpl.h"

class CQNBComm final : public zp::com::CUnknownImpl<CQNBComm, IQNBComm>
{
public:
    HRESULT ResetQNB(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, ULONG ulSeconds) override;
    HRESULT ResetConnections(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr) override;
};
