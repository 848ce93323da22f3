// JBN1MonCfg over JBN1MONPLANSVR.x (program 0x20000005, version 1). A plan travels as a counted array of
// 164-byte measurements (at most 250, so a longer reply does not decode and counts as no reply).
#include "Drivers/JBN1/JBN1MonCfg.h"

#include "Drivers/Frame/DriverCalls.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/JBN1MONPLANSVR.h"

#include <vector>

using zp::driver::CallGet;
using zp::driver::CallGetValue;
using zp::driver::CallPut;

namespace
{
constexpr USHORT kMaxLimitID = 4; // thresholds 1 to 4 are limits 0 to 3, the interval threshold is 4

// Accepts exactly 0 and 1. A caller passing -1 for true, as VARIANT_BOOL does, is refused.
bool IsSwitch(SHORT nValue)
{
    return nValue == 0 || nValue == 1;
}
} // namespace

CJBN1MonCfg::CJBN1MonCfg() : m_connection(JBN1MONPLANSVR) {}

// PutMeasConfig runs this once for each measurement. The 16-bit fields widen to the wire's 32-bit
// items, so no value is lost in this direction.
void CJBN1MonCfg::ToWire(const JBN1MonMeasStc& meas, JBN1MonMeasXdrStc& wire)
{
    wire = JBN1MonMeasXdrStc{};
    wire.uMeasID = meas.uMeasID;
    wire.nEnabled = meas.nEnabled;
    wire.dwFreq = meas.dwFreq;
    wire.ulDwellTime = meas.ulDwellTime;
    wire.nRBW = meas.nRBW;
    wire.nVBW = meas.nVBW;
    wire.nDetMode = meas.nDetMode;
    for (int i = 0; i < 4; ++i)
    {
        const JBN1MonMeasLimitStc& limit = meas.MeasLimit[i];
        // Filled by position, so the order here has to follow the declaration of the wire struct.
        // Two swapped integers would still compile and reach the card as the wrong limit.
        wire.MeasLimit[i] = {limit.nState, limit.nRelationalOp,  limit.dwLevel,
                             limit.ulTime, limit.uNumViolations, limit.ulResetTime};
    }
    const JBN1MonArchLimitStc& arch = meas.ArchLimit[0];
    // Also by position, with the level third and the operator last. FromWire assigns by name and
    // does not depend on this order.
    wire.ArchLimit[0] = {arch.nState, arch.uStatID, arch.dwLevel, arch.nRelationalOp};
}

void CJBN1MonCfg::FromWire(const JBN1MonMeasXdrStc& wire, JBN1MonMeasStc& meas)
{
    // The card's 32-bit items go back into the 16-bit fields they came from.
    meas.uMeasID = static_cast<USHORT>(wire.uMeasID);
    // Each narrowing cast keeps the low 16 bits: a wire value of 65537 would arrive as 1. Values
    // that ToWire widened come back unchanged.
    meas.nEnabled = static_cast<SHORT>(wire.nEnabled);
    meas.dwFreq = wire.dwFreq;
    meas.ulDwellTime = wire.ulDwellTime;
    meas.nRBW = static_cast<SHORT>(wire.nRBW);
    meas.nVBW = static_cast<SHORT>(wire.nVBW);
    meas.nDetMode = static_cast<SHORT>(wire.nDetMode);
    for (int i = 0; i < 4; ++i)
    {
        const JBN1MonMeasLimitXdrStc& limit = wire.MeasLimit[i];
        meas.MeasLimit[i].nState = static_cast<SHORT>(limit.nState);
        meas.MeasLimit[i].nRelationalOp = static_cast<SHORT>(limit.nRelationalOp);
        meas.MeasLimit[i].dwLevel = limit.dwLevel;
        meas.MeasLimit[i].ulTime = limit.ulTime;
        meas.MeasLimit[i].uNumViolations = static_cast<USHORT>(limit.uNumViolations);
        meas.MeasLimit[i].ulResetTime = limit.ulResetTime;
    }
    const JBN1MonArchLimitXdrStc& arch = wire.ArchLimit[0];
    meas.ArchLimit[0].nState = static_cast<SHORT>(arch.nState);
    meas.ArchLimit[0].uStatID = static_cast<USHORT>(arch.uStatID);
    meas.ArchLimit[0].nRelationalOp = static_cast<SHORT>(arch.nRelationalOp);
    meas.ArchLimit[0].dwLevel = arch.dwLevel;
}

