// The alarm setups through the forwarding front's five managers (IAlarmSetup), the notification server's
// address list and the threshold names (CMapThreshold).
#include "Client/Aldmoor/Alarms/AlarmSetupCalls.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/Aldmoor/MapThreshold.h"
#include "Client/Aldmoor/ServerInterfacePtr.h"
#include "Common/ClientSession.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibAlarms.h"
#include "NETTLEBYLib.h"

#include <Ice/Proxy.h>

namespace
{
namespace SB = Zephrin::Brenmarsh;
namespace NB = Zephrin::Nettleby;

// The front's classes in the order of AlarmSetupKind.
constexpr CLSID kSetupManagers[ALARM_SETUP_KINDS] = {
    MakeGuid("{B49C4373-EFEB-11D1-8AF5-00E0290A8E65}"), // SystemControllerManager
    MakeGuid("{7088CEE2-5043-11D1-B74D-00A0C909E2DC}"), // QNBManager
    MakeGuid("{E1E1F601-5464-11D1-B74D-00A0C909E2DC}"), // JBNManager
    MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}"), // JBNPortManager
    MakeGuid("{728D67D2-241A-11D3-A489-00E0290A8E65}"), // ZDAManager
};
// Kept apart from the array above because this server is reached through another interface and has
// a slot of its own, m_addressList.
constexpr CLSID kSetupAddressListServer = MakeGuid("{72F6B304-A916-11D1-8158-444553540000}");

// Turns the dialog's records into the sequence that both set calls send. notifySize is taken from
// the same list that fills notify, so the two agree: a record with two ids gives notifySize 2 and
// two entries.
SB::AlarmSetupSeq AlarmSetupToWire(const CAlarmSetupArray& setups)
{
    SB::AlarmSetupSeq wire;
    for (const CAlarmSetupRecord& record : setups)
    {
        SB::ALARMSETUP w;
        w.logEvent = static_cast<int>(record.logEvent);
        w.alarm = static_cast<int>(record.alarm);
        w.notifySize = static_cast<int>(record.notify.size());
        for (const std::string& id : record.notify)
            w.notify.push_back({id});
        wire.push_back(std::move(w));
    }
    return wire;
}

// One object serves a whole setup session. Connect fills one slot per kind, and the reading and
// writing calls then work on that slot, while the address list and the threshold names need no
// Connect. The remote setup calls run inside Modal and capture their locals by reference, so these
// must live until Modal returns.
class CServerAlarmSetupCalls final : public IAlarmSetupCalls
{
public:
    BOOL HasPrivilege(long lPrivilege) override
    {
        CLoginSession* session = GetLoginSession();
        // Without a login session the privilege counts as missing.
        return session != nullptr && session->HasPrivilege(lPrivilege) ? TRUE : FALSE;
    }

    HRESULT Connect(int nKind) override
    {
        // nKind indexes both arrays directly, so it must lie between 0 and ALARM_SETUP_KINDS - 1.
        return m_setups[static_cast<size_t>(nKind)].CreateInstance(kSetupManagers[nKind], "IAlarmSetup",
                                                                   "IZephrinPingZP");
    }
    bool IsConnected(int nKind) const override { return m_setups[static_cast<size_t>(nKind)].IsValid(); }

    HRESULT GetAlarmSetup(int nKind, int nSize, long& lEditVersion, CAlarmSetupArray& setups) override
    {
        // A kind that holds no interface ends with E_POINTER before any remote call.
        const auto prx = Setup(nKind);
        if (!prx)
            return E_POINTER;
        const int token = static_cast<int>(GetSecurityToken());
        // The call takes an input sequence of nSize elements, so default records are sent. nSize
        // must not be negative, because the cast would turn it into a huge count.
        SB::AlarmSetupSeq in(static_cast<size_t>(nSize));
        SB::AlarmSetupSeq out;
        int version = 0;
        int size = 0;
        const HRESULT hr =
            zp::remote::Modal([&] { return prx->GetAlarmSetup(token, nSize, in, version, size, out); });
        // On failure lEditVersion and setups keep the values the caller passed in.
        if (FAILED(hr))
            return hr;
        lEditVersion = version;
        setups.clear();
        // The smaller of the two counts wins: 12 records returned for an nSize of 10 give 10.
        for (size_t i = 0; i < out.size() && i < static_cast<size_t>(nSize); ++i)
        {
            CAlarmSetupRecord record;
            record.logEvent = out[i].logEvent;
            record.alarm = out[i].alarm;
            // Bounded by the real length and by the stated one: notifySize 3 with two entries
            // gives two. A negative notifySize counts as 0; cast directly it would become a huge
            // limit.
            for (size_t k = 0;
                 k < out[i].notify.size() && k < static_cast<size_t>(std::max(0, out[i].notifySize)); ++k)
                record.notify.push_back(out[i].notify[k].bstrUserName);
            setups.push_back(std::move(record));
        }
        return hr;
    }

