// QNBConfig over QNBCFGSVR.x (program 0x20000001, version 1): each method checks the connection first,
// then its arguments, makes one call and copies the result as the frame's "get" and "put" rules say.
#include "Drivers/QNB/QNBConfig.h"

#include "Drivers/Frame/DriverCalls.h"

#include "Interfaces/Device/DeviceFieldSizes.h"
#include "Interfaces/Device/QNBCFGSVR.h"

#include <cstddef>
#include <string>

using zp::driver::CallGet;
using zp::driver::CallGetOut;
using zp::driver::CallGetText;
using zp::driver::CallGetValue;
using zp::driver::CallPut;
using zp::driver::NarrowFromBstr;

namespace
{
// Reads and writes a control unit's settings, each through a remote procedure of QNBCFGSVR on the
// single connection in m_connection. Connect comes first, and the settings themselves are not
// cached, so a getter asks the unit again each time. Plain texts go out through PutText, phone and
// address pairs through FillPhoneRecord, and single numbers straight through the frame's call
// templates. Larger records are copied field by field between the caller's structure and the wire
// structure. Codes from the frame or the unit are handed back unchanged.
constexpr std::size_t kMaxLabel = zp::device::kLabelField;
constexpr std::size_t kMaxLocation = zp::device::kLocationField;
constexpr std::size_t kMaxNotes = zp::device::kNotesField;
constexpr std::size_t kMaxSerialNo = 20;
// The address setters pass this less 1, so 19 characters are accepted and 20 are refused.
constexpr std::size_t kMaxAddressField = 20; // char[20] with its terminator
// The highest slot accepted, not a count: 16 passes and 17 gives DEVERR_BAD_SLOT.
constexpr USHORT kMaxSlot = 16;

// A free text for a "put" procedure: refused above cchMax characters before anything is sent.
HRESULT PutText(const zp::driver::CDriverConnection& link, zp::driver::Stub<DeviceString, u_int> stub,
                BSTR bstrText, std::size_t cchMax)
{
    // Checked before the length, so an overlong text on an unconnected object gives
    // DEVERR_NOT_CONNECTED, not DEVERR_BAD_ARGUMENT.
    if (!link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // The length is measured on the narrow text, the form that is sent. An empty text passes the
    // check and is sent too.
    std::string narrow = NarrowFromBstr(bstrText);
    if (narrow.size() > cchMax)
        return DEVERR_BAD_ARGUMENT;
    // DeviceString points into narrow's own buffer, so narrow must stay alive and unchanged until
    // CallPut returns.
    DeviceString text = narrow.data();
    return CallPut<DeviceString>(link, stub, &text);
}

// The phone record of procedures 22 and 26: entry 0, phone number in char[40], address in char[20].
HRESULT FillPhoneRecord(BSTR bstrPhoneNo, BSTR bstrIPAddr, QNBPhoneAddrStc& record)
{
    // Callers pass an uninitialized record, so it is cleared first and no stray bytes stay around
    // the two texts.
    record = QNBPhoneAddrStc{};
    record.uPhoneID = 0;
    // A refused text may leave the record half filled; both callers return on the error before
    // sending it.
    if (!zp::driver::TextToField(NarrowFromBstr(bstrPhoneNo), record.szPhoneNo, sizeof record.szPhoneNo) ||
        !zp::driver::TextToField(NarrowFromBstr(bstrIPAddr), record.szIPAddr, sizeof record.szIPAddr))
        return DEVERR_BAD_ARGUMENT;
    return S_OK;
}
} // namespace

CQNBConfig::CQNBConfig() : m_connection(QNBCFGSVR) {}

// On a connected object this answers S_OK without looking at the address. To move to another unit,
// call Disconnect first; otherwise the object stays with the one it already has.
HRESULT CQNBConfig::Connect(BSTR /*bstrSCIPAddr: no data socket*/, BSTR bstrQNBIPAddr)
{
    if (m_connection.IsConnected())
        return S_OK;
    return zp::driver::ConnectLink(m_connection, bstrQNBIPAddr, qnbcfgsvr_connect_1);
}

HRESULT CQNBConfig::Disconnect()
{
    return zp::driver::DisconnectLink(m_connection, qnbcfgsvr_disconnect_1);
}

// Pattern of the text getters: the procedure takes no argument, hence void and nullptr, and
// CallGetText turns the reply into the caller's BSTR. By COM convention the caller frees that
// string.
HRESULT CQNBConfig::GetModelNo(BSTR* pbstrModelNo)
{
    return CallGetText<void>(m_connection, qnbcfgsvr_getmodelno_1, nullptr, pbstrModelNo);
}

HRESULT CQNBConfig::GetSerialNo(BSTR* pbstrSerialNo)
{
    return CallGetText<void>(m_connection, qnbcfgsvr_getserialno_1, nullptr, pbstrSerialNo);
}

HRESULT CQNBConfig::GetSBCModelNo(BSTR* pbstrSBCModelNo)
{
    return CallGetText<void>(m_connection, qnbcfgsvr_getsbcmodelno_1, nullptr, pbstrSBCModelNo);
}

HRESULT CQNBConfig::GetSBCFlashSize(BSTR* pbstrSBCFlashSize)
{
    return CallGetText<void>(m_connection, qnbcfgsvr_getsbcflashsize_1, nullptr, pbstrSBCFlashSize);
}

HRESULT CQNBConfig::GetSBCDRAMSize(BSTR* pbstrSBCDRAMSize)
{
    return CallGetText<void>(m_connection, qnbcfgsvr_getsbcdramsize_1, nullptr, pbstrSBCDRAMSize);
}

HRESULT CQNBConfig::GetSBCFirmwareRev(BSTR* pbstrSBCFirmwareRev)
{
    return CallGetText<void>(m_connection, qnbcfgsvr_getsbcfirmwarerev_1, nullptr, pbstrSBCFirmwareRev);
}

HRESULT CQNBConfig::GetSoftwareRev(BSTR* pbstrSoftwareRev)
{
    return CallGetText<void>(m_connection, qnbcfgsvr_getsoftwarerev_1, nullptr, pbstrSoftwareRev);
}

// The disk number is passed on without a range check of its own here. CallGetOut is given a copy
// step, because the wire record and the caller's structure are separate types.
HRESULT CQNBConfig::GetHardDiskInfo(USHORT uHardDiskID, QNBHardDiskInfoStc* pHardDiskInfo)
{
    return CallGetOut<u_short>(m_connection, qnbcfgsvr_getharddiskinfo_1, uHardDiskID, pHardDiskInfo,
                               [](const QNBRetHardDiskInfoStc& result, QNBHardDiskInfoStc* p)
                               {
                                   p->ulUsedSpace = result.ulUsedSpace;
                                   p->ulFreeSpace = result.ulFreeSpace;
                                   p->ulCapacity = result.ulCapacity;
                                   // The copy itself cannot fail, so the step reports S_OK.
                                   return S_OK;
                               });
}

// The limit is the unit's label field size itself, without 1 taken off for a terminator, unlike
// the address setters.
HRESULT CQNBConfig::PutLabel(BSTR bstrLabel)
{
    return PutText(m_connection, qnbcfgsvr_putlabel_1, bstrLabel, kMaxLabel);
}

HRESULT CQNBConfig::GetLabel(BSTR* pbstrLabel)
{
    return CallGetText<void>(m_connection, qnbcfgsvr_getlabel_1, nullptr, pbstrLabel);
}

HRESULT CQNBConfig::PutLocation(BSTR bstrLocation)
{
    return PutText(m_connection, qnbcfgsvr_putlocation_1, bstrLocation, kMaxLocation);
}

HRESULT CQNBConfig::GetLocation(BSTR* pbstrLocation)
{
    return CallGetText<void>(m_connection, qnbcfgsvr_getlocation_1, nullptr, pbstrLocation);
}

HRESULT CQNBConfig::PutNotes(BSTR bstrNotes)
{
    return PutText(m_connection, qnbcfgsvr_putnotes_1, bstrNotes, kMaxNotes);
}

HRESULT CQNBConfig::GetNotes(BSTR* pbstrNotes)
{
    return CallGetText<void>(m_connection, qnbcfgsvr_getnotes_1, nullptr, pbstrNotes);
}

HRESULT CQNBConfig::PutUID(ULONG ulUID)
{
    // The call takes the argument by address and in its wire type, which is why the setters for
    // numbers copy it into a local first.
    u_int uid = ulUID;
    return CallPut<u_int>(m_connection, qnbcfgsvr_putuid_1, &uid);
}

// CallGetValue is told by the member pointer which field of the reply to hand out; getters of the
// same width share a reply type and differ in their stub.
HRESULT CQNBConfig::GetUID(ULONG* pulUID)
{
    return CallGetValue<void>(m_connection, qnbcfgsvr_getuid_1, nullptr, pulUID, &QNBRetULongStc::ulValue);
}

// The connection is checked here because the record is built before CallPut; without this, a bad
// text on an unconnected object would be reported as a bad argument.
HRESULT CQNBConfig::PutQNBPhoneAddr(BSTR bstrPhoneNo, BSTR bstrIPAddr)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    QNBPhoneAddrStc record;
    const HRESULT hr = FillPhoneRecord(bstrPhoneNo, bstrIPAddr, record);
    if (FAILED(hr))
        return hr;
    return CallPut<QNBPhoneAddrStc>(m_connection, qnbcfgsvr_putqnbphoneaddr_1, &record);
}

