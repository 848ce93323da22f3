/*
 * Carries the client's card calls to the server over Ice. Each Make function builds a CCardLink,
 * which activates one server object and asks it for one interface, then hands the link to the
 * adapter class behind the matching abstract interface; a failed link gives a null pointer and the
 * reason in hr. From then on an adapter method narrows its ids to the wire's int, makes the proxy
 * call inside Modal and returns the HRESULT it got. The adapter owns its link, so the object stays
 * in the keep-alive list until the adapter is destroyed.
 */
#include "Client/Aldmoor/Cards/CardCalls.h"

#include "Client/Aldmoor/Cards/CardRecords.h"
#include "Common/ClientSession.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibUnits.h"

#include <Ice/Proxy.h>

namespace
{
namespace CB = Zephrin::Brenmarsh;

constexpr CLSID kCardJbnManagerClass = MakeGuid("{E1E1F601-5464-11D1-B74D-00A0C909E2DC}");
constexpr CLSID kCardQnbManagerClass = MakeGuid("{7088CEE2-5043-11D1-B74D-00A0C909E2DC}");

// One front object with one interface, in the keep-alive list while it lives.
class CCardLink
{
public:
    // Any failure leaves m_itf null. A success code with a null object or interface also returns
    // early, so hrCreate alone doesn't prove the link usable; HasInterface must be asked too.
    CCardLink(const CLSID& clsid, const char* facet)
    {
        // Preset to E_NOINTERFACE so that an answer nobody fills in counts as a refusal.
        zp::remote::RemoteQI qi{facet, nullptr, E_NOINTERFACE};
        hrCreate = zp::remote::CreateInstanceEx(clsid, GetServerName(), 1, &qi, &m_object);
        // Activation can succeed while the interface is refused: S_OK with qi.hr at E_NOINTERFACE
        // makes the link's result E_NOINTERFACE.
        if (SUCCEEDED(hrCreate) && FAILED(qi.hr))
            hrCreate = qi.hr;
        if (FAILED(hrCreate) || !m_object || !qi.itf)
            return;
        (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
        (void)ZPInterfaceHelper::SetProxyBlanket(m_object->Object(), GetClientAuthInfo());
        // Set only on the path that goes on to register the ping, so the destructor can take a
        // non-null m_itf as the sign that there is a cookie to give back.
        m_itf = qi.itf;
        m_dwPingCookie = RegisterPingInterface("IZephrinPingZP", m_object.get());
    }
    // The keep-alive list was given a raw pointer, so the entry has to go before m_object is
    // released. Members are destroyed after this body, which gives that order.
    ~CCardLink()
    {
        if (m_itf)
            UnregisterPingInterface(m_dwPingCookie);
    }
    // A copy would give back the same ping cookie a second time.
    CCardLink(const CCardLink&) = delete;
    CCardLink& operator=(const CCardLink&) = delete;

    // The cast asks the server nothing, so Prx must be the proxy type of the facet the link was
    // built with.
    template <class Prx> std::shared_ptr<Prx> As() const { return Ice::uncheckedCast<Prx>(m_itf); }
    bool HasInterface() const { return m_itf != nullptr; }

    HRESULT hrCreate = E_FAIL;

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Ice::ObjectPrx> m_itf;
    DWORD m_dwPingCookie = 0;
};

// Tokens and ids travel as 32-bit ints; where long has 64 bits the upper half is lost, so values
// must fit an int.
int CardWire(long value)
{
    return static_cast<int>(value);
}

class CRemoteCardProperties final : public ICardPropertiesCalls
{
public:
    explicit CRemoteCardProperties(std::unique_ptr<CCardLink> link)
        : m_link(std::move(link)), m_itf(m_link->As<CB::IJBNPropertiesPrx>())
    {
    }
    // The version read along with the records is kept in them, because VerifyAndSetAll sends it
    // back.
    HRESULT GetAll(long lToken, long lUid, CCardRecords& r) override
    {
        int version = 0;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return m_itf->GetAll(CardWire(lToken), CardWire(lUid), r.general, r.hardware, r.notes,
                                     r.status, version);
            });
        // Going through unsigned int prevents sign extension where long has 64 bits: -1 from the
        // wire becomes 4294967295.
        r.version = static_cast<unsigned long>(static_cast<unsigned int>(version));
        return hr;
    }
    // Unlike SetAll, this sends the version the records were read with and hands back lastUser.
    // The general record the server returns is dropped, so r keeps its old version and values.
    HRESULT VerifyAndSetAll(long lToken, long lUid, const CCardRecords& r, std::string& lastUser) override
    {
        CB::GENERALPROP generalOut;
        return zp::remote::Modal(
            [&]
            {
                return m_itf->VerifyAndSetAll(CardWire(lToken), CardWire(lUid), static_cast<int>(r.version),
                                              r.general, r.hardware, r.notes, r.status, generalOut, lastUser);
            });
    }
    HRESULT SetAll(long lToken, long lUid, const CCardRecords& r) override
    {
        CB::GENERALPROP generalOut;
        return zp::remote::Modal(
            [&]
            {
                return m_itf->SetAll(CardWire(lToken), CardWire(lUid), r.general, r.hardware, r.notes,
                                     r.status, generalOut);
            });
    }
    // CAddJBNAnimate::Wait polls this and goes by the HRESULT, not the version: 0x80044010 keeps
    // it waiting, so the code must pass through unchanged.
    HRESULT GetVersionNumber(long lToken, long lUid, unsigned long& version) override
    {
        int value = 0;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_itf->GetVersionNumber(CardWire(lToken), CardWire(lUid), value); });
        version = static_cast<unsigned long>(static_cast<unsigned int>(value));
        return hr;
    }
    HRESULT EnableAllPorts(long lToken, long lUid) override
    {
        return zp::remote::Modal([&] { return m_itf->EnableAllPorts(CardWire(lToken), CardWire(lUid)); });
    }
    HRESULT GetReportData(long lToken, long lUid, std::string& unitLabel, std::string& unitLocation,
                          short& slot) override
    {
        return zp::remote::Modal(
            [&] {
                return m_itf->GetReportData(CardWire(lToken), CardWire(lUid), unitLabel, unitLocation, slot);
            });
    }
    HRESULT GetLiveHWProperties(long lToken, long lUid, CB::JBNHARDWAREPROP& hw) override
    {
        return zp::remote::Modal(
            [&] { return m_itf->GetLiveHWProperties(CardWire(lToken), CardWire(lUid), hw); });
    }
    HRESULT GetHardwareEx(long lToken, long lUid, CB::JBNHARDWAREEXTPROP& hw) override
    {
        return zp::remote::Modal([&] { return m_itf->GetHardwareEx(CardWire(lToken), CardWire(lUid), hw); });
    }
    HRESULT GetLiveHWPropertiesEx(long lToken, long lUid, CB::JBNHARDWAREEXTPROP& hw) override
    {
        return zp::remote::Modal(
            [&] { return m_itf->GetLiveHWPropertiesEx(CardWire(lToken), CardWire(lUid), hw); });
    }