HRESULT CJBN1MonCfg::Connect(BSTR /*bstrSCIPAddr: no data socket*/, BSTR bstrQNBIPAddr, USHORT uJBNID,
                             USHORT uPortID)
{
    // The ids of this call are ignored here, so moving to another card or port takes a Disconnect
    // first.
    if (m_connection.IsConnected())
        return S_OK;
    // Not range-checked: the card answers for ids it does not have.
    m_usJBNID = uJBNID;
    // Both ids are stored before the unit answers and stay stored if the connect fails; the next
    // Connect on an unconnected object overwrites them.
    m_usPortID = uPortID;
    return zp::driver::ConnectLink<JBN1PortIdStc>(m_connection, bstrQNBIPAddr, jbn1monplansvr_connect_1,
                                                  {m_usJBNID, m_usPortID});
}

// Sends the ids kept by Connect, so the unit is told to release the same card and port that were
// connected. The ids are not cleared afterwards.
HRESULT CJBN1MonCfg::Disconnect()
{
    return zp::driver::DisconnectLink<JBN1PortIdStc>(m_connection, jbn1monplansvr_disconnect_1,
                                                     {m_usJBNID, m_usPortID});
}

HRESULT CJBN1MonCfg::PutMonState(SHORT nState)
{
    // Tested before the argument, so an unconnected object answers DEVERR_NOT_CONNECTED even for a
    // state such as 5.
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!IsSwitch(nState))
        return DEVERR_BAD_ARGUMENT;
    JBN1PortStateStc record{m_usJBNID, m_usPortID, nState};
    return CallPut<JBN1PortStateStc>(m_connection, jbn1monplansvr_monplanputmonstate_1, &record);
}

HRESULT CJBN1MonCfg::GetMonState(SHORT* pnState)
{
    // The reply is a JBN1RetShortStc; the member pointer tells CallGetValue which of its fields
    // holds the value for the caller.
    return CallGetValue<JBN1PortIdStc>(m_connection, jbn1monplansvr_monplangetmonstate_1,
                                       {m_usJBNID, m_usPortID}, pnState, &JBN1RetShortStc::nValue);
}

// Same checks and record as PutMonState; only the remote procedure differs, and it alone decides
// which switch is changed.
HRESULT CJBN1MonCfg::PutLimitState(SHORT nState)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!IsSwitch(nState))
        return DEVERR_BAD_ARGUMENT;
    JBN1PortStateStc record{m_usJBNID, m_usPortID, nState};
    return CallPut<JBN1PortStateStc>(m_connection, jbn1monplansvr_monplanputlimitstate_1, &record);
}

HRESULT CJBN1MonCfg::GetLimitState(SHORT* pnState)
{
    return CallGetValue<JBN1PortIdStc>(m_connection, jbn1monplansvr_monplangetlimitstate_1,
                                       {m_usJBNID, m_usPortID}, pnState, &JBN1RetShortStc::nValue);
}

HRESULT CJBN1MonCfg::PutLimitType(USHORT uLimitID, SHORT nType)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // The id is unsigned, so the upper bound is enough: 4 passes and 5 is refused. The type is
    // held to 0 or 1 like the states.
    if (uLimitID > kMaxLimitID || !IsSwitch(nType))
        return DEVERR_BAD_ARGUMENT;
    JBN1LimitTypeStc record{m_usJBNID, m_usPortID, uLimitID, nType};
    return CallPut<JBN1LimitTypeStc>(m_connection, jbn1monplansvr_monplanputlimittype_1, &record);
}

