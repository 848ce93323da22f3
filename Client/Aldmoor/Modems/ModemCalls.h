// The central server's objects as the modem pages call them, each behind a small class so that the
// processor, the wizard, the sheet, the broadcast lists and the default dialog run against scripted
// objects in tests: the front's ZDAManager (IZDAProperties, IZDABroadcast), the front's QNBManager
// (IQNBManagement's modem operations: the front forwards those, while IZDAManagement's methods of the
// same names it answers with E_NOTIMPL) and the front's JBNPortManager (IBroadcastEdit). The remote forms
// make one front object per interface, set the blanket, enter it into the keep-alive list
// ("IZephrinPingZP") and make every call through Modal. GUI thread.
#pragma once

#include "Com/HResult.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct CZdaRecords;
namespace Zephrin::Brenmarsh
{
struct GENERALPROP;
struct ZDASTATUSPROP;
struct ZDAHARDWAREPROP;
struct NOTESPROP;
struct BROADCASTLIST;
struct BROADCASTPROP;
} // namespace Zephrin::Brenmarsh

class IZdaPropertiesCalls
{
public:
    virtual ~IZdaPropertiesCalls() = default;
    virtual HRESULT GetAll(long lToken, long lUid, CZdaRecords& records) = 0;
    // lastUser: who changed the modem meanwhile (0x80044021).
    virtual HRESULT VerifyAndSetAll(long lToken, long lUid, unsigned long version,
                                    const Zephrin::Brenmarsh::GENERALPROP& general,
                                    const Zephrin::Brenmarsh::ZDASTATUSPROP& status,
                                    const Zephrin::Brenmarsh::NOTESPROP& notes, std::string& lastUser) = 0;
    virtual HRESULT SetAll(long lToken, long lUid, const Zephrin::Brenmarsh::GENERALPROP& general,
                           const Zephrin::Brenmarsh::ZDASTATUSPROP& status,
                           const Zephrin::Brenmarsh::NOTESPROP& notes) = 0;
    virtual HRESULT GetVersionNumber(long lToken, long lUid, unsigned long& version,
                                     unsigned long& telemetryVersion) = 0;
    // lastUser goes in as the logged-in user and comes back as the changer after 0x80044021.
    virtual HRESULT VerifyAndSetTelemetry(long lToken, long lUid, unsigned long telemetryVersion,
                                          const Zephrin::Brenmarsh::ZDAHARDWAREPROP& hardware,
                                          double& modifyDate, std::string& lastUser) = 0;
    virtual HRESULT SetTelemetry(long lToken, long lUid, const Zephrin::Brenmarsh::ZDAHARDWAREPROP& hardware,
                                 const std::string& lastUser, double& modifyDate) = 0;
    virtual HRESULT GetReportData(long lToken, long lUid, std::string& qnbLabel,
                                  std::string& qnbLocation) = 0;
    virtual HRESULT GetMasterUIDs(long lToken, long lUid, long& masterQnb, long& masterZda) = 0;
    virtual HRESULT GetVirtualZDAs(long lToken, long lUid, int nRoom, std::vector<long>& uids) = 0;
};

// IQNBManagement's modem operations on the front's QNBManager.
class IZdaUnitCalls
{
public:
    virtual ~IZdaUnitCalls() = default;
    virtual HRESULT AddZDA(long lToken, long lParentUid, long& lUid) = 0;
    virtual HRESULT AddVirtualZDA(long lToken, long lSlaveUid, long lMasterUid, long& lUid) = 0;
    virtual HRESULT DeleteZDA(long lToken, long lQnbUid, long lZdaUid) = 0;
};

class IZdaBroadcastCalls
{
public:
    virtual ~IZdaBroadcastCalls() = default;
    // At most nRoom entries are asked for; the answer's entries.
    virtual HRESULT GetBroadcastList(long lToken, long lUid, int nRoom,
                                     std::vector<Zephrin::Brenmarsh::BROADCASTLIST>& entries) = 0;
    virtual HRESULT GetVirtualBroadcast(long lToken, long lUid, int nRoom,
                                        std::vector<Zephrin::Brenmarsh::BROADCASTLIST>& entries) = 0;
    virtual HRESULT RemoveAllBroadcast(long lToken, long lUid) = 0;
    virtual HRESULT RemoveAllBroadcastComprehensive(long lToken, long lUid) = 0;
};

class IZdaBroadcastEditCalls
{
public:
    virtual ~IZdaBroadcastEditCalls() = default;
    virtual HRESULT RemoveFromBroadcast(long lToken, long lPortUid) = 0;
    virtual HRESULT GetDefaultBroadcast(long lToken, unsigned long& version,
                                        Zephrin::Brenmarsh::BROADCASTPROP& prop) = 0;
    virtual HRESULT SetDefaultBroadcast(long lToken, const Zephrin::Brenmarsh::BROADCASTPROP& prop) = 0;
    virtual HRESULT VerifyAndSetDefaultBroadcast(long lToken, unsigned long version,
                                                 const Zephrin::Brenmarsh::BROADCASTPROP& prop) = 0;
};

// The objects, each made on the front (hr: the creation's result; null on failure). A test installs its
// own makers with SetModemCallFactories; an empty maker leaves the front's.
std::unique_ptr<IZdaPropertiesCalls> MakeZdaPropertiesCalls(HRESULT& hr);
std::unique_ptr<IZdaUnitCalls> MakeZdaUnitCalls(HRESULT& hr);
std::unique_ptr<IZdaBroadcastCalls> MakeZdaBroadcastCalls(HRESULT& hr);
std::unique_ptr<IZdaBroadcastEditCalls> MakeZdaBroadcastEditCalls(HRESULT& hr);

struct CModemCallFactories
{
    std::function<std::unique_ptr<IZdaPropertiesCalls>(HRESULT&)> properties;
    std::function<std::unique_ptr<IZdaUnitCalls>(HRESULT&)> unit;
    std::function<std::unique_ptr<IZdaBroadcastCalls>(HRESULT&)> broadcast;
    std::function<std::unique_ptr<IZdaBroadcastEditCalls>(HRESULT&)> broadcastEdit;
};
void SetModemCallFactories(CModemCallFactories factories);
