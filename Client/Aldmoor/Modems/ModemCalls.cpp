/*
 * Gives the modem dialogs four small call interfaces whose remote forms forward to objects on the
 * front. A maker first looks for an installed factory; without one it opens a link for a class and
 * facet, and wraps it in the matching adapter only if the link succeeded. The adapter owns the
 * link, and with it the keep-alive registration, for its whole life. Each adapter method narrows
 * its arguments to the wire's types, runs the proxy call inside Modal and copies the outputs back,
 * mostly whether or not the call succeeded.
 */
#include "Client/Aldmoor/Modems/ModemCalls.h"

#include "Client/Aldmoor/Modems/ModemRecords.h"
#include "Common/ClientSession.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibBroadcast.h"
#include "BRENMARSHLibModems.h"
#include "BRENMARSHLibUnits.h"

#include <Ice/Proxy.h>

namespace
{
namespace MB = Zephrin::Brenmarsh;

// The front's classes.
constexpr CLSID kZdaManagerClass = MakeGuid("{728D67D2-241A-11D3-A489-00E0290A8E65}");
constexpr CLSID kQnbManagerClassForModems = MakeGuid("{7088CEE2-5043-11D1-B74D-00A0C909E2DC}");
constexpr CLSID kPortManagerClassForModems = MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");

// The one set of factories shared by the makers and SetModemCallFactories. It is built on first
// use with empty functions, so the makers go to the front until something is installed.
CModemCallFactories& ModemFactories()
{
    static CModemCallFactories factories;
    return factories;
}

// One front object with one interface, in the keep-alive list while it lives.
class CModemLink
{
public:
    // Asks for one object with one interface and leaves the outcome in hr, because a constructor
    // has no result; whoever makes a link must test hr before using As.
    CModemLink(const CLSID& clsid, const char* facet)
    {
        // The entry starts as E_NOINTERFACE, so an interface that was never filled in reads as a
        // failure.
        zp::remote::RemoteQI qi{facet, nullptr, E_NOINTERFACE};
        hr = zp::remote::CreateInstanceEx(clsid, GetServerName(), 1, &qi, &m_object);
        // The creation as a whole may succeed although the requested interface was refused; the
        // entry's own result then becomes the link's.
        if (SUCCEEDED(hr) && FAILED(qi.hr))
            hr = qi.hr;
        if (FAILED(hr) || !m_object || !qi.itf)
        {
            // Success with a null object or interface must not pass as a usable link.
            if (SUCCEEDED(hr))
                hr = E_NOINTERFACE;
            // m_itf is still null here, which tells the destructor that nothing was registered.
            return;
        }
        (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
        (void)ZPInterfaceHelper::SetProxyBlanket(m_object->Object(), GetClientAuthInfo());
        m_itf = qi.itf;
        // The registration is given a raw pointer, so it has to end before m_object is released.
        m_dwPingCookie = RegisterPingInterface("IZephrinPingZP", m_object.get());
    }
    // The body runs before the members are destroyed, so the entry leaves the keep-alive list
    // while the object still exists.
    ~CModemLink()
    {
        if (m_itf)
            UnregisterPingInterface(m_dwPingCookie);
    }
    // A copy would hold the same cookie and unregister it a second time.
    CModemLink(const CModemLink&) = delete;
    CModemLink& operator=(const CModemLink&) = delete;

    // An unchecked cast does not ask the server whether the type fits, so the facet name given to
    // the constructor and Prx must belong together. A mismatch would show only when a method is
    // called.
    template <class Prx> std::shared_ptr<Prx> As() const { return Ice::uncheckedCast<Prx>(m_itf); }

    HRESULT hr = E_FAIL;

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Ice::ObjectPrx> m_itf;
    DWORD m_dwPingCookie = 0;
};

// Ice's int has 32 bits, while long has 64 on some platforms; tokens and uids must fit, since the
// upper bits are dropped there (4294967297 would become 1).
int ModemWire(long value)
{
    return static_cast<int>(value);
}

class CRemoteZdaProperties final : public IZdaPropertiesCalls
{
public:
    // m_link is declared before m_itf and so is initialised first; the second initialiser relies
    // on that, because it reads the link just moved in. Swapping the two members would dereference
    // a null pointer. The other adapters are built the same way.
    explicit CRemoteZdaProperties(std::unique_ptr<CModemLink> link)
        : m_link(std::move(link)), m_itf(m_link->As<MB::IZDAPropertiesPrx>())
    {
    }
    HRESULT GetAll(long lToken, long lUid, CZdaRecords& r) override
    {
        int version = 0, telemetry = 0;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return m_itf->GetAll(ModemWire(lToken), ModemWire(lUid), r.general, r.status, r.hardware,
                                     r.notes, version, telemetry);
            });
        // Going through unsigned int keeps a version with the top bit set positive: -1 on the wire
        // becomes 4294967295 even where long has 64 bits, instead of being sign-extended.
        r.versionNumber = static_cast<unsigned int>(version);
        r.telemetryVersionNumber = static_cast<unsigned int>(telemetry);
        return hr;
    }
    // The version goes back with the same 32 bits that GetAll delivered. The general record and
    // null flag that the server returns are dropped, so a caller that needs the stored state has
    // to read it again.
    HRESULT VerifyAndSetAll(long lToken, long lUid, unsigned long version, const MB::GENERALPROP& general,
                            const MB::ZDASTATUSPROP& status, const MB::NOTESPROP& notes,
                            std::string& lastUser) override
    {
        MB::GENERALPROP generalOut;
        bool bNull = false;
        return zp::remote::Modal(
            [&]
            {
                return m_itf->VerifyAndSetAll(ModemWire(lToken), ModemWire(lUid), static_cast<int>(version),
                                              general, status, notes, generalOut, lastUser, bNull);
            });
    }
    // Takes no version and so has no conflict to report; it is the unconditional counterpart of
    // VerifyAndSetAll.
    HRESULT SetAll(long lToken, long lUid, const MB::GENERALPROP& general, const MB::ZDASTATUSPROP& status,
                   const MB::NOTESPROP& notes) override
    {
        MB::GENERALPROP generalOut;
        return zp::remote::Modal(
            [&] {
                return m_itf->SetAll(ModemWire(lToken), ModemWire(lUid), general, status, notes, generalOut);
            });
    }
    HRESULT GetVersionNumber(long lToken, long lUid, unsigned long& version,
                             unsigned long& telemetryVersion) override
    {
        int v = 0, t = 0;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_itf->GetVersionNumber(ModemWire(lToken), ModemWire(lUid), v, t); });
        version = static_cast<unsigned int>(v);
        telemetryVersion = static_cast<unsigned int>(t);
        return hr;
    }
    HRESULT VerifyAndSetTelemetry(long lToken, long lUid, unsigned long telemetryVersion,
                                  const MB::ZDAHARDWAREPROP& hardware, double& modifyDate,
                                  std::string& lastUser) override
    {
        // The name coming back gets its own string, because lastUser is still being read as the
        // input of the same call.
        std::string userOut;
        bool bOutNull = false;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return m_itf->VerifyAndSetTelemetry(ModemWire(lToken), ModemWire(lUid),
                                                    static_cast<int>(telemetryVersion), hardware, lastUser,
                                                    false, modifyDate, userOut, bOutNull);
            });
        // Done on failure too, so the logged-in user's name is gone afterwards, replaced by an
        // empty string if the call returned none. A caller that goes on to SetTelemetry must have
        // kept its own copy.
        lastUser = userOut;
        return hr;
    }
    HRESULT SetTelemetry(long lToken, long lUid, const MB::ZDAHARDWAREPROP& hardware,
                         const std::string& lastUser, double& modifyDate) override
    {
        return zp::remote::Modal(
            [&] {
                return m_itf->SetTelemetry(ModemWire(lToken), ModemWire(lUid), hardware, lastUser,
                                           modifyDate);
            });
    }
    HRESULT GetReportData(long lToken, long lUid, std::string& qnbLabel, std::string& qnbLocation) override
    {
        return zp::remote::Modal(
            [&] { return m_itf->GetReportData(ModemWire(lToken), ModemWire(lUid), qnbLabel, qnbLocation); });
    }
    HRESULT GetMasterUIDs(long lToken, long lUid, long& masterQnb, long& masterZda) override
    {
        // The proxy fills int references, which cannot bind to the caller's longs. Both outputs
        // are overwritten on failure as well, with 0 where the call set nothing.
        int qnb = 0, zda = 0;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_itf->GetMasterUIDs(ModemWire(lToken), ModemWire(lUid), qnb, zda); });
        masterQnb = qnb;
        masterZda = zda;
        return hr;
    }
    // nRoom travels as a short, so it must not exceed 32767; 40000 would arrive as -25536.
    HRESULT GetVirtualZDAs(long lToken, long lUid, int nRoom, std::vector<long>& uids) override
    {
        MB::UidSeq seq;
        short actual = 0;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return m_itf->GetVirtualZDAs(ModemWire(lToken), ModemWire(lUid), static_cast<short>(nRoom),
                                             seq, actual);
            });
        uids.clear();
        // Bounded by the reported count and by the real length: with 10 elements and a count of 3,
        // three uids are taken; with 2 elements and a count of 3, two. A count of zero or less
        // gives an empty list.
        for (size_t i = 0; i < seq.size() && static_cast<int>(i) < actual; ++i)
            uids.push_back(seq[i]);
        return hr;
    }

