// The central server's control-unit manager as the control-unit pages call it: IQNBProperties,
// IQNBManagement and the firmware-package interfaces of the front's QNBManager, each behind a small class
// so that the wizard's progress and the pages run against a scripted manager in tests. The remote forms
// make one front object per interface, set the blanket, enter the object into the keep-alive list
// ("IZephrinPingZP") and make every call through Modal with the session's token as the caller passes it.
// GUI thread.
#pragma once

#include "Com/HResult.h"

#include <memory>
#include <string>
#include <vector>

struct CQnbRecords;
namespace Zephrin::Brenmarsh
{
struct QNBCOMMPROP;
struct QNBHARDWAREPROP;
struct SLOT_TABLE;
struct FIRMWAREPACKAGEPROP;
} // namespace Zephrin::Brenmarsh

class IQnbPropertiesCalls
{
public:
    virtual ~IQnbPropertiesCalls() = default;
    virtual HRESULT GetAll(long lToken, long lUid, CQnbRecords& records) = 0;
    // The records' version guards the write; lastUser names who changed the unit meanwhile (0x80044021).
    virtual HRESULT VerifyAndSetAll(long lToken, long lUid, const CQnbRecords& records,
                                    std::string& lastUser) = 0;
    virtual HRESULT SetAll(long lToken, long lUid, const CQnbRecords& records) = 0;
    virtual HRESULT SetComm(long lToken, long lUid, const Zephrin::Brenmarsh::QNBCOMMPROP& comm) = 0;
    virtual HRESULT GetVersionNumber(long lToken, long lUid, unsigned long& version) = 0;
    virtual HRESULT GetLiveHWProperties(long lToken, long lUid, Zephrin::Brenmarsh::QNBHARDWAREPROP& hw) = 0;
};

class IQnbManagementCalls
{
public:
    virtual ~IQnbManagementCalls() = default;
    virtual HRESULT AddQNB(long lToken, const Zephrin::Brenmarsh::QNBCOMMPROP& comm, long& lUid) = 0;
    virtual HRESULT RemoveQNB(long lToken, long lUid) = 0;
    virtual HRESULT SetTime(long lToken, long lUid) = 0;
    virtual HRESULT IsInitialized(long lUid) = 0;
    // Room for nRoom entries is offered; the answer may hold more or fewer.
    virtual HRESULT GetSlotTable(long lToken, long lUid, int nRoom,
                                 std::vector<Zephrin::Brenmarsh::SLOT_TABLE>& table) = 0;
    virtual HRESULT ResetQNB(long lToken, long lUid) = 0;
};

class IQnbPackageCalls
{
public:
    virtual ~IQnbPackageCalls() = default;
    virtual HRESULT GetLatestFirmwarePackageProps(long lToken,
                                                  Zephrin::Brenmarsh::FIRMWAREPACKAGEPROP& props) = 0;
    virtual HRESULT SetFirmwarePackage(long lToken, long lUid, const std::string& package) = 0;
};

// The front's QNBManager with one interface; the creation's failure in hr (the object is then unusable).
struct CQnbRemoteLinks
{
    std::unique_ptr<IQnbPropertiesCalls> properties;
    std::unique_ptr<IQnbManagementCalls> management;
    HRESULT hrProperties = E_FAIL;
    HRESULT hrManagement = E_FAIL;
};
// Both interfaces, each its own object (the processor's long-lived pair).
CQnbRemoteLinks MakeRemoteQnbLinks();
// IQNBRestore alone: S_OK when the front's object offers it (the restore issue calls it).
HRESULT MakeRemoteQnbRestoreLink(std::shared_ptr<void>& link);
// IPackageFirmwareUpdate (hr of the creation), and IPackageFirmwareUpdate2's GetQNB2FirmwareVersion on an
// object of its own, released after the call.
std::unique_ptr<IQnbPackageCalls> MakeRemoteQnbPackageCalls(HRESULT& hr);
HRESULT GetRemoteQnb2FirmwareVersion(long lToken, std::string& version);
