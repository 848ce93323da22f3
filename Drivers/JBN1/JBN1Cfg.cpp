// JBN1Cfg over JBN1CFGSVR.x (program 0x20000003, version 1): each method checks the connection first, then
// its port and value ranges, makes one call and copies the result as the frame's "get" and "put" rules say.
#include "Drivers/JBN1/JBN1Cfg.h"

#include "Drivers/Frame/DriverCalls.h"

#include "Interfaces/Device/DeviceFieldSizes.h"
#include "Interfaces/Device/JBN1CFGSVR.h"

#include <cstddef>
#include <string>

using zp::driver::CallGet;
using zp::driver::CallGetText;
using zp::driver::CallGetValue;
using zp::driver::CallPut;
using zp::driver::NarrowFromBstr;

namespace
{
// These three sizes serve only the static_asserts below. The limit applied at run time is N, the
// array length that the templates deduce from the record's own field, so the asserts are what tie
// the two together.
constexpr std::size_t kMaxLabel = zp::device::kLabelField;
constexpr std::size_t kMaxLocation = zp::device::kLocationField;
constexpr std::size_t kMaxNotes = zp::device::kNotesField;
// The port-state methods take 0 to 8, the other port methods 0 to 7; location and SyncPortConfig leave
// the port to the card.
constexpr USHORT kMaxStatePort = 8;
constexpr USHORT kMaxPort = 7;
constexpr double kMaxLevel = 99.0; // test-point compensation and maximum input power, both signs

// A card or port text for a "put" procedure: refused above the field's length before anything is sent.
template <class Arg, std::size_t N>
HRESULT PutFieldText(const zp::driver::CDriverConnection& link, zp::driver::Stub<Arg, u_int> stub,
                     Arg& record, char (&field)[N], BSTR bstrText)
{
    // N comes from the array reference, so the limit follows the field passed in. That field must
    // lie inside record: the text is written there first, and the call then sends the whole
    // record.
    if (!zp::driver::TextToFullField(NarrowFromBstr(bstrText), field, N))
        return DEVERR_BAD_ARGUMENT;
    return CallPut<Arg>(link, stub, &record);
}

// A port text for a "put" procedure whose record is card, port and the text field.
template <class Record, std::size_t N>
HRESULT PutPortText(const zp::driver::CDriverConnection& link, zp::driver::Stub<Record, u_int> stub,
                    USHORT usJBNID, USHORT uPortID, char (Record::*field)[N], BSTR bstrText)
{
    // Value-initialised, so a member that is not set below goes out as zero and not as stack
    // garbage.
    Record record{};
    record.usJBNID = usJBNID;
    record.usPortID = uPortID;
    // The pointer to member picks the text array of whichever record type is in use. One template
    // thus serves label, notes and location, each with its own N.
    return PutFieldText(link, stub, record, record.*field, bstrText);
}

// What every port method checks first: the connection, then the port against the method's last one.
HRESULT CheckPort(const zp::driver::CDriverConnection& link, USHORT uPortID, USHORT usLastPort)
{
    // The connection comes before the port, so the answer for a bad port depends on the state:
    // port 9 gives DEVERR_NOT_CONNECTED on an unconnected object and DEVERR_BAD_ARGUMENT on a
    // connected one.
    if (!link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // The port is unsigned, so an upper bound is enough. With usLastPort 7, port 7 passes and port
    // 8 is refused; with 8, port 8 passes as well.
    return uPortID > usLastPort ? DEVERR_BAD_ARGUMENT : S_OK;
}
} // namespace

CJBN1Cfg::CJBN1Cfg() : m_connection(JBN1CFGSVR) {}

HRESULT CJBN1Cfg::Connect(BSTR /*bstrSCIPAddr: no data socket*/, BSTR bstrQNBIPAddr, USHORT uJBNID)
{
    if (m_connection.IsConnected())
        return DEVERR_ALREADY_CONNECTED;
    // Stored after the refusal above, so that a second Connect cannot point the open connection at
    // another card, and before the call below, which sends it. After a failed Connect the new id
    // stays here until the next Connect overwrites it.
    m_usJBNID = uJBNID;
    return zp::driver::ConnectLink<u_short>(m_connection, bstrQNBIPAddr, jbn1cfgsvr_connect_1, m_usJBNID);
}

// The card id is still needed here as the argument of the disconnect procedure. It is not cleared
// afterwards; the next Connect replaces it.
HRESULT CJBN1Cfg::Disconnect()
{
    return zp::driver::DisconnectLink<u_short>(m_connection, jbn1cfgsvr_disconnect_1, m_usJBNID);
}

// Nothing is checked here: any ULONG is passed on, and the caller gets whatever CallPut answers,
// for an unconnected object too.
HRESULT CJBN1Cfg::PutUID(ULONG ulUID)
{
    JBN1PutUIDStc record{m_usJBNID, ulUID};
    return CallPut<JBN1PutUIDStc>(m_connection, jbn1cfgsvr_putuid_1, &record);
}

// The pointer to member tells CallGetValue which field of the reply record to copy to the caller.
HRESULT CJBN1Cfg::GetUID(ULONG* pulUID)
{
    return CallGetValue<u_short>(m_connection, jbn1cfgsvr_getuid_1, m_usJBNID, pulUID,
                                 &JBN1RetULongStc::ulValue);
}

HRESULT CJBN1Cfg::GetModelNo(BSTR* pbstrModelNo)
{
    return CallGetText<u_short>(m_connection, jbn1cfgsvr_getmodelno_1, m_usJBNID, pbstrModelNo);
}

// Two values come out of one reply, so this uses CallGet with a local record where the
// single-value getters use CallGetValue.
HRESULT CJBN1Cfg::GetFreqRange(double* pdwMinFreq, double* pdwMaxFreq)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // Both pointers are tested before the call, so a caller that passes only one of them gets
    // E_POINTER and no partial result.
    if (!pdwMinFreq || !pdwMaxFreq)
        return E_POINTER;
    // CallGet takes its argument by address; the local copy keeps the member itself from being
    // handed out.
    u_short card = m_usJBNID;
    JBN1RetFreqRangeStc result{};
    const HRESULT hr = CallGet<u_short>(m_connection, jbn1cfgsvr_getfreqs_1, &card, result);
    // Any result other than S_OK, other success codes included, returns here with both outputs
    // untouched.
    if (hr != S_OK)
        return hr;
    *pdwMinFreq = result.dwStartFreq;
    *pdwMaxFreq = result.dwStopFreq;
    return S_OK;
}

