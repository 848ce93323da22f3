/*
 * Wraps the remote control-unit manager in local call interfaces. A CQnbLink creates one remote
 * object for one named interface and keeps it registered for pings; the adapter classes own such a
 * link, cast its proxy to their type and run each call through zp::remote::Modal, returning its
 * HRESULT. The functions at the end build the links and hand out adapters only where the interface
 * was obtained. Server name and authentication come from the client session, so that has to be set
 * up before any link is made.
 */
#include "Client/Aldmoor/Units/QnbCalls.h"

#include "Client/Aldmoor/Units/QnbRecords.h"
#include "Common/ClientSession.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibUnits.h"

#include <Ice/Proxy.h>

namespace
{
namespace QB = Zephrin::Brenmarsh;

// The front's control-unit manager class.
constexpr CLSID kQnbManagerClass = MakeGuid("{7088CEE2-5043-11D1-B74D-00A0C909E2DC}");

// One front object with one interface, in the keep-alive list while it lives. hrCreate: the creation's
// result (S_OK with a null interface: the object lacks it).
class CQnbLink
{
public:
    // Leaves m_itf null when the creation or the interface query failed. hrCreate covers only the
    // creation, so callers test HasInterface as well.
    explicit CQnbLink(const char* facet)
    {
        // The query starts out as E_NOINTERFACE, so it counts as failed unless the creation fills
        // it in.
        zp::remote::RemoteQI qi{facet, nullptr, E_NOINTERFACE};
        hrCreate = zp::remote::CreateInstanceEx(kQnbManagerClass, GetServerName(), 1, &qi, &m_object);
        if (FAILED(hrCreate) || FAILED(qi.hr) || !m_object)
            return;
        (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
        (void)ZPInterfaceHelper::SetProxyBlanket(m_object->Object(), GetClientAuthInfo());
        m_itf = qi.itf;
        // The ping list is given a raw pointer, so the entry must not outlive m_object. The
        // destructor's body removes it before the members are destroyed.
        m_dwPingCookie = RegisterPingInterface("IZephrinPingZP", m_object.get());
    }
    ~CQnbLink()
    {
        // The cookie is valid only if the constructor got as far as setting m_itf.
        if (m_itf)
            UnregisterPingInterface(m_dwPingCookie);
    }
    // A copy would unregister the same cookie a second time.
    CQnbLink(const CQnbLink&) = delete;
    CQnbLink& operator=(const CQnbLink&) = delete;

    // uncheckedCast does not ask the server whether the type fits, so Prx must match the facet
    // name given to the constructor. A null m_itf gives a null proxy.
    template <class Prx> std::shared_ptr<Prx> As() const { return Ice::uncheckedCast<Prx>(m_itf); }
    bool HasInterface() const { return m_itf != nullptr; }

    HRESULT hrCreate = E_FAIL;

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Ice::ObjectPrx> m_itf;
    DWORD m_dwPingCookie = 0;
};

class CRemoteQnbProperties final : public IQnbPropertiesCalls
{
public:
    explicit CRemoteQnbProperties(std::unique_ptr<CQnbLink> link)
        : m_link(std::move(link)), m_itf(m_link->As<QB::IQNBPropertiesPrx>())
    {
    }
    // Fills the caller's record directly, including the hardware part, which neither SetAll nor
    // VerifyAndSetAll sends back.
    HRESULT GetAll(long lToken, long lUid, CQnbRecords& r) override
    {
        int version = 0;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return m_itf->GetAll(static_cast<int>(lToken), static_cast<int>(lUid), r.advanced, r.comm,
                                     r.general, r.hardware, r.notes, r.status, version);
            });
        // Going through unsigned int keeps the 32 bits as they are where long is wider: -1 becomes
        // 4294967295 and not a sign-extended 64-bit number.
        r.version = static_cast<unsigned long>(static_cast<unsigned int>(version));
        return hr;
    }
    // Unlike SetAll, passes the version that GetAll stored and hands back a user name. The general
    // properties the server returns are dropped here, so r does not reflect them.
    HRESULT VerifyAndSetAll(long lToken, long lUid, const CQnbRecords& r, std::string& lastUser) override
    {
        QB::GENERALPROP generalOut;
        return zp::remote::Modal(
            [&]
            {
                return m_itf->VerifyAndSetAll(static_cast<int>(lToken), static_cast<int>(lUid),
                                              static_cast<int>(r.version), r.advanced, r.comm, r.general,
                                              r.notes, r.status, generalOut, lastUser);
            });
    }
    // Sends no version, so r.version has no influence on this write.
    HRESULT SetAll(long lToken, long lUid, const CQnbRecords& r) override
    {
        QB::GENERALPROP generalOut;
        return zp::remote::Modal(
            [&]
            {
                return m_itf->SetAll(static_cast<int>(lToken), static_cast<int>(lUid), r.advanced, r.comm,
                                     r.general, r.notes, r.status, generalOut);
            });
    }
    HRESULT SetComm(long lToken, long lUid, const QB::QNBCOMMPROP& comm) override
    {
        return zp::remote::Modal(
            [&] { return m_itf->SetComm(static_cast<int>(lToken), static_cast<int>(lUid), comm); });
    }
    HRESULT GetVersionNumber(long lToken, long lUid, unsigned long& version) override
    {
        int value = 0;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_itf->GetVersionNumber(static_cast<int>(lToken), static_cast<int>(lUid), value); });
        version = static_cast<unsigned long>(static_cast<unsigned int>(value));
        return hr;
    }
    HRESULT GetLiveHWProperties(long lToken, long lUid, QB::QNBHARDWAREPROP& hw) override
    {
        return zp::remote::Modal(
            [&] { return m_itf->GetLiveHWProperties(static_cast<int>(lToken), static_cast<int>(lUid), hw); });
    }

