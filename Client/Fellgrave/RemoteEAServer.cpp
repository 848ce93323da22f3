/*
 * Reaches the alarm server and the security server through Ice proxies and presents them behind
 * the plain interfaces of the document. The factory first remembers machine and connection info,
 * then each Create call activates an object on that machine, applies the security blanket to its
 * proxy and wraps both in an adapter. The adapters convert between the signed wire types and the
 * unsigned client types and make each server method call inside Modal. SetServer therefore has to
 * come before either Create call.
 */
#include "Client/Fellgrave/RemoteEAServer.h"

#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include <Ice/Proxy.h>

#include "SEDGEFALLLib.h"
#include "ZPSecurity.h"

namespace
{
namespace EAS = Zephrin::Sedgefall;
namespace EASec = Zephrin::Security;

// Keeps the activated object together with the proxy obtained from it, so both are held for as
// long as the adapter lives.
class CRemoteEAAlarm final : public IEAEnhancedAlarm
{
public:
    CRemoteEAAlarm(std::shared_ptr<zp::remote::CRemoteObject> object,
                   std::shared_ptr<EAS::IEnhancedAlarmPrx> alarm, CViewerServerInfo* info)
        : m_object(std::move(object)), m_alarm(std::move(alarm)), m_pInfo(info)
    {
    }
    // The list is rebuilt whatever the result, so a caller must look at the returned code first.
    // The count is the server's own figure and can differ from list.size().
    HRESULT GetThresholdList(long existOnly, long uid, const std::uint32_t ids[4], std::uint32_t& count,
                             std::vector<ZP_CEAThresholdList>& list) override
    {
        EAS::IdSeq wireIds;
        // The wire carries signed ints, so an id above 0x7FFFFFFF travels as a negative number
        // with the same bits: 0xFFFFFFFF goes out as -1.
        for (int i = 0; i < 4; ++i)
            wireIds.push_back(static_cast<int>(ids[i]));
        int num = 0;
        EAS::ThresholdListSeq entries;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return m_alarm->GetThresholdList(static_cast<int>(existOnly), static_cast<int>(uid), wireIds,
                                                 num, entries);
            });
        count = static_cast<std::uint32_t>(num);
        list.clear();
        for (const EAS::ThresholdList& e : entries)
            list.push_back({static_cast<std::uint32_t>(e.uAlarmId), static_cast<std::uint16_t>(e.usAlarmType),
                            static_cast<std::uint32_t>(e.ulStartTime),
                            static_cast<std::uint32_t>(e.ulStopTime)});
        return hr;
    }
    HRESULT GetThresholdData(std::uint32_t alarmId, std::uint16_t thresholdIndex,
                             ZP_CEAThresholdAnswer& answer) override
    {
        // Value-initialised, so the fields copied below are zero rather than undefined if the call
        // fails without filling them.
        EAS::JBN1MonPlanRevStc plan{};
        EAS::JBN1TSStc ts{};
        short numFreqs = 0;
        EAS::JBN1TSPointSeq points;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return m_alarm->GetThresholdData(static_cast<int>(alarmId),
                                                 static_cast<short>(thresholdIndex), plan, ts, numFreqs,
                                                 points);
            });
        answer.usPlanMajor = static_cast<std::uint16_t>(plan.uMajorRevNo);
        answer.usPlanMinor = static_cast<std::uint16_t>(plan.uMinorRevNo);
        answer.ulStartTime = static_cast<std::uint32_t>(ts.ulStartTime);
        answer.ulStopTime = static_cast<std::uint32_t>(ts.ulStopTime);
        answer.usTsIndex = static_cast<std::uint16_t>(ts.usIndex);
        answer.usNumScans = static_cast<std::uint16_t>(ts.usNumScans);
        // This is the number the server states, while points holds what arrived, cut at
        // EA_MAX_FREQS. Loops over the points must be bounded by points.size().
        answer.usNumFreqs = static_cast<std::uint16_t>(numFreqs);
        answer.points.clear();
        for (const EAS::JBN1TSPointStc& p : points)
        {
            if (answer.points.size() >= static_cast<std::size_t>(EA_MAX_FREQS))
                break;
            ZP_CEAThresholdPoint point;
            // The wire fields are numbered, not named, so this mapping is what gives them meaning;
            // its order must follow the server's. The unsigned casts restore the upper half of the
            // range: -1 becomes 65535.
            point.usFrequency = static_cast<std::uint16_t>(p.usValue1);
            point.nThreshold = p.nValue2;
            point.usStat1 = static_cast<std::uint16_t>(p.usValue3);
            point.usStat2 = static_cast<std::uint16_t>(p.usValue4);
            point.usStat3 = static_cast<std::uint16_t>(p.usValue5);
            point.ulDirection = static_cast<std::uint32_t>(p.ulValue6);
            point.ulViolated = static_cast<std::uint32_t>(p.ulValue7);
            point.nMinimum = p.nValue8;
            point.nMaximum = p.nValue9;
            point.nAverage = p.nValue10;
            point.usExceeded = static_cast<std::uint16_t>(p.usValue11);
            answer.points.push_back(point);
        }
        return hr;
    }
    HRESULT DeleteEnhancedAlarm(std::uint32_t alarmId) override
    {
        return zp::remote::Modal([&] { return m_alarm->DeleteEnhancedAlarm(static_cast<int>(alarmId)); });
    }
    // The ping interface is another facet of the same object. The unchecked cast asks the server
    // nothing, and the facet proxy is made anew on each call, so the blanket is applied to it here
    // as well.
    HRESULT Ping() override
    {
        auto ping = Ice::uncheckedCast<EAS::IZephrinPingASPrx>(m_alarm->ice_facet("IZephrinPingAS"));
        (void)ViewerSetBlanket(ping, m_pInfo);
        return zp::remote::Modal([&] { return ping->Ping(); });
    }

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<EAS::IEnhancedAlarmPrx> m_alarm;
    // Not owned; it is used again on each Ping and so must outlive this adapter.
    CViewerServerInfo* m_pInfo;
};