private:
    // Must stay declared before m_itf: members are initialized in declaration order, and m_itf is
    // taken from m_link after the parameter has been moved from. The other two adapters rely on
    // the same order.
    std::unique_ptr<CCardLink> m_link;
    std::shared_ptr<CB::IJBNPropertiesPrx> m_itf;
};

class CRemoteCardManagement final : public ICardManagementCalls
{
public:
    explicit CRemoteCardManagement(std::unique_ptr<CCardLink> link)
        : m_link(std::move(link)), m_itf(m_link->As<CB::IQNBManagementPrx>())
    {
    }
    // The HRESULT must come through as it is: CAddJBNAnimate::Execute starts waiting on 0x800706BE
    // and treats other failures as final.
    HRESULT AddJBN(long lToken, long lUnitUid, short nSlot, const std::string& label, long& lUid) override
    {
        int uid = 0;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_itf->AddJBN(CardWire(lToken), CardWire(lUnitUid), nSlot, label, uid); });
        lUid = uid;
        return hr;
    }
    HRESULT DeleteJBN(long lToken, long lUnitUid, long lCardUid) override
    {
        return zp::remote::Modal(
            [&] { return m_itf->DeleteJBN(CardWire(lToken), CardWire(lUnitUid), CardWire(lCardUid)); });
    }
    // nRoom must lie between 0 and 32767, since it both sizes the array and is narrowed to short.
    HRESULT GetSlotTable(long lToken, long lUnitUid, int nRoom, std::vector<CB::SLOT_TABLE>& table) override
    {
        // The call also takes an array as input, so nRoom blank rows are sent; the filled rows
        // arrive in table, and the separate count in sizeOut is dropped.
        const std::vector<CB::SLOT_TABLE> room(static_cast<size_t>(nRoom));
        short sizeOut = 0;
        return zp::remote::Modal(
            [&]
            {
                return m_itf->GetSlotTable(CardWire(lToken), CardWire(lUnitUid), static_cast<short>(nRoom),
                                           room, sizeOut, table);
            });
    }

private:
    std::unique_ptr<CCardLink> m_link;
    std::shared_ptr<CB::IQNBManagementPrx> m_itf;
};

class CRemoteQnbRestore final : public IQnbRestoreCalls
{
public:
    explicit CRemoteQnbRestore(std::unique_ptr<CCardLink> link)
        : m_link(std::move(link)), m_itf(m_link->As<CB::IQNBRestorePrx>())
    {
    }
    HRESULT Restore(long lToken, long lUnitUid) override
    {
        return zp::remote::Modal([&] { return m_itf->Restore(CardWire(lToken), CardWire(lUnitUid)); });
    }

private:
    std::unique_ptr<CCardLink> m_link;
    std::shared_ptr<CB::IQNBRestorePrx> m_itf;
};

// Remote must wrap the proxy type that belongs to facet, as nothing here checks the pairing. The
// result is null exactly when hr is a failure.
template <class Calls, class Remote>
std::unique_ptr<Calls> MakeCardCalls(const CLSID& clsid, const char* facet, HRESULT& hr)
{
    auto link = std::make_unique<CCardLink>(clsid, facet);
    hr = link->hrCreate;
    // Closes the case the link leaves open, a success code without an interface.
    if (SUCCEEDED(hr) && !link->HasInterface())
        hr = E_NOINTERFACE;
    if (FAILED(hr))
        return nullptr;
    return std::make_unique<Remote>(std::move(link));
}
} // namespace

std::unique_ptr<ICardPropertiesCalls> MakeRemoteCardProperties(HRESULT& hr)
{
    return MakeCardCalls<ICardPropertiesCalls, CRemoteCardProperties>(kCardJbnManagerClass, "IJBNProperties",
                                                                      hr);
}

std::unique_ptr<ICardManagementCalls> MakeRemoteCardManagement(HRESULT& hr)
{
    return MakeCardCalls<ICardManagementCalls, CRemoteCardManagement>(kCardQnbManagerClass, "IQNBManagement",
                                                                      hr);
}

// Asks the same server class as MakeRemoteCardManagement but through a link of its own, so either
// adapter can be destroyed without ending the other's keep-alive entry.
std::unique_ptr<IQnbRestoreCalls> MakeRemoteQnbRestore(HRESULT& hr)
{
    return MakeCardCalls<IQnbRestoreCalls, CRemoteQnbRestore>(kCardQnbManagerClass, "IQNBRestore", hr);
}