private:
    // Must stay ahead of m_itf: members are initialised in declaration order, and m_itf is cast
    // from the link. Owning the link also keeps the remote object registered for as long as the
    // adapter lives.
    std::unique_ptr<CQnbLink> m_link;
    std::shared_ptr<QB::IQNBPropertiesPrx> m_itf;
};

class CRemoteQnbManagement final : public IQnbManagementCalls
{
public:
    explicit CRemoteQnbManagement(std::unique_ptr<CQnbLink> link)
        : m_link(std::move(link)), m_itf(m_link->As<QB::IQNBManagementPrx>())
    {
    }
    // lUid is assigned even after a failure, so it means something only when the result is a
    // success.
    HRESULT AddQNB(long lToken, const QB::QNBCOMMPROP& comm, long& lUid) override
    {
        int uid = 0;
        const HRESULT hr =
            zp::remote::Modal([&] { return m_itf->AddQNB(static_cast<int>(lToken), comm, uid); });
        lUid = uid;
        return hr;
    }
    HRESULT RemoveQNB(long lToken, long lUid) override
    {
        return zp::remote::Modal(
            [&] { return m_itf->RemoveQNB(static_cast<int>(lToken), static_cast<int>(lUid)); });
    }
    HRESULT SetTime(long lToken, long lUid) override
    {
        return zp::remote::Modal(
            [&] { return m_itf->SetTime(static_cast<int>(lToken), static_cast<int>(lUid)); });
    }
    HRESULT IsInitialized(long lUid) override
    {
        return zp::remote::Modal([&] { return m_itf->IsInitialized(static_cast<int>(lUid)); });
    }
    // nRoom is the number of entries the caller has room for and has to lie between 0 and 32767:
    // it sizes a vector and is then narrowed to short. The count in sizeOut is not passed on;
    // callers have the size of table.
    HRESULT GetSlotTable(long lToken, long lUid, int nRoom, std::vector<QB::SLOT_TABLE>& table) override
    {
        const std::vector<QB::SLOT_TABLE> room(static_cast<size_t>(nRoom));
        short sizeOut = 0;
        return zp::remote::Modal(
            [&]
            {
                return m_itf->GetSlotTable(static_cast<int>(lToken), static_cast<int>(lUid),
                                           static_cast<short>(nRoom), room, sizeOut, table);
            });
    }
    HRESULT ResetQNB(long lToken, long lUid) override
    {
        return zp::remote::Modal(
            [&] { return m_itf->ResetQNB(static_cast<int>(lToken), static_cast<int>(lUid)); });
    }

private:
    std::unique_ptr<CQnbLink> m_link;
    std::shared_ptr<QB::IQNBManagementPrx> m_itf;
};