HRESULT CJBN1Cfg::GetSerialNo(BSTR* pbstrSerialNo)
{
    return CallGetText<u_short>(m_connection, jbn1cfgsvr_getserialno_1, m_usJBNID, pbstrSerialNo);
}

HRESULT CJBN1Cfg::GetFirmwareRev(BSTR* pbstrFirmwareRev)
{
    return CallGetText<u_short>(m_connection, jbn1cfgsvr_getfirmwarerev_1, m_usJBNID, pbstrFirmwareRev);
}

HRESULT CJBN1Cfg::GetFirmware3000Rev(SHORT sFwType, BSTR* pbstrFirmwareRev)
{
    // The firmware type means something to the card only; it goes as given.
    return CallGetText<JBN1FirmwareTypeStc>(m_connection, jbn1cfgsvr_getfirmwarejbn3rev_1,
                                            {m_usJBNID, sFwType}, pbstrFirmwareRev);
}

HRESULT CJBN1Cfg::PutPortState(USHORT uPortID, SHORT nState)
{
    if (const HRESULT hr = CheckPort(m_connection, uPortID, kMaxStatePort); hr != S_OK)
        return hr;
    // Only the upper side is tested: 2 is refused, while -1 passes and is sent as 0. PutState is
    // stricter and refuses -1.
    if (nState >= 2)
        return DEVERR_BAD_ARGUMENT;
    // Only 1 switches the port on; any other accepted value (negative ones too) goes as 0.
    JBN1PortStateStc record{m_usJBNID, uPortID, static_cast<short>(nState == 1 ? 1 : 0)};
    return CallPut<JBN1PortStateStc>(m_connection, jbn1cfgsvr_putportstate_1, &record);
}