    HRESULT SetAlarmSetup(int nKind, const CAlarmSetupArray& setups) override
    {
        const auto prx = Setup(nKind);
        if (!prx)
            return E_POINTER;
        const int token = static_cast<int>(GetSecurityToken());
        const SB::AlarmSetupSeq wire = AlarmSetupToWire(setups);
        return zp::remote::Modal([&]
                                 { return prx->SetAlarmSetup(token, static_cast<int>(wire.size()), wire); });
    }

    // Differs from SetAlarmSetup in sending the edit version, the number GetAlarmSetup hands out,
    // ahead of the records.
    HRESULT VerifyAndSetAlarmSetup(int nKind, long lEditVersion, const CAlarmSetupArray& setups) override
    {
        const auto prx = Setup(nKind);
        if (!prx)
            return E_POINTER;
        const int token = static_cast<int>(GetSecurityToken());
        const SB::AlarmSetupSeq wire = AlarmSetupToWire(setups);
        return zp::remote::Modal(
            [&]
            {
                // The narrowing loses nothing for a version from GetAlarmSetup, which received it
                // as an int.
                return prx->VerifyAndSetAlarmSetup(token, static_cast<int>(lEditVersion),
                                                   static_cast<int>(wire.size()), wire);
            });
    }

    // Must succeed before GetFullAddressList, which otherwise gives E_POINTER.
    HRESULT OpenAddressList() override
    {
        return m_addressList.CreateInstance(kSetupAddressListServer, "IAddressListServer", "IZephrinPingNS");
    }

    HRESULT GetFullAddressList(int nSize, std::vector<CAlarmAddress>& addresses, int& nRequired,
                               int& nResult) override
    {
        if (!m_addressList.IsValid())
            return E_POINTER;
        // An unchecked cast asks the server nothing, so a wrong interface would show only at the
        // first real call.
        const auto prx = Ice::uncheckedCast<NB::IAddressListServerPrx>(m_addressList.Interface());
        const int token = static_cast<int>(GetSecurityToken());
        int length = 0;
        NB::FullAddressSeq full;
        const HRESULT hr = zp::remote::Modal(
            [&] { return prx->GetFullAddressList(token, nSize, 0, length, full, nRequired, nResult); });
        // Emptied even when the call failed, unlike the setups in GetAlarmSetup, so no old
        // addresses remain.
        addresses.clear();
        if (SUCCEEDED(hr))
            for (size_t i = 0; i < full.size() && i < static_cast<size_t>(std::max(0, length)); ++i)
                addresses.push_back({full[i].addressInfo.bstrUserName, full[i].addressProperties.bstrLabel,
                                     full[i].addressProperties.bstrSMTPAddress});
        return hr;
    }

    void CloseAddressList() override { m_addressList.Release(); }

    HRESULT GetThresholdNames(std::array<std::string, 4>& names) override
    {
        // Goes through CMapThreshold, so it works whether or not a manager is connected.
        return m_thresholds.GetThresholdNames(names);
    }
    HRESULT PutThresholdNames(const std::array<std::string, 4>& names) override
    {
        return m_thresholds.PutThresholdNames(names);
    }

private:
    // Gives the typed proxy of a kind, or null while its slot holds no interface; the callers turn
    // null into E_POINTER.
    std::shared_ptr<SB::IAlarmSetupPrx> Setup(int nKind) const
    {
        const auto& itf = m_setups[static_cast<size_t>(nKind)].Interface();
        return itf ? Ice::uncheckedCast<SB::IAlarmSetupPrx>(itf) : nullptr;
    }

    std::array<CServerInterfacePtr, ALARM_SETUP_KINDS> m_setups;
    CServerInterfacePtr m_addressList;
    CMapThreshold m_thresholds;
};
} // namespace

std::unique_ptr<IAlarmSetupCalls> MakeApplicationAlarmSetupCalls()
{
    // Each call gives a new object with slots of its own, so the caller has to connect again.
    return std::make_unique<CServerAlarmSetupCalls>();
}
