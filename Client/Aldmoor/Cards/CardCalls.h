// The central server's card calls as the card processor, the New card wizard, the card sheet and the
// restore make them: IJBNProperties on the front's JBNManager, the card part of IQNBManagement (AddJBN,
// DeleteJBN, GetSlotTable) and IQNBRestore on the front's QNBManager, each behind a small class so that the
// pages and progress dialogs run against a scripted manager in tests. The remote forms make one front
// object each, set the blanket, enter it into the keep-alive list ("IZephrinPingZP") and make every call
// through Modal (AddJBN and Restore with the bounds of their own rows in the site's settings). GUI thread.
#pragma once

#include "Com/HResult.h"

#include <memory>
#include <string>
#include <vector>

struct CCardRecords;
namespace Zephrin::Brenmarsh
{
struct JBNHARDWAREPROP;
struct JBNHARDWAREEXTPROP;
struct SLOT_TABLE;
} // namespace Zephrin::Brenmarsh

class ICardPropertiesCalls
{
public:
    virtual ~ICardPropertiesCalls() = default;
    virtual HRESULT GetAll(long lToken, long lUid, CCardRecords& records) = 0;
    // The records' version guards the write; lastUser names who changed the card meanwhile (0x80044021).
    virtual HRESULT VerifyAndSetAll(long lToken, long lUid, const CCardRecords& records,
                                    std::string& lastUser) = 0;
    virtual HRESULT SetAll(long lToken, long lUid, const CCardRecords& records) = 0;
    virtual HRESULT GetVersionNumber(long lToken, long lUid, unsigned long& version) = 0;
    virtual HRESULT EnableAllPorts(long lToken, long lUid) = 0;
    virtual HRESULT GetReportData(long lToken, long lUid, std::string& unitLabel, std::string& unitLocation,
                                  short& slot) = 0;
    virtual HRESULT GetLiveHWProperties(long lToken, long lUid, Zephrin::Brenmarsh::JBNHARDWAREPROP& hw) = 0;
    virtual HRESULT GetHardwareEx(long lToken, long lUid, Zephrin::Brenmarsh::JBNHARDWAREEXTPROP& hw) = 0;
    virtual HRESULT GetLiveHWPropertiesEx(long lToken, long lUid,
                                          Zephrin::Brenmarsh::JBNHARDWAREEXTPROP& hw) = 0;
};

class ICardManagementCalls
{
public:
    virtual ~ICardManagementCalls() = default;
    virtual HRESULT AddJBN(long lToken, long lUnitUid, short nSlot, const std::string& label, long& lUid) = 0;
    virtual HRESULT DeleteJBN(long lToken, long lUnitUid, long lCardUid) = 0;
    // Room for nRoom entries is offered; the answer holds one entry per slot of the unit.
    virtual HRESULT GetSlotTable(long lToken, long lUnitUid, int nRoom,
                                 std::vector<Zephrin::Brenmarsh::SLOT_TABLE>& table) = 0;
};

class IQnbRestoreCalls
{
public:
    virtual ~IQnbRestoreCalls() = default;
    virtual HRESULT Restore(long lToken, long lUnitUid) = 0;
};

// The remote forms; hr is the creation's result (null when it failed or the object lacks the interface).
std::unique_ptr<ICardPropertiesCalls> MakeRemoteCardProperties(HRESULT& hr);
std::unique_ptr<ICardManagementCalls> MakeRemoteCardManagement(HRESULT& hr);
std::unique_ptr<IQnbRestoreCalls> MakeRemoteQnbRestore(HRESULT& hr);