private:
    std::unique_ptr<CModemLink> m_link;
    std::shared_ptr<MB::IZDAPropertiesPrx> m_itf;
};

class CRemoteZdaUnit final : public IZdaUnitCalls
{
public:
    explicit CRemoteZdaUnit(std::unique_ptr<CModemLink> link)
        : m_link(std::move(link)), m_itf(m_link->As<MB::IQNBManagementPrx>())
    {
    }
    // lUid is written whatever the result and is 0 if the call set nothing, so the HRESULT has to
    // be tested before the uid is used.
    HRESULT AddZDA(long lToken, long lParentUid, long& lUid) override
    {
        int uid = 0;
        const HRESULT hr =
            zp::remote::Modal([&] { return m_itf->AddZDA(ModemWire(lToken), ModemWire(lParentUid), uid); });
        lUid = uid;
        return hr;
    }
    // The slave unit comes before the master; both are plain longs, so the compiler does not
    // notice a swap.
    HRESULT AddVirtualZDA(long lToken, long lSlaveUid, long lMasterUid, long& lUid) override
    {
        int uid = 0;
        const HRESULT hr = zp::remote::Modal(
            [&] {
                return m_itf->AddVirtualZDA(ModemWire(lToken), ModemWire(lSlaveUid), ModemWire(lMasterUid),
                                            uid);
            });
        lUid = uid;
        return hr;
    }
    HRESULT DeleteZDA(long lToken, long lQnbUid, long lZdaUid) override
    {
        return zp::remote::Modal(
            [&] { return m_itf->DeleteZDA(ModemWire(lToken), ModemWire(lQnbUid), ModemWire(lZdaUid)); });
    }

private:
    std::unique_ptr<CModemLink> m_link;
    std::shared_ptr<MB::IQNBManagementPrx> m_itf;
};