HRESULT CJBN1Cfg::GetPortState(USHORT uPortID, SHORT* pnState)
{
    if (const HRESULT hr = CheckPort(m_connection, uPortID, kMaxStatePort); hr != S_OK)
        return hr;
    // The test has to be made here, because CallGetValue is given the address of the local value
    // and never sees pnState.
    if (!pnState)
        return E_POINTER;
    // The raw answer stays in this local until it has been reduced to 0 or 1, and on failure
    // *pnState is left as it was. A raw 2 reads as 0 here, but as 1 in GetState.
    SHORT value = 0;
    const HRESULT hr = CallGetValue<JBN1PortIdStc>(m_connection, jbn1cfgsvr_getportstate_1,
                                                   {m_usJBNID, uPortID}, &value, &JBN1RetShortStc::nValue);
    if (hr != S_OK)
        return hr;
    // Exactly 1 is on; the card state (GetState) counts any non-zero value instead.
    *pnState = value == 1 ? 1 : 0;
    return S_OK;
}

HRESULT CJBN1Cfg::PutPortLabel(USHORT uPortID, BSTR bstrPortLabel)
{
    if (const HRESULT hr = CheckPort(m_connection, uPortID, kMaxPort); hr != S_OK)
        return hr;
    // Stops the build if the record's array and the device field size drift apart, since a
    // different length would silently change which labels are accepted.
    static_assert(sizeof JBN1PortLabelStc::szLabel == kMaxLabel);
    return PutPortText(m_connection, jbn1cfgsvr_putportlabel_1, m_usJBNID, uPortID,
                       &JBN1PortLabelStc::szLabel, bstrPortLabel);
}

HRESULT CJBN1Cfg::GetPortLabel(USHORT uPortID, BSTR* pbstrPortLabel)
{
    if (const HRESULT hr = CheckPort(m_connection, uPortID, kMaxPort); hr != S_OK)
        return hr;
    return CallGetText<JBN1PortIdStc>(m_connection, jbn1cfgsvr_getportlabel_1, {m_usJBNID, uPortID},
                                      pbstrPortLabel);
}

HRESULT CJBN1Cfg::PutPortNotes(USHORT uPortID, BSTR bstrPortNotes)
{
    if (const HRESULT hr = CheckPort(m_connection, uPortID, kMaxPort); hr != S_OK)
        return hr;
    static_assert(sizeof JBN1PortNotesStc::szNotes == kMaxNotes);
    return PutPortText(m_connection, jbn1cfgsvr_putportnotes_1, m_usJBNID, uPortID,
                       &JBN1PortNotesStc::szNotes, bstrPortNotes);
}

HRESULT CJBN1Cfg::GetPortNotes(USHORT uPortID, BSTR* pbstrPortNotes)
{
    if (const HRESULT hr = CheckPort(m_connection, uPortID, kMaxPort); hr != S_OK)
        return hr;
    return CallGetText<JBN1PortIdStc>(m_connection, jbn1cfgsvr_getportnotes_1, {m_usJBNID, uPortID},
                                      pbstrPortNotes);
}

// Both ends are allowed: 99.0 and -99.0 are sent, 99.5 is refused without a call.
HRESULT CJBN1Cfg::PutPortTestPntComp(USHORT uPortID, double dwTestPntComp)
{
    if (const HRESULT hr = CheckPort(m_connection, uPortID, kMaxPort); hr != S_OK)
        return hr;
    // Inclusive bounds; a NaN fails both comparisons and is refused with them.
    if (!(dwTestPntComp >= -kMaxLevel && dwTestPntComp <= kMaxLevel))
        return DEVERR_BAD_ARGUMENT;
    JBN1PortDoubleStc record{m_usJBNID, uPortID, dwTestPntComp};
    return CallPut<JBN1PortDoubleStc>(m_connection, jbn1cfgsvr_putporttestpntcomp_1, &record);
}

