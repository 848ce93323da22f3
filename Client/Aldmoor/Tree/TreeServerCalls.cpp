/*
 * Answers the device tree's questions about cards and control units by calling two manager objects
 * on the server. Each manager sits behind a link that creates the remote object at the first
 * question and hands back the same interface afterwards. A question gets the interface from its
 * link, takes the session's token and makes a blocking call; without an interface it returns
 * E_FAIL and calls nothing.
 */
#include "Client/Aldmoor/Tree/TreeServerCalls.h"

#include "Common/ClientSession.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibUnits.h"

#include <Ice/Proxy.h>

namespace
{
namespace TB = Zephrin::Brenmarsh;

// The front's classes.
constexpr CLSID kTreeJbnManager = MakeGuid("{E1E1F601-5464-11D1-B74D-00A0C909E2DC}");
constexpr CLSID kTreeQnbManager = MakeGuid("{7088CEE2-5043-11D1-B74D-00A0C909E2DC}");

// One interface of a front class, made on first need and kept; a failed creation is tried again next time.
class CTreeLink
{
public:
    CTreeLink(const CLSID& clsid, const char* facet) : m_clsid(clsid), m_facet(facet) {}
    ~CTreeLink()
    {
        // Only a link that got its object has registered a ping, so the object is the test. The
        // ping goes first, while the member still holds the object it was registered with.
        if (m_object)
            UnregisterPingInterface(m_dwPingCookie);
    }
    // A copy would carry the same cookie and unregister it a second time.
    CTreeLink(const CTreeLink&) = delete;
    CTreeLink& operator=(const CTreeLink&) = delete;

    std::shared_ptr<Ice::ObjectPrx> Get()
    {
        if (m_itf)
            return m_itf;
        zp::remote::RemoteQI qi{m_facet, nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        // Creation can succeed while the interface asked for fails, so both results are checked.
        // The members are still empty on this return, which is what lets the next call try again.
        if (FAILED(zp::remote::CreateInstanceEx(m_clsid, GetServerName(), 1, &qi, &object)) || FAILED(qi.hr))
            return nullptr;
        (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
        (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
        m_object = object;
        m_itf = qi.itf;
        m_dwPingCookie = RegisterPingInterface("IZephrinPingZP", object.get());
        return m_itf;
    }

private:
    CLSID m_clsid;
    const char* m_facet;
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Ice::ObjectPrx> m_itf;
    DWORD m_dwPingCookie = 0;
};

class CRemoteTreeServerCalls final : public CTreeServerCalls
{
public:
    HRESULT GetCardModel(long lUid, std::string& strModel) override
    {
        // The unchecked cast asks the server nothing and passes null through, so a failed link
        // shows up here as a null proxy.
        const auto itf = Ice::uncheckedCast<TB::IJBNPropertiesPrx>(m_jbn.Get());
        if (!itf)
            return E_FAIL;
        const int token = static_cast<int>(GetSecurityToken());
        return zp::remote::Modal([&]
                                 { return itf->GetModelNumber(token, static_cast<int>(lUid), strModel); });
    }
    HRESULT GetSlotNumber(long lUid, short& nSlot) override
    {
        const auto itf = Ice::uncheckedCast<TB::IJBNPropertiesPrx>(m_jbn.Get());
        if (!itf)
            return E_FAIL;
        const int token = static_cast<int>(GetSecurityToken());
        return zp::remote::Modal([&] { return itf->GetSlotNumber(token, static_cast<int>(lUid), nSlot); });
    }
    HRESULT GetUnitModel(long lUid, std::string& strModel) override
    {
        const auto itf = Ice::uncheckedCast<TB::IQNBPropertiesExPrx>(m_qnb.Get());
        if (!itf)
            return E_FAIL;
        const int token = static_cast<int>(GetSecurityToken());
        return zp::remote::Modal([&]
                                 { return itf->GetModelNumber(token, static_cast<int>(lUid), strModel); });
    }

private:
    CTreeLink m_jbn{kTreeJbnManager, "IJBNProperties"};
    CTreeLink m_qnb{kTreeQnbManager, "IQNBPropertiesEx"};
};
} // namespace

std::unique_ptr<CTreeServerCalls> MakeRemoteTreeServerCalls()
{
    return std::make_unique<CRemoteTreeServerCalls>();
}
