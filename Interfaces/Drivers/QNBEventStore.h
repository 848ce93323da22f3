// IQNBEventStoreCP: a second face of an IQNBEventCP sink that stores the events it takes before the unit is
// acknowledged. QNBEvent's listener hands such a sink each event with the unit's sequence number instead of
// EventNotify, and acknowledges the event only once every such sink answered a success code (stored, or
// known as stored); any other answer leaves the event unacknowledged and ends the event connection, so that
// the unit keeps the event and sends it again when the host connects anew. Sinks without this face get
// EventNotify as before, and their answers are not looked at.
//
//   IQNBEventStoreCP {9439C396-3141-47AC-992D-B53657DC6AAC}
#pragma once

#include "Interfaces/Drivers/QNBLib.h"

struct IQNBEventStoreCP : IUnknown
{
    static constexpr IID kIID = MakeGuid("{9439C396-3141-47AC-992D-B53657DC6AAC}");

    // bNumbered 0: the listener's own offline event, which carries no sequence number (ulSeqNum 0).
    virtual HRESULT StoreEvent(QNBEventStc Event, ULONG ulSeqNum, LONG bNumbered) = 0;

protected:
    ~IQNBEventStoreCP() = default;
};

inline constexpr IID IID_IQNBEventStoreCP = IQNBEventStoreCP::kIID;
