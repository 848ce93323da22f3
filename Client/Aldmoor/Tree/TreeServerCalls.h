// The central server's answers the device tree asks for while it adds an element: a card's model and slot
// number (JBNManager's IJBNProperties) and a control unit's model (QNBManager's IQNBPropertiesEx), each
// interface created on first need on the front and kept, in the keep-alive list, until the tree goes. A
// test gives the tree its own answers. Each call is modal: notifications run during it (the tree holds
// those for the element being added). GUI thread.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <memory>
#include <string>

class CTreeServerCalls
{
public:
    virtual ~CTreeServerCalls() = default;
    virtual HRESULT GetCardModel(long lUid, std::string& strModel) = 0;
    virtual HRESULT GetSlotNumber(long lUid, short& nSlot) = 0;
    virtual HRESULT GetUnitModel(long lUid, std::string& strModel) = 0;
};

// The calls through the forwarding front, with the session's token.
std::unique_ptr<CTreeServerCalls> MakeRemoteTreeServerCalls();
