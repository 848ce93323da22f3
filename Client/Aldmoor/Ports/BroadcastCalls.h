// The central server's IBroadcastEdit as the port's broadcast commands and the Broadcast Properties dialog
// call it, behind a small class so that they run against a scripted interface in tests. The remote form
// makes one object of the front's JBNPortManager, sets the blanket, enters the object into the keep-alive
// list ("IZephrinPingZP") and makes every call through Modal. GUI thread.
#pragma once

#include "Com/HResult.h"

#include <memory>
#include <string>

// One port's broadcast entry (_BROADCASTPROP): the band in MHz, the dwell time in microseconds, a note and
// the time broadcasting started (an OLE date, read only).
struct CBroadcastRecord
{
    short startFreq = 0;
    short stopFreq = 0;
    unsigned long dwellTime = 0;
    std::string notes;
    double startDate = 0.0;
};

class IBroadcastEditCalls
{
public:
    virtual ~IBroadcastEditCalls() = default;
    virtual HRESULT AddToBroadcast(long lToken, long lUid) = 0;
    virtual HRESULT RemoveFromBroadcast(long lToken, long lUid) = 0;
    virtual HRESULT GetBroadcastProperties(long lToken, long lUid, unsigned long& editToken,
                                           CBroadcastRecord& record) = 0;
    virtual HRESULT SetBroadcastProperties(long lToken, long lUid, const CBroadcastRecord& record) = 0;
    // Fails with 0x80044021 when another user stored the entry since editToken was read.
    virtual HRESULT VerifyAndSetBroadcastProperties(long lToken, long lUid, unsigned long editToken,
                                                    const CBroadcastRecord& record) = 0;
};

// The front's port manager with IBroadcastEdit; null with the creation's failure in hr.
std::unique_ptr<IBroadcastEditCalls> MakeRemoteBroadcastCalls(HRESULT& hr);