HRESULT CQNBConfig::GetQNBPhoneAddr(BSTR* pbstrPhoneNo, BSTR* pbstrIPAddr)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // Both pointers are needed, since the reply carries both texts; with one of them null, no call
    // is made.
    if (!pbstrPhoneNo || !pbstrIPAddr)
        return E_POINTER;
    QNBRetPhoneAddrStc result{};
    const HRESULT hr = CallGet<void>(m_connection, qnbcfgsvr_getqnbphoneaddr_1, nullptr, result);
    if (hr != S_OK)
        return hr;
    // The field sizes go along with the arrays, so the conversion knows where each one ends. Its
    // result is the method's result.
    return zp::driver::TwoBstrsFromFields(result.szPhoneNo, sizeof result.szPhoneNo, pbstrPhoneNo,
                                          result.szIPAddr, sizeof result.szIPAddr, pbstrIPAddr);
}

// The text is checked for length only: 19 characters at most, with no test that it is a dotted
// address.
HRESULT CQNBConfig::PutQNBNetworkIPAddr(BSTR bstrIPAddr)
{
    return PutText(m_connection, qnbcfgsvr_putqnbnetworkipaddr_1, bstrIPAddr, kMaxAddressField - 1);
}

HRESULT CQNBConfig::GetQNBNetworkIPAddr(BSTR* pbstrIPAddr)
{
    return CallGetText<void>(m_connection, qnbcfgsvr_getqnbnetworkipaddr_1, nullptr, pbstrIPAddr);
}

