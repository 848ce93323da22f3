// The central server's port properties and the all-ports hardware write as the port's property sheet calls
// them, behind small classes so that the sheet runs against a scripted manager in tests. The remote forms
// use the port processor's proxies (not owned) and make every call through Modal. GUI thread.
#pragma once

#include "Com/HResult.h"

#include <memory>
#include <string>

struct CJbnPortRecords;
namespace Zephrin::Brenmarsh
{
class IJBNPortPropertiesPrx;
struct PORTHARDWAREPROP;
} // namespace Zephrin::Brenmarsh

class IJbnPortPropertiesCalls
{
public:
    virtual ~IJbnPortPropertiesCalls() = default;
    virtual HRESULT GetAll(long lToken, long lUid, CJbnPortRecords& records) = 0;
    // lastUser names who changed the port meanwhile (0x80044021).
    virtual HRESULT VerifyAndSetAll(long lToken, long lUid, const CJbnPortRecords& records,
                                    std::string& lastUser) = 0;
    virtual HRESULT SetAll(long lToken, long lUid, const CJbnPortRecords& records) = 0;
    virtual HRESULT GetVersionNumber(long lToken, long lUid, unsigned long& version) = 0;
    // time: the purge's moment, seconds since 1970.
    virtual HRESULT PurgePerformance(long lToken, long lUid, long& time) = 0;
};

// The port's hardware values written to every port of its control unit (the test-point paste); the
// server's result.
class ITpcPasteCalls
{
public:
    virtual ~ITpcPasteCalls() = default;
    virtual HRESULT PasteToUnit(long lPortUid, const Zephrin::Brenmarsh::PORTHARDWAREPROP& hardware) = 0;
};

std::unique_ptr<IJbnPortPropertiesCalls>
MakeRemotePortPropertiesCalls(std::shared_ptr<Zephrin::Brenmarsh::IJBNPortPropertiesPrx> pProperties);
