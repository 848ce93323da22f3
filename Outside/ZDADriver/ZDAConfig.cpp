// ZDAConfig over ZDACFGSVR.x (program 0x2000000e, version 1).
#include "Outside/ZDADriver/ZDAConfig.h"

using zp::zda::VirtualModemRecord;

namespace
{
// Reads and writes the settings of one modem, choosing between two sources on each call: a real
// modem is asked over the session's RPC link, a virtual one is served from its stored record.
// Connect has to come first, because the getters and setters test the session before anything
// else. Most public methods only hand an RPC procedure, and where one exists the matching record
// member, to a shared helper that makes the choice. Values without a record member, such as the
// serial number, are refused for a virtual modem.
constexpr std::size_t kLabelLength = 40;
constexpr std::size_t kNotesLength = 1024;
constexpr std::size_t kLocationLength = 255;
} // namespace

// The session is bound to one RPC program here, so each procedure passed to its link in this class
// must belong to ZDACFGSVR.
CZDAConfig::CZDAConfig() : m_session(ZDACFGSVR, zdacfgsvr_cfgconnect_1, zdacfgsvr_cfgdisconnect_1) {}

HRESULT CZDAConfig::Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT usDeviceId)
{
    return m_session.Connect(bstrSCIPAddr, bstrQNBIPAddr, usDeviceId);
}

HRESULT CZDAConfig::Disconnect()
{
    return m_session.Disconnect();
}

HRESULT CZDAConfig::RealOnly() const
{
    // Tested before IsVirtual, so an unconnected object answers DEVERR_NOT_CONNECTED and not a
    // verdict on the kind of modem.
    if (!m_session.IsConnected())
        return DEVERR_NOT_CONNECTED;
    return m_session.IsVirtual() ? DEVERR_BAD_ARGUMENT : S_OK;
}

// Saves the whole record, so changing one field carries the others over as they were just loaded.
// Nothing is cached between calls: a route list that CZDARoute saved for the same unit in the
// meantime is picked up by the load and not overwritten with an old copy. Callers must have
// checked that the session is connected and virtual.
template <typename Change> HRESULT CZDAConfig::UpdateRecord(Change change)
{
    VirtualModemRecord record = zp::zda::LoadVirtualModem(m_session.UnitAddress());
    change(record);
    return zp::zda::SaveVirtualModem(m_session.UnitAddress(), record);
}

template <typename Res> HRESULT CZDAConfig::GetText(clnt_stat (*proc)(void*, Res*, CLIENT*), BSTR* pOut)
{
    if (const HRESULT hr = RealOnly(); hr != S_OK)
        return hr;
    if (!pOut)
        return E_POINTER;
    Res result;
    if (const HRESULT hr = m_session.Link().Get(proc, result); hr != S_OK)
        return hr;
    // The sizeof limits the read to the reply's field. It gives the field's length only while
    // szValue is an array member; with a pointer there it would give the size of the pointer.
    return zp::zda::BstrFromText(zp::zda::TextFromField(result.szValue, sizeof result.szValue), pOut);
}