HRESULT CQNBConfig::PutSCPhoneAddr(USHORT uPhoneID, BSTR bstrPhoneNo, BSTR bstrIPAddr)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // Only entry 0 exists for callers. FillPhoneRecord writes 0 into the record itself, so
    // accepting another number here would need a change there as well.
    if (uPhoneID != 0)
        return DEVERR_BAD_ARGUMENT;
    QNBPhoneAddrStc record;
    const HRESULT hr = FillPhoneRecord(bstrPhoneNo, bstrIPAddr, record);
    if (FAILED(hr))
        return hr;
    return CallPut<QNBPhoneAddrStc>(m_connection, qnbcfgsvr_putscphoneaddr_1, &record);
}

HRESULT CQNBConfig::GetSCPhoneAddr(USHORT uPhoneID, BSTR* pbstrPhoneNo, BSTR* pbstrIPAddr)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // Judged before the pointers: entry 1 with null pointers gives DEVERR_BAD_ARGUMENT, not
    // E_POINTER.
    if (uPhoneID != 0)
        return DEVERR_BAD_ARGUMENT;
    if (!pbstrPhoneNo || !pbstrIPAddr)
        return E_POINTER;
    // The id is known to be 0 at this point; the local exists because the call needs an address.
    u_short id = 0;
    QNBRetPhoneAddrStc result{};
    const HRESULT hr = CallGet<u_short>(m_connection, qnbcfgsvr_getscphoneaddr_1, &id, result);
    if (hr != S_OK)
        return hr;
    return zp::driver::TwoBstrsFromFields(result.szPhoneNo, sizeof result.szPhoneNo, pbstrPhoneNo,
                                          result.szIPAddr, sizeof result.szIPAddr, pbstrIPAddr);
}

HRESULT CQNBConfig::PutSCNetworkIPAddr(BSTR bstrIPAddr)
{
    return PutText(m_connection, qnbcfgsvr_putscnetworkipaddr_1, bstrIPAddr, kMaxAddressField - 1);
}

HRESULT CQNBConfig::GetSCNetworkIPAddr(BSTR* pbstrIPAddr)
{
    return CallGetText<void>(m_connection, qnbcfgsvr_getscnetworkipaddr_1, nullptr, pbstrIPAddr);
}

// The state is sent as it is, with no range check in this method.
HRESULT CQNBConfig::PutWatchDogState(SHORT nState)
{
    short state = nState;
    return CallPut<short>(m_connection, qnbcfgsvr_putwatchdogstate_1, &state);
}

HRESULT CQNBConfig::GetWatchDogState(SHORT* pnState)
{
    return CallGetValue<void>(m_connection, qnbcfgsvr_getwatchdogstate_1, nullptr, pnState,
                              &QNBRetShortStc::nValue);
}