class CRemoteQnbPackage final : public IQnbPackageCalls
{
public:
    explicit CRemoteQnbPackage(std::unique_ptr<CQnbLink> link)
        : m_link(std::move(link)), m_itf(m_link->As<QB::IPackageFirmwareUpdatePrx>())
    {
    }
    HRESULT GetLatestFirmwarePackageProps(long lToken, QB::FIRMWAREPACKAGEPROP& props) override
    {
        return zp::remote::Modal(
            [&] { return m_itf->GetLatestFirmwarePackageProps(static_cast<int>(lToken), props); });
    }
    HRESULT SetFirmwarePackage(long lToken, long lUid, const std::string& package) override
    {
        return zp::remote::Modal(
            [&]
            { return m_itf->SetFirmwarePackage(static_cast<int>(lToken), static_cast<int>(lUid), package); });
    }

private:
    std::unique_ptr<CQnbLink> m_link;
    std::shared_ptr<QB::IPackageFirmwareUpdatePrx> m_itf;
};
} // namespace

// Each interface gets a remote object of its own, so one can fail while the other works. A result
// may be S_OK with a null pointer when the object lacks the interface, so callers check the
// pointer too.
CQnbRemoteLinks MakeRemoteQnbLinks()
{
    CQnbRemoteLinks links;
    auto properties = std::make_unique<CQnbLink>("IQNBProperties");
    links.hrProperties = properties->hrCreate;
    if (properties->HasInterface())
        links.properties = std::make_unique<CRemoteQnbProperties>(std::move(properties));
    auto management = std::make_unique<CQnbLink>("IQNBManagement");
    links.hrManagement = management->hrCreate;
    if (management->HasInterface())
        links.management = std::make_unique<CRemoteQnbManagement>(std::move(management));
    return links;
}

// The link is handed out as shared_ptr<void>, which still runs the CQnbLink destructor when the
// last owner lets go; until then the object stays registered for pings. Without the interface,
// link is left untouched even if the result is a success.
HRESULT MakeRemoteQnbRestoreLink(std::shared_ptr<void>& link)
{
    auto restore = std::make_shared<CQnbLink>("IQNBRestore");
    const HRESULT hr = restore->hrCreate;
    if (restore->HasInterface())
        link = restore;
    return hr;
}

std::unique_ptr<IQnbPackageCalls> MakeRemoteQnbPackageCalls(HRESULT& hr)
{
    auto link = std::make_unique<CQnbLink>("IPackageFirmwareUpdate");
    hr = link->hrCreate;
    // Turns a created object without the interface into a failure, so a null return here comes
    // with a failing hr.
    if (SUCCEEDED(hr) && !link->HasInterface())
        hr = E_NOINTERFACE;
    if (FAILED(hr))
        return nullptr;
    return std::make_unique<CRemoteQnbPackage>(std::move(link));
}

// The link lives for this one call: it is created, asked for the version and unregistered on
// return.
HRESULT GetRemoteQnb2FirmwareVersion(long lToken, std::string& version)
{
    const CQnbLink link("IPackageFirmwareUpdate2");
    if (FAILED(link.hrCreate))
        return link.hrCreate;
    const auto itf = link.As<QB::IPackageFirmwareUpdate2Prx>();
    if (!itf)
        return E_NOINTERFACE;
    return zp::remote::Modal([&] { return itf->GetQNB2FirmwareVersion(static_cast<int>(lToken), version); });
}