class CRemoteZdaBroadcast final : public IZdaBroadcastCalls
{
public:
    explicit CRemoteZdaBroadcast(std::unique_ptr<CModemLink> link)
        : m_link(std::move(link)), m_itf(m_link->As<MB::IZDABroadcastPrx>())
    {
    }
    HRESULT GetBroadcastList(long lToken, long lUid, int nRoom,
                             std::vector<MB::BROADCASTLIST>& entries) override
    {
        return List(false, lToken, lUid, nRoom, entries);
    }
    HRESULT GetVirtualBroadcast(long lToken, long lUid, int nRoom,
                                std::vector<MB::BROADCASTLIST>& entries) override
    {
        return List(true, lToken, lUid, nRoom, entries);
    }
    HRESULT RemoveAllBroadcast(long lToken, long lUid) override
    {
        return zp::remote::Modal([&]
                                 { return m_itf->RemoveAllBroadcast(ModemWire(lToken), ModemWire(lUid)); });
    }
    HRESULT RemoveAllBroadcastComprehensive(long lToken, long lUid) override
    {
        return zp::remote::Modal(
            [&] { return m_itf->RemoveAllBroadcastComprehensive(ModemWire(lToken), ModemWire(lUid)); });
    }

private:
    // Shared body of the two list reads, which differ only in the proxy method. The limit on nRoom
    // is that of a short here too.
    HRESULT List(bool bVirtual, long lToken, long lUid, int nRoom, std::vector<MB::BROADCASTLIST>& entries)
    {
        MB::BroadcastListSeq seq;
        short actual = 0;
        const short room = static_cast<short>(nRoom);
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return bVirtual
                           ? m_itf->GetVirtualBroadcast(ModemWire(lToken), ModemWire(lUid), room, seq, actual)
                           : m_itf->GetBroadcastList(ModemWire(lToken), ModemWire(lUid), room, seq, actual);
            });
        // The count can only shorten the list: 50 elements with a count of 12 are cut to 12, while
        // a count of 60 leaves all 50. Unlike GetVirtualZDAs, a negative count leaves the sequence
        // whole.
        if (actual >= 0 && static_cast<size_t>(actual) < seq.size())
            seq.resize(static_cast<size_t>(actual));
        // The caller's entries are replaced on failure too, so an earlier list does not survive a
        // failed refresh.
        entries = std::move(seq);
        return hr;
    }

    std::unique_ptr<CModemLink> m_link;
    std::shared_ptr<MB::IZDABroadcastPrx> m_itf;
};