HRESULT CQNBConfig::PutWatchDogInterval(ULONG ulIntervalTime)
{
    u_int interval = ulIntervalTime;
    return CallPut<u_int>(m_connection, qnbcfgsvr_putwatchdoginterval_1, &interval);
}

HRESULT CQNBConfig::GetWatchDogInterval(ULONG* pulIntervalTime)
{
    return CallGetValue<void>(m_connection, qnbcfgsvr_getwatchdoginterval_1, nullptr, pulIntervalTime,
                              &QNBRetULongStc::ulValue);
}

HRESULT CQNBConfig::GetNumSlots(USHORT* puNumSlots)
{
    return CallGetValue<void>(m_connection, qnbcfgsvr_getnumslots_1, nullptr, puNumSlots,
                              &QNBRetUShortStc::usValue);
}

// A refusal by the unit comes back with the unit's own code. If the unit answers S_OK for slot 17,
// the result is still DEVERR_BAD_SLOT and pSlotInfo stays untouched.
HRESULT CQNBConfig::GetSlotInfo(USHORT uSlotNo, QNBSlotInfoStc* pSlotInfo)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pSlotInfo)
        return E_POINTER;
    // The slot number goes to the unit as it is; it is judged only after the unit has answered.
    u_short slot = uSlotNo;
    QNBRetSlotInfoStc result{};
    const HRESULT hr = CallGet<u_short>(m_connection, qnbcfgsvr_getslotinfo_1, &slot, result);
    if (hr != S_OK)
        return hr;
    if (uSlotNo > kMaxSlot)
        return DEVERR_BAD_SLOT;
    // Copied by name, since the two structures are separate types; a field added to the slot
    // record has to be added here and in PutSlotInfo.
    pSlotInfo->usDefaultVMECfg = result.usDefaultVMECfg;
    pSlotInfo->usVMEAddrMode = result.usVMEAddrMode;
    pSlotInfo->ulVMEAddr = result.ulVMEAddr;
    pSlotInfo->usVMEIRQ = result.usVMEIRQ;
    pSlotInfo->usAutoDetect = result.usAutoDetect;
    pSlotInfo->usState = result.usState;
    pSlotInfo->usStatus = result.usStatus;
    pSlotInfo->usDevTypeDetected = result.usDevTypeDetected;
    pSlotInfo->usDevTypeAssigned = result.usDevTypeAssigned;
    pSlotInfo->usDevId = result.usDevId;
    return S_OK;
}

// The signed time travels as an unsigned number with the same bits: -1 is sent as 4294967295.
HRESULT CQNBConfig::PutTime(LONG Time)
{
    u_int seconds = static_cast<u_int>(Time);
    return CallPut<u_int>(m_connection, qnbcfgsvr_puttime_1, &seconds);
}

// The reply is the same unsigned record that GetUID uses; the value ends up in a signed LONG.
HRESULT CQNBConfig::GetTime(LONG* pTime)
{
    return CallGetValue<void>(m_connection, qnbcfgsvr_gettime_1, nullptr, pTime, &QNBRetULongStc::ulValue);
}

HRESULT CQNBConfig::GetNumHardDisk(USHORT* pusNumHardDisk)
{
    return CallGetValue<void>(m_connection, qnbcfgsvr_getnumharddisk_1, nullptr, pusNumHardDisk,
                              &QNBRetUShortStc::usValue);
}

// Unlike GetSlotInfo, the slot is judged before the call, so slot 17 never reaches the unit.
HRESULT CQNBConfig::PutSlotInfo(USHORT uSlotNo, QNBSlotInfoStc SlotInfo)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (uSlotNo > kMaxSlot)
        return DEVERR_BAD_SLOT;
    // Zeroed first, so a wire field that is not assigned below goes out as 0.
    QNBPutSlotInfoStc record{};
    record.uSlotNo = uSlotNo;
    record.usDefaultVMECfg = SlotInfo.usDefaultVMECfg;
    record.usVMEAddrMode = SlotInfo.usVMEAddrMode;
    record.ulVMEAddr = SlotInfo.ulVMEAddr;
    record.usVMEIRQ = SlotInfo.usVMEIRQ;
    record.usAutoDetect = SlotInfo.usAutoDetect;
    record.usState = SlotInfo.usState;
    record.usStatus = SlotInfo.usStatus;
    record.usDevTypeDetected = SlotInfo.usDevTypeDetected;
    record.usDevTypeAssigned = SlotInfo.usDevTypeAssigned;
    record.usDevId = SlotInfo.usDevId;
    return CallPut<QNBPutSlotInfoStc>(m_connection, qnbcfgsvr_putslotinfo_1, &record);
}