// The reply is not held against the limits of the put method; the caller gets the value the card
// reports.
HRESULT CJBN1Cfg::GetPortTestPntComp(USHORT uPortID, double* dwTestPntComp)
{
    if (const HRESULT hr = CheckPort(m_connection, uPortID, kMaxPort); hr != S_OK)
        return hr;
    return CallGetValue<JBN1PortIdStc>(m_connection, jbn1cfgsvr_getporttestpntcomp_1, {m_usJBNID, uPortID},
                                       dwTestPntComp, &JBN1RetDoubleStc::dwValue);
}

// Port 8, which the port-state methods accept, is refused here. The UID itself has no range check.
HRESULT CJBN1Cfg::PutPortUID(USHORT unPortID, ULONG ulUID)
{
    if (const HRESULT hr = CheckPort(m_connection, unPortID, kMaxPort); hr != S_OK)
        return hr;
    JBN1PortUIDStc record{m_usJBNID, unPortID, ulUID};
    return CallPut<JBN1PortUIDStc>(m_connection, jbn1cfgsvr_putportuid_1, &record);
}

HRESULT CJBN1Cfg::GetPortUID(USHORT unPortID, ULONG* pulUID)
{
    if (const HRESULT hr = CheckPort(m_connection, unPortID, kMaxPort); hr != S_OK)
        return hr;
    return CallGetValue<JBN1PortIdStc>(m_connection, jbn1cfgsvr_getportuid_1, {m_usJBNID, unPortID}, pulUID,
                                       &JBN1RetULongStc::ulValue);
}

// There is no port to check, so the connection test is written out in place of CheckPort. Only 0
// and 1 pass; nothing is mapped as in PutPortState.
HRESULT CJBN1Cfg::PutState(SHORT nState)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (nState < 0 || nState > 1)
        return DEVERR_BAD_ARGUMENT;
    JBN1PutStateStc record{m_usJBNID, nState};
    return CallPut<JBN1PutStateStc>(m_connection, jbn1cfgsvr_putstate_1, &record);
}

HRESULT CJBN1Cfg::GetState(SHORT* pnState)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pnState)
        return E_POINTER;
    // Read into a local so that the caller sees only 0 or 1: an answer of 5 or -1 becomes 1. On
    // failure *pnState is not written.
    SHORT value = 0;
    const HRESULT hr = CallGetValue<u_short>(m_connection, jbn1cfgsvr_getstate_1, m_usJBNID, &value,
                                             &JBN1RetShortStc::nValue);
    if (hr != S_OK)
        return hr;
    *pnState = value != 0 ? 1 : 0;
    return S_OK;
}

// The time arrives in the same reply record that GetUID uses and is converted to the caller's LONG
// on the way out.
HRESULT CJBN1Cfg::GetCalibTime(LONG* pCalibTime)
{
    return CallGetValue<u_short>(m_connection, jbn1cfgsvr_getcalibtime_1, m_usJBNID, pCalibTime,
                                 &JBN1RetULongStc::ulValue);
}

HRESULT CJBN1Cfg::GetCalibDueTime(LONG* pCalibDueTime)
{
    return CallGetValue<u_short>(m_connection, jbn1cfgsvr_getcalibduetime_1, m_usJBNID, pCalibDueTime,
                                 &JBN1RetULongStc::ulValue);
}

HRESULT CJBN1Cfg::PutLabel(BSTR bstrLabel)
{
    // Tested here because PutFieldText looks at the text first; without this, an overlong label on
    // an unconnected object would answer DEVERR_BAD_ARGUMENT.
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    JBN1LabelStc record{};
    record.usJBNID = m_usJBNID;
    static_assert(sizeof record.szLabel == kMaxLabel);
    return PutFieldText(m_connection, jbn1cfgsvr_putlabel_1, record, record.szLabel, bstrLabel);
}

HRESULT CJBN1Cfg::GetLabel(BSTR* pbstrLabel)
{
    return CallGetText<u_short>(m_connection, jbn1cfgsvr_getlabel_1, m_usJBNID, pbstrLabel);
}