class CRemoteZdaBroadcastEdit final : public IZdaBroadcastEditCalls
{
public:
    explicit CRemoteZdaBroadcastEdit(std::unique_ptr<CModemLink> link)
        : m_link(std::move(link)), m_itf(m_link->As<MB::IBroadcastEditPrx>())
    {
    }
    HRESULT RemoveFromBroadcast(long lToken, long lPortUid) override
    {
        return zp::remote::Modal(
            [&] { return m_itf->RemoveFromBroadcast(ModemWire(lToken), ModemWire(lPortUid)); });
    }
    HRESULT GetDefaultBroadcast(long lToken, unsigned long& version, MB::BROADCASTPROP& prop) override
    {
        // Despite its name this receives the version of the default, not the session's token.
        int token = 0;
        const HRESULT hr =
            zp::remote::Modal([&] { return m_itf->GetDefaultBroadcast(ModemWire(lToken), token, prop); });
        version = static_cast<unsigned int>(token);
        return hr;
    }
    // Writes without a version; the default dialog uses it only after the user has agreed to
    // overwrite.
    HRESULT SetDefaultBroadcast(long lToken, const MB::BROADCASTPROP& prop) override
    {
        return zp::remote::Modal([&] { return m_itf->SetDefaultBroadcast(ModemWire(lToken), prop); });
    }
    HRESULT VerifyAndSetDefaultBroadcast(long lToken, unsigned long version,
                                         const MB::BROADCASTPROP& prop) override
    {
        return zp::remote::Modal(
            [&] {
                return m_itf->VerifyAndSetDefaultBroadcast(ModemWire(lToken), static_cast<int>(version),
                                                           prop);
            });
    }

private:
    std::unique_ptr<CModemLink> m_link;
    std::shared_ptr<MB::IBroadcastEditPrx> m_itf;
};

// Calls is the interface handed out, Remote the adapter that implements it. A failed link is
// destroyed here and null returned with its HRESULT, so an adapter never holds a link without an
// interface.
template <class Calls, class Remote>
std::unique_ptr<Calls> MakeModemLink(const CLSID& clsid, const char* facet, HRESULT& hr)
{
    auto link = std::make_unique<CModemLink>(clsid, facet);
    hr = link->hr;
    if (FAILED(hr))
        return nullptr;
    return std::make_unique<Remote>(std::move(link));
}
} // namespace

std::unique_ptr<IZdaPropertiesCalls> MakeZdaPropertiesCalls(HRESULT& hr)
{
    // An installed factory replaces the front completely and is itself responsible for setting hr;
    // the callers test both hr and the pointer. The other three makers follow the same pattern.
    if (ModemFactories().properties)
        return ModemFactories().properties(hr);
    return MakeModemLink<IZdaPropertiesCalls, CRemoteZdaProperties>(kZdaManagerClass, "IZDAProperties", hr);
}

std::unique_ptr<IZdaUnitCalls> MakeZdaUnitCalls(HRESULT& hr)
{
    if (ModemFactories().unit)
        return ModemFactories().unit(hr);
    return MakeModemLink<IZdaUnitCalls, CRemoteZdaUnit>(kQnbManagerClassForModems, "IQNBManagement", hr);
}

std::unique_ptr<IZdaBroadcastCalls> MakeZdaBroadcastCalls(HRESULT& hr)
{
    if (ModemFactories().broadcast)
        return ModemFactories().broadcast(hr);
    return MakeModemLink<IZdaBroadcastCalls, CRemoteZdaBroadcast>(kZdaManagerClass, "IZDABroadcast", hr);
}

std::unique_ptr<IZdaBroadcastEditCalls> MakeZdaBroadcastEditCalls(HRESULT& hr)
{
    if (ModemFactories().broadcastEdit)
        return ModemFactories().broadcastEdit(hr);
    return MakeModemLink<IZdaBroadcastEditCalls, CRemoteZdaBroadcastEdit>(kPortManagerClassForModems,
                                                                          "IBroadcastEdit", hr);
}

// Replaces all four makers at once: a field left empty goes back to the front, and a
// default-constructed set restores the front for all of them. Objects already handed out are not
// affected.
void SetModemCallFactories(CModemCallFactories factories)
{
    ModemFactories() = std::move(factories);
}