// Takes up to 20 characters, one more than the address setters, because nothing is taken off for a
// terminator.
HRESULT CQNBConfig::PutSerialNo(BSTR bstrSerialNo)
{
    return PutText(m_connection, qnbcfgsvr_putserialno_1, bstrSerialNo, kMaxSerialNo);
}

HRESULT CQNBConfig::PutSCGatewayIPAddr(BSTR bstrIPAddr)
{
    return PutText(m_connection, qnbcfgsvr_putscgatewayipaddr_1, bstrIPAddr, kMaxAddressField - 1);
}

HRESULT CQNBConfig::GetSCGatewayIPAddr(BSTR* pbstrIPAddr)
{
    return CallGetText<void>(m_connection, qnbcfgsvr_getscgatewayipaddr_1, nullptr, pbstrIPAddr);
}

// Neither sends an argument nor returns data; the status is the whole answer.
HRESULT CQNBConfig::SyncConfig()
{
    return CallPut<void>(m_connection, qnbcfgsvr_qnbsyncconfig_1, nullptr);
}

HRESULT CQNBConfig::GetNumIoPorts(USHORT* puNumPorts)
{
    return CallGetValue<void>(m_connection, qnbcfgsvr_getnumioports_1, nullptr, puNumPorts,
                              &QNBRetUShortStc::usValue);
}

// With uPortNo 3 and PortInfo.PortNo 5, port 5 is sent. Callers therefore have to fill in PortNo,
// which GetIoPortInfo also returns.
HRESULT CQNBConfig::PutIoPortInfo(USHORT /*uPortNo: the record's PortNo is the port sent*/,
                                  QNBIoPortInfoStc PortInfo)
{
    QNBIoPortInfoXdrStc record{};
    record.PortNo = PortInfo.PortNo;
    record.usAutoDetect = PortInfo.usAutoDetect;
    record.usState = PortInfo.usState;
    record.usStatus = PortInfo.usStatus;
    record.usDevTypeDetected = PortInfo.usDevTypeDetected;
    record.usDevTypeAssigned = PortInfo.usDevTypeAssigned;
    record.usDevId = PortInfo.usDevId;
    return CallPut<QNBIoPortInfoXdrStc>(m_connection, qnbcfgsvr_putioportinfo_1, &record);
}

// The port number is not judged here, before or after the call; there is no counterpart to the
// slot limit.
HRESULT CQNBConfig::GetIoPortInfo(USHORT uIoPortNo, QNBIoPortInfoStc* pPortInfo)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pPortInfo)
        return E_POINTER;
    u_short port = uIoPortNo;
    QNBRetIoPortInfoStc result{};
    const HRESULT hr = CallGet<u_short>(m_connection, qnbcfgsvr_getioportinfo_1, &port, result);
    if (hr != S_OK)
        return hr;
    // PortNo is taken from the reply, not from uIoPortNo, so the caller sees the port the unit
    // reported.
    pPortInfo->PortNo = result.PortInfo.PortNo;
    pPortInfo->usAutoDetect = result.PortInfo.usAutoDetect;
    pPortInfo->usState = result.PortInfo.usState;
    pPortInfo->usStatus = result.PortInfo.usStatus;
    pPortInfo->usDevTypeDetected = result.PortInfo.usDevTypeDetected;
    pPortInfo->usDevTypeAssigned = result.PortInfo.usDevTypeAssigned;
    pPortInfo->usDevId = result.PortInfo.usDevId;
    return S_OK;
}

HRESULT CQNBConfig::PutSNMPEnabled(LONG enabled)
{
    // Reduced to 0 or 1 before the narrowing: 65536 is sent as 1, while a plain cast to short
    // would lose its set bit and give 0.
    short value = enabled != 0 ? 1 : 0;
    return CallPut<short>(m_connection, qnbcfgsvr_putsnmpenabled_1, &value);
}

// A null pointer gives E_INVALIDARG here, where GetSlotInfo and GetIoPortInfo answer E_POINTER,
// and it does so even without a connection.
HRESULT CQNBConfig::GetSNMPEnabled(LONG* pEnabled)
{
    // The one method that looks at its argument before the connection.
    if (!pEnabled)
        return E_INVALIDARG;
    // The reply's short is not reduced to 0 or 1, so callers should test for non-zero instead of
    // comparing with 1.
    return CallGetValue<void>(m_connection, qnbcfgsvr_getsnmpenabled_1, nullptr, pEnabled,
                              &QNBRetShortStc::nValue);
}