HRESULT CJBN1MonCfg::GetLimitType(USHORT uLimitID, SHORT* pnType)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // Same id range as PutLimitType, so a limit that can be set can also be read back.
    if (uLimitID > kMaxLimitID)
        return DEVERR_BAD_ARGUMENT;
    return CallGetValue<JBN1LimitIdStc>(m_connection, jbn1monplansvr_monplangetlimittype_1,
                                        {m_usJBNID, m_usPortID, uLimitID}, pnType, &JBN1RetShortStc::nValue);
}

// The request carries nothing but the card and port, so there is no argument to check before the
// call.
HRESULT CJBN1MonCfg::InitMeasConfig()
{
    JBN1PortIdStc record{m_usJBNID, m_usPortID};
    return CallPut<JBN1PortIdStc>(m_connection, jbn1monplansvr_monplaninitmeasconfig_1, &record);
}

HRESULT CJBN1MonCfg::PutMeasConfig(JBN1MonPlanRevStc MonPlanRev, USHORT uNumMeas, JBN1MonMeasStc* pMeas)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // A count of 0 is valid even with a null pMeas and sends an empty plan. Otherwise pMeas must
    // hold at least uNumMeas records, which cannot be checked here.
    if (uNumMeas > kJBN1MaxMeasurements || (uNumMeas > 0 && !pMeas))
        return DEVERR_BAD_ARGUMENT;
    // Owns the converted measurements. The record below only points into it, so it has to outlive
    // the CallPut and must not be resized once data() is taken.
    std::vector<JBN1MonMeasXdrStc> wire(uNumMeas);
    for (USHORT i = 0; i < uNumMeas; ++i)
        ToWire(pMeas[i], wire[i]);
    JBN1PutMeasConfigStc record{};
    record.usJBNID = m_usJBNID;
    record.usPortID = m_usPortID;
    record.MonPlanRev = {MonPlanRev.uMajorRevNo, MonPlanRev.uMinorRevNo};
    record.Meas.Meas_len = uNumMeas;
    // Borrowed memory: the vector releases it, so this record must not go through FreeBody as the
    // decoded reply in GetMeasConfig does.
    record.Meas.Meas_val = wire.data();
    return CallPut<JBN1PutMeasConfigStc>(m_connection, jbn1monplansvr_monplanputmeasconfig_1, &record);
}

// There is no parameter for the size of pMeas, so the caller must provide room for the full 250
// records, however short the plan is.
HRESULT CJBN1MonCfg::GetMeasConfig(JBN1MonPlanRevStc* pMonPlanRev, USHORT* puNumMeas, JBN1MonMeasStc* pMeas)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pMonPlanRev || !puNumMeas || !pMeas)
        return DEVERR_BAD_ARGUMENT;
    JBN1PortIdStc port{m_usJBNID, m_usPortID};
    // Has to start zeroed: XDR decoding allocates the array only when Meas_val is null, and the
    // release at the end must find either null or decoded memory.
    JBN1RetMeasConfigStc result{};
    const HRESULT hr =
        CallGet<JBN1PortIdStc>(m_connection, jbn1monplansvr_monplangetmeasconfig_1, &port, result);
    // The caller's variables are written only on success; after a failure they keep their previous
    // contents.
    if (hr == S_OK)
    {
        // The decoder refuses more than 250 measurements, so the count fits the caller's 250 records.
        pMonPlanRev->uMajorRevNo = static_cast<USHORT>(result.MonPlanRev.uMajorRevNo);
        pMonPlanRev->uMinorRevNo = static_cast<USHORT>(result.MonPlanRev.uMinorRevNo);
        *puNumMeas = static_cast<USHORT>(result.Meas.Meas_len);
        // A reply with 3 measurements fills pMeas[0] to pMeas[2] and leaves the later records
        // untouched.
        for (u_int i = 0; i < result.Meas.Meas_len; ++i)
            FromWire(result.Meas.Meas_val[i], pMeas[i]);
    }
    // Releases the array that the decoder allocated, so it must come after the copy loop. It
    // stands outside the success branch so that a reply decoded along with a failure result is
    // released too.
    zp::device::FreeBody(ZP_XDRPROC(xdr_JBN1RetMeasConfigStc), &result);
    return hr;
}