HRESULT CJBN1Cfg::PutNotes(BSTR bstrNotes)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    JBN1NotesStc record{};
    record.usJBNID = m_usJBNID;
    // The initialiser has already zeroed this; the line states that the member carries nothing.
    record.usUnused = 0;
    static_assert(sizeof record.szNotes == kMaxNotes);
    return PutFieldText(m_connection, jbn1cfgsvr_putnotes_1, record, record.szNotes, bstrNotes);
}

HRESULT CJBN1Cfg::GetNotes(BSTR* pbstrNotes)
{
    return CallGetText<u_short>(m_connection, jbn1cfgsvr_getnotes_1, m_usJBNID, pbstrNotes);
}

// The number is only reported. The port checks in this class use the fixed kMaxStatePort and
// kMaxPort, whatever the card answers here.
HRESULT CJBN1Cfg::GetNumPorts(USHORT* pusPorts)
{
    return CallGetValue<u_short>(m_connection, jbn1cfgsvr_getnumports_1, m_usJBNID, pusPorts,
                                 &JBN1RetUShortStc::usValue);
}

// CheckPort is not used, as it would also apply a port limit: port 12 is sent from here, while
// PutPortLabel refuses it.
HRESULT CJBN1Cfg::PutPortLocation(USHORT uPortID, BSTR bstrPortLocation)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    static_assert(sizeof JBN1PortLocationStc::szLocation == kMaxLocation);
    return PutPortText(m_connection, jbn1cfgsvr_putportlocation_1, m_usJBNID, uPortID,
                       &JBN1PortLocationStc::szLocation, bstrPortLocation);
}

HRESULT CJBN1Cfg::GetPortLocation(USHORT uPortID, BSTR* pbstrPortLocation)
{
    return CallGetText<JBN1PortIdStc>(m_connection, jbn1cfgsvr_getportlocation_1, {m_usJBNID, uPortID},
                                      pbstrPortLocation);
}

HRESULT CJBN1Cfg::GetBootFirmwareRev(BSTR* pbstrBootFirmwareRev)
{
    return CallGetText<u_short>(m_connection, jbn1cfgsvr_getbootfirmwarerev_1, m_usJBNID,
                                pbstrBootFirmwareRev);
}

// The ends themselves are refused: 98.9 is sent, 99.0 and -99.0 are not, although
// PutPortTestPntComp accepts both.
HRESULT CJBN1Cfg::PutPortMaxInputPower(USHORT uPortID, double dwMaxInputPower)
{
    if (const HRESULT hr = CheckPort(m_connection, uPortID, kMaxPort); hr != S_OK)
        return hr;
    // Exclusive bounds, unlike the test-point compensation; a NaN is refused as well.
    if (!(dwMaxInputPower > -kMaxLevel && dwMaxInputPower < kMaxLevel))
        return DEVERR_BAD_ARGUMENT;
    JBN1PortDoubleStc record{m_usJBNID, uPortID, dwMaxInputPower};
    return CallPut<JBN1PortDoubleStc>(m_connection, jbn1cfgsvr_putportmaxinputpower_1, &record);
}

HRESULT CJBN1Cfg::GetPortMaxInputPower(USHORT uPortID, double* pdwMaxInputPower)
{
    if (const HRESULT hr = CheckPort(m_connection, uPortID, kMaxPort); hr != S_OK)
        return hr;
    return CallGetValue<JBN1PortIdStc>(m_connection, jbn1cfgsvr_getportmaxinputpower_1, {m_usJBNID, uPortID},
                                       pdwMaxInputPower, &JBN1RetDoubleStc::dwValue);
}

// The request carries the card id alone, so it names no port; SyncPortConfig is the variant that
// does.
HRESULT CJBN1Cfg::SyncConfig()
{
    u_short card = m_usJBNID;
    return CallPut<u_short>(m_connection, jbn1cfgsvr_syncconfig_1, &card);
}

// Neither the connection nor the port is tested here; the result is CallPut's answer.
HRESULT CJBN1Cfg::SyncPortConfig(USHORT uPortID)
{
    JBN1PortIdStc record{m_usJBNID, uPortID};
    return CallPut<JBN1PortIdStc>(m_connection, jbn1cfgsvr_syncportconfig_1, &record);
}