template <typename Res>
HRESULT CZDAConfig::GetRecordOrModemText(clnt_stat (*proc)(void*, Res*, CLIENT*),
                                         std::string VirtualModemRecord::*field, BSTR* pOut)
{
    if (!m_session.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // The virtual case has to be split off here, because GetText refuses a virtual modem with
    // DEVERR_BAD_ARGUMENT. Only the real case goes on to it.
    if (!m_session.IsVirtual())
        return GetText(proc, pOut);
    if (!pOut)
        return E_POINTER;
    return zp::zda::BstrFromText(zp::zda::LoadVirtualModem(m_session.UnitAddress()).*field, pOut);
}

HRESULT CZDAConfig::PutText(clnt_stat (*proc)(DeviceString*, u_int*, CLIENT*), std::size_t cchMax,
                            std::string VirtualModemRecord::*field, BSTR bstrText)
{
    if (!m_session.IsConnected())
        return DEVERR_NOT_CONNECTED;
    std::string narrow = zp::zda::NarrowFromBstr(bstrText);
    // Measured on the narrowed text and before the two cases part, so real and virtual modems
    // accept the same lengths. With the label's limit of 40, a text of 40 passes and one of 41 is
    // refused, with neither record nor modem touched.
    if (narrow.size() > cchMax)
        return DEVERR_BAD_ARGUMENT;
    // The record takes its text from the BSTR itself, not from the narrowed copy that a real modem
    // is sent.
    if (m_session.IsVirtual())
        return UpdateRecord([&](VirtualModemRecord& record)
                            { record.*field = std::string(zp::com::BstrView(bstrText)); });
    // Only points into the buffer of narrow, which therefore has to stay alive and unchanged until
    // Put returns.
    DeviceString text = narrow.data();
    return m_session.Link().Put(proc, &text);
}

HRESULT CZDAConfig::GetShort(clnt_stat (*proc)(void*, ZDARetShortStc*, CLIENT*),
                             SHORT VirtualModemRecord::*field, SHORT* pOut)
{
    if (!m_session.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // Tested ahead of both sources, so a null pointer costs neither a record load nor a call to
    // the modem. When the call below fails, *pOut is left unwritten.
    if (!pOut)
        return E_POINTER;
    if (m_session.IsVirtual())
    {
        *pOut = zp::zda::LoadVirtualModem(m_session.UnitAddress()).*field;
        return S_OK;
    }
    ZDARetShortStc result;
    if (const HRESULT hr = m_session.Link().Get(proc, result); hr != S_OK)
        return hr;
    *pOut = result.sValue;
    return S_OK;
}

HRESULT CZDAConfig::PutShort(clnt_stat (*proc)(u_short*, u_int*, CLIENT*), SHORT VirtualModemRecord::*field,
                             SHORT nValue)
{
    if (!m_session.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (m_session.IsVirtual())
        return UpdateRecord([&](VirtualModemRecord& record) { record.*field = nValue; });
    // The wire type is unsigned, and the cast keeps the 16 bits: -1 travels as 65535. The
    // procedure takes its argument by address, hence the local variable.
    u_short value = static_cast<u_short>(nValue);
    return m_session.Link().Put(proc, &value);
}

HRESULT CZDAConfig::GetSerialNumber(BSTR* pbstrSerialNumber)
{
    return GetText(zdacfgsvr_getserialno_1, pbstrSerialNumber);
}

HRESULT CZDAConfig::GetFirmwareRevision(BSTR* pbstrFirmwareRev)
{
    return GetText(zdacfgsvr_getfwrev_1, pbstrFirmwareRev);
}

HRESULT CZDAConfig::GetModelNumber(BSTR* pbstrModelNumber)
{
    return GetText(zdacfgsvr_getmodelnumber_1, pbstrModelNumber);
}

HRESULT CZDAConfig::PutTelemetryFrequency(double dFrequency)
{
    if (const HRESULT hr = RealOnly(); hr != S_OK)
        return hr;
    return m_session.Link().Put(zdacfgsvr_puttelemetryfreq_1, &dFrequency);
}

HRESULT CZDAConfig::GetTelemetryFrequency(double* pdFrequency)
{
    if (const HRESULT hr = RealOnly(); hr != S_OK)
        return hr;
    if (!pdFrequency)
        return E_POINTER;
    ZDARetDoubleStc result;
    if (const HRESULT hr = m_session.Link().Get(zdacfgsvr_gettelemetryfreq_1, result); hr != S_OK)
        return hr;
    *pdFrequency = result.dValue;
    return S_OK;
}

HRESULT CZDAConfig::PutTelemetryLevel(ULONG ulLevel)
{
    if (const HRESULT hr = RealOnly(); hr != S_OK)
        return hr;
    // The procedure wants a u_int by address, so the value is copied into one first; the address
    // of ulLevel would have another type.
    u_int level = ulLevel;
    return m_session.Link().Put(zdacfgsvr_puttelemetrylevel_1, &level);
}

HRESULT CZDAConfig::GetTelemetryLevel(ULONG* pulLevel)
{
    if (const HRESULT hr = RealOnly(); hr != S_OK)
        return hr;
    if (!pulLevel)
        return E_POINTER;
    ZDARetULongStc result;
    if (const HRESULT hr = m_session.Link().Get(zdacfgsvr_gettelemetrylevel_1, result); hr != S_OK)
        return hr;
    *pulLevel = result.ulValue;
    return S_OK;
}

HRESULT CZDAConfig::PutState(SHORT nState)
{
    // For a virtual modem this changes its record only; the master is not told.
    return PutShort(zdacfgsvr_putstate_1, &VirtualModemRecord::nState, nState);
}

HRESULT CZDAConfig::GetState(SHORT* pnState)
{
    return GetShort(zdacfgsvr_getstate_1, &VirtualModemRecord::nState, pnState);
}

// Makes its own choice between record and modem instead of using PutShort, because the uid is
// wider than a SHORT in the record and on the wire. A negative uid is sent as its unsigned 32-bit
// pattern, so -1 goes out as 4294967295.
HRESULT CZDAConfig::PutUid(LONG lUID)
{
    if (!m_session.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (m_session.IsVirtual())
        return UpdateRecord([&](VirtualModemRecord& record) { record.ulUid = static_cast<ULONG>(lUID); });
    u_int uid = static_cast<u_int>(lUID);
    return m_session.Link().Put(zdacfgsvr_putuid_1, &uid);
}

HRESULT CZDAConfig::GetBroadcastState(SHORT* pnState)
{
    return GetShort(zdacfgsvr_getbroadcaststate_1, &VirtualModemRecord::nBroadcastState, pnState);
}

HRESULT CZDAConfig::PutBroadcastState(SHORT nState)
{
    return PutShort(zdacfgsvr_putbroadcaststate_1, &VirtualModemRecord::nBroadcastState, nState);
}

HRESULT CZDAConfig::GetLabel(BSTR* pbstrLabel)
{
    return GetRecordOrModemText(zdacfgsvr_getlabel_1, &VirtualModemRecord::label, pbstrLabel);
}

HRESULT CZDAConfig::PutLabel(BSTR bstrLabel)
{
    return PutText(zdacfgsvr_putlabel_1, kLabelLength, &VirtualModemRecord::label, bstrLabel);
}

HRESULT CZDAConfig::GetNotes(BSTR* pbstrNotes)
{
    return GetRecordOrModemText(zdacfgsvr_getnotes_1, &VirtualModemRecord::notes, pbstrNotes);
}

HRESULT CZDAConfig::PutNotes(BSTR bstrNotes)
{
    return PutText(zdacfgsvr_putnotes_1, kNotesLength, &VirtualModemRecord::notes, bstrNotes);
}

HRESULT CZDAConfig::GetLocation(BSTR* pbstrLocation)
{
    return GetRecordOrModemText(zdacfgsvr_getlocation_1, &VirtualModemRecord::location, pbstrLocation);
}

HRESULT CZDAConfig::PutLocation(BSTR bstrLocation)
{
    return PutText(zdacfgsvr_putlocation_1, kLocationLength, &VirtualModemRecord::location, bstrLocation);
}

HRESULT CZDAConfig::PutMasterAddress(BSTR bstrMasterAddr)
{
    if (!m_session.IsConnected())
        return DEVERR_NOT_CONNECTED;
    const std::string master = zp::zda::NarrowFromBstr(bstrMasterAddr);
    // One answer covers two cases: a real modem, which has no master, and a text that is not a
    // dotted address. An empty master therefore cannot be set here if IsDottedAddress rejects it;
    // removing one is the job of ClearMaster.
    if (!m_session.IsVirtual() || !zp::zda::IsDottedAddress(master))
        return DEVERR_BAD_ARGUMENT;
    // Stored in canonical form because CZDARoute::RemoveAllRoutesWithVirtual finds a modem's
    // virtual modems by comparing this string with its own unit address. Two spellings of one
    // address would not match there.
    return UpdateRecord([&](VirtualModemRecord& record)
                        { record.masterAddress = zp::zda::CanonicalAddress(master); });
}

HRESULT CZDAConfig::ClearMaster()
{
    if (!m_session.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!m_session.IsVirtual())
        return DEVERR_BAD_ARGUMENT;
    // Drops the whole record, not just the master: label, notes, location, states, uid and route
    // list go with it. The label then reads as the default again, "ZDA1 Default Label" in the
    // library test.
    return zp::zda::DeleteVirtualModem(m_session.UnitAddress());
}