class CRemoteEAPermission final : public IEAPermission
{
public:
    CRemoteEAPermission(std::shared_ptr<zp::remote::CRemoteObject> object,
                        std::shared_ptr<EASec::ICheckPermissionPrx> check, CViewerServerInfo* info)
        : m_object(std::move(object)), m_check(std::move(check)), m_pInfo(info)
    {
    }
    // The answers are handed over only on success; after a failure granted and code keep the
    // caller's values and say nothing about the permission.
    HRESULT CheckPermission(long token, long bit, long& granted, long& code) override
    {
        int g = 0;
        int c = 0;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_check->CheckPermission(static_cast<int>(token), static_cast<int>(bit), g, c); });
        if (SUCCEEDED(hr))
        {
            granted = g;
            code = c;
        }
        return hr;
    }
    HRESULT Ping() override
    {
        auto ping = Ice::uncheckedCast<EASec::IZephrinPingSSPrx>(m_check->ice_facet("IZephrinPingSS"));
        (void)ViewerSetBlanket(ping, m_pInfo);
        return zp::remote::Modal([&] { return ping->Ping(); });
    }

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<EASec::ICheckPermissionPrx> m_check;
    CViewerServerInfo* m_pInfo;
};
} // namespace

// Affects only objects created afterwards; adapters made earlier keep their own proxy and info
// pointer. The info is stored as a bare pointer and stays the caller's.
void CRemoteEAServer::SetServer(const std::string& machine, CViewerServerInfo* info)
{
    m_strMachine = machine;
    m_pInfo = info;
}

HRESULT CRemoteEAServer::CreatePermission(std::unique_ptr<IEAPermission>& made)
{
    // The interface result starts as E_NOINTERFACE, so an entry that the activation leaves
    // unfilled counts as a failure.
    zp::remote::RemoteQI qi{"ICheckPermission", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_SecurityPermissionCheck, m_strMachine, 1, &qi, &object);
    // Two results have to be good: that of the activation and that of the requested interface. On
    // either failure made is left untouched.
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr))
        return hr;
    auto check = Ice::uncheckedCast<EASec::ICheckPermissionPrx>(qi.itf);
    (void)ViewerSetBlanket(check, m_pInfo);
    made = std::make_unique<CRemoteEAPermission>(std::move(object), std::move(check), m_pInfo);
    return S_OK;
}

// Follows the same steps as CreatePermission, with the alarm server's class and interface; made is
// assigned only after both results are good.
HRESULT CRemoteEAServer::CreateEnhancedAlarm(std::unique_ptr<IEAEnhancedAlarm>& made)
{
    zp::remote::RemoteQI qi{"IEnhancedAlarm", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_EnhancedAlarm, m_strMachine, 1, &qi, &object);
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr))
        return hr;
    auto alarm = Ice::uncheckedCast<EAS::IEnhancedAlarmPrx>(qi.itf);
    (void)ViewerSetBlanket(alarm, m_pInfo);
    made = std::make_unique<CRemoteEAAlarm>(std::move(object), std::move(alarm), m_pInfo);
    return S_OK;
}
