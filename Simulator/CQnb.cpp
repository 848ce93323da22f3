/*
 * Holds the configuration of the simulated unit that houses the cards: identity texts, disks,
 * slots, I/O ports, phone entries, watchdog and the connection flags. Setters check their index
 * first and return DEVERR_BAD_ARGUMENT without changing anything, cut phone and address texts to
 * their field sizes, and several then call Notify. The modem's detected and assigned states are
 * kept twice, in the I/O port table and in m_zda, so the methods that change them write both.
 * Serialize uses one sequence of calls for loading and storing.
 */
#include "Simulator/CQnb.h"

#include "Simulator/CJbnMgr.h"
#include "Simulator/SimSerialize.h"

#include "Interfaces/Device/DeviceStatus.h"

#include <ctime>
#include <initializer_list>
#include <utility>

// The addresses must be set before SetDefaults runs, since it copies them into the phone and
// network fields.
CQnb::CQnb(std::string strOwnAddress, std::string strHostAddress)
    : m_strOwnAddress(std::move(strOwnAddress)), m_strHostAddress(std::move(strHostAddress))
{
    SetDefaults();
}

// Restores the factory settings but leaves the UID and m_zda as they are.
void CQnb::SetDefaults()
{
    m_strModel = "QNB5";
    m_strSerial = "0000001";
    m_strSBCModel = "MVME2700";
    m_strSBCFlashSize = "9 MB";
    m_strSBCDRAMSize = "32 MB";
    m_strSBCFirmwareRev = "2.10";
    m_strSoftwareRev = "2.10";
    m_usNumHardDisks = 1;
    // Disks beyond the count are reset to an empty record, so only disk 0 gets a size.
    for (int i = 0; i < kHardDisks; ++i)
        m_disks[i] = i < m_usNumHardDisks ? QnbHardDisk{0, 3500, 3500} : QnbHardDisk{};
    m_strLabel = "Brackwater";
    m_strLocation = "Kestrow Saltmarsh";
    m_strNotes = "Zephrin Kestrow Brackwater Model SQNB5";
    m_usNumSlots = kMaxSlots;
    for (int i = 0; i < kMaxSlots; ++i)
    {
        // The default-address choice of each slot outlives the reset; without this copy the fresh
        // QnbSlot would overwrite it.
        const std::uint16_t keep = m_slots[i].usDefaultVMECfg;
        m_slots[i] = QnbSlot{};
        m_slots[i].uSlotNo = static_cast<std::uint32_t>(i);
        m_slots[i].usDefaultVMECfg = keep;
    }
    // Slot 0 holds the unit's own processor board, so it is both detected and assigned from the
    // start.
    m_slots[0].usDevTypeDetected = m_slots[0].usDevTypeAssigned = kDevSBC;
    m_strPhoneNumber = "18005551212";
    m_strPhoneIPAddr = CutToField(m_strOwnAddress, kAddrField);
    m_strNetworkIPAddr = CutToField(m_strOwnAddress, kAddrField);
    // Only the first entry leads to the host; the others are filled with zero digits.
    m_scPhones[0] = {1, "21215550081", CutToField(m_strHostAddress, kAddrField)};
    for (int i = 1; i < kScPhones; ++i)
        m_scPhones[i] = {0, "0000000000", "000.000.000.000"};
    m_usNumIoPorts = kIoPorts;
    for (int i = 0; i < kIoPorts; ++i)
    {
        m_ioPorts[i] = QnbIoPort{};
        m_ioPorts[i].PortNo = static_cast<std::uint32_t>(i);
        m_ioPorts[i].usDevId = static_cast<std::uint16_t>(i);
    }
    m_strSCNetworkIPAddr = CutToField(m_strHostAddress, kAddrField);
    m_nWatchDogState = 0;
    m_ulWatchDogInterval = 900;
    m_ulClock = static_cast<std::uint32_t>(std::time(nullptr));
    m_usCfgConnected = 0;
}

HRESULT CQnb::GetHardDiskInfo(std::uint16_t usDisk, QnbHardDisk& disk) const
{
    // The test is against the table size, not m_usNumHardDisks, so a disk beyond the count can be
    // read and written too.
    if (usDisk >= kHardDisks)
        return DEVERR_BAD_ARGUMENT;
    disk = m_disks[usDisk];
    return S_OK;
}

HRESULT CQnb::SetHardDiskInfo(std::uint16_t usDisk, const QnbHardDisk& disk)
{
    if (usDisk >= kHardDisks)
        return DEVERR_BAD_ARGUMENT;
    m_disks[usDisk] = disk;
    return S_OK;
}

// A UID given by the host also drops the telemetry held by m_zda.
void CQnb::PutUidFromHost(std::uint32_t ulUid)
{
    m_ulUID = ulUid;
    m_zda.ClearTelemetry();
}

HRESULT CQnb::SetNumSlots(std::uint16_t usSlots)
{
    // This is a count, so kMaxSlots itself is allowed, and so is 0. Slots above a lowered count
    // keep their contents but can no longer be reached through PutSlotInfo, GetSlotInfo or
    // SetSlotTypes.
    if (usSlots > kMaxSlots)
        return DEVERR_BAD_ARGUMENT;
    m_usNumSlots = usSlots;
    Notify(WM_SIM_REFILL_SLOTS);
    return S_OK;
}

// Stores the host's settings for one slot. The detected type is not taken from the input, because
// only SetSlotTypes and the defaults decide what the slot contains.
HRESULT CQnb::PutSlotInfo(const QnbSlot& in)
{
    if (in.uSlotNo >= m_usNumSlots)
        return DEVERR_BAD_ARGUMENT;
    QnbSlot& slot = m_slots[in.uSlotNo];
    // Only the exact value 1 selects the default addressing, and the address fields of the input
    // are then ignored.
    if (in.usDefaultVMECfg == 1)
    {
        slot.usDefaultVMECfg = 1;
        slot.usVMEAddrMode = 0;
        // Each slot gets its own block of 8192 addresses: slot 3 starts at 24576.
        slot.ulVMEAddr = in.uSlotNo << 13;
        slot.usVMEIRQ = 2;
        slot.usAutoDetect = 1;
    }
    else
    {
        slot.usDefaultVMECfg = in.usDefaultVMECfg;
        slot.usVMEAddrMode = in.usVMEAddrMode;
        slot.ulVMEAddr = in.ulVMEAddr;
        slot.usVMEIRQ = in.usVMEIRQ;
        slot.usAutoDetect = in.usAutoDetect;
    }
    // State, status and device id are set here whatever the input says; the id is the slot number.
    slot.usState = 1;
    slot.usStatus = 0;
    slot.usDevTypeAssigned = in.usDevTypeAssigned;
    slot.usDevId = static_cast<std::uint16_t>(in.uSlotNo);
    Notify(WM_SIM_REFILL_SLOTS);
    return S_OK;
}

HRESULT CQnb::GetSlotInfo(std::uint16_t usSlot, QnbSlot& slot) const
{
    if (usSlot >= m_usNumSlots)
        return DEVERR_BAD_ARGUMENT;
    slot = m_slots[usSlot];
    return S_OK;
}

HRESULT CQnb::SetSlotTypes(std::uint16_t usSlot, std::uint16_t usDetected, std::uint16_t usAssigned)
{
    if (usSlot >= m_usNumSlots)
        return DEVERR_BAD_ARGUMENT;
    m_slots[usSlot].usDevTypeDetected = usDetected;
    m_slots[usSlot].usDevTypeAssigned = usAssigned;
    Notify(WM_SIM_REFILL_SLOTS);
    return S_OK;
}

// Port numbers count from 1 here, so port 1 is entry 0 of the table.
HRESULT CQnb::PutIoPortInfo(const QnbIoPort& in)
{
    const std::uint32_t index = in.PortNo - 1; // port 0 wraps to a huge index: out of range
    if (index >= m_usNumIoPorts || index >= kIoPorts)
        return DEVERR_BAD_ARGUMENT;
    QnbIoPort& port = m_ioPorts[index];
    // A port can be assigned only the type detected on it, or 0 to take the assignment away. The
    // test comes before the first write, so a refused call leaves the port as it was.
    if (in.usDevTypeAssigned != 0 && in.usDevTypeAssigned != port.usDevTypeDetected)
        return DEVERR_BAD_ARGUMENT;
    port.PortNo = in.PortNo;
    port.usAutoDetect = in.usAutoDetect;
    port.usState = in.usState;
    port.usStatus = in.usStatus;
    port.usDevTypeAssigned = in.usDevTypeAssigned;
    port.usDevId = in.usDevId;
    // Keeps the modem's own flag in step with the assignment just stored.
    m_zda.m_bAssigned = in.usDevTypeAssigned == kDevZDA;
    m_zda.Notify();
    return S_OK;
}

HRESULT CQnb::GetIoPortInfo(std::uint16_t usPortNo, QnbIoPort& port) const
{
    // Port 0 needs its own test because it would give index -1 below.
    if (usPortNo == 0 || usPortNo > m_usNumIoPorts || usPortNo > kIoPorts)
        return DEVERR_BAD_ARGUMENT;
    port = m_ioPorts[usPortNo - 1];
    return S_OK;
}

// Plugs the simulated modem in or out. When m_usIoPort names no port of the table, only the flag
// in m_zda changes. The assignment stays as it is, so a modem can be assigned and no longer
// detected.
void CQnb::SetModemDetected(bool bDetected)
{
    const std::uint16_t i = m_zda.m_usIoPort;
    if (i >= 1 && i <= kIoPorts)
        m_ioPorts[i - 1].usDevTypeDetected = bDetected ? kDevZDA : kDevNone;
    m_zda.m_bDetected = bDetected;
    m_zda.Notify();
    Notify(WM_SIM_REFILL_SLOTS);
}

// Works like SetModemDetected for the assigned type, but without PutIoPortInfo's check that the
// type was detected.
void CQnb::SetModemAssigned(bool bAssigned)
{
    const std::uint16_t i = m_zda.m_usIoPort;
    if (i >= 1 && i <= kIoPorts)
        m_ioPorts[i - 1].usDevTypeAssigned = bAssigned ? kDevZDA : kDevNone;
    m_zda.m_bAssigned = bAssigned;
    m_zda.Notify();
    Notify(WM_SIM_REFILL_SLOTS);
}

void CQnb::PutPhoneAddr(std::string_view number, std::string_view ipAddr)
{
    m_strPhoneNumber = CutToField(number, kPhoneField);
    m_strPhoneIPAddr = CutToField(ipAddr, kAddrField);
}

HRESULT CQnb::PutSCPhoneAddr(std::uint32_t uPhoneId, std::string_view number, std::string_view ipAddr)
{
    // The id is used directly as the table index, from 0. The entry's own uPhoneID is not changed.
    if (uPhoneId >= kScPhones)
        return DEVERR_BAD_ARGUMENT;
    m_scPhones[uPhoneId].strNumber = CutToField(number, kPhoneField);
    m_scPhones[uPhoneId].strIPAddr = CutToField(ipAddr, kAddrField);
    return S_OK;
}

HRESULT CQnb::GetSCPhoneAddr(std::uint32_t uPhoneId, QnbScPhone& entry) const
{
    if (uPhoneId >= kScPhones)
        return DEVERR_BAD_ARGUMENT;
    entry = m_scPhones[uPhoneId];
    return S_OK;
}

void CQnb::PutWatchDogState(std::int16_t nState)
{
    m_nWatchDogState = nState;
    // Any state other than 1, negative ones included, is reported as off.
    Notify(nState == 1 ? WM_SIM_WATCHDOG_ON : WM_SIM_WATCHDOG_OFF);
}

// One configuration session at a time: a second connect is refused until CfgDisconnect or
// ResetConnections clears the flag. Test and set are two steps, so callers must not run them at
// the same time.
HRESULT CQnb::CfgConnect()
{
    if (m_usCfgConnected)
        return DEVERR_TOO_MANY_CONNECTIONS;
    m_usCfgConnected = 1;
    return S_OK;
}

// Does not ask whether a session was open; without one the flag stays 0 and the notification still
// goes out.
void CQnb::CfgDisconnect()
{
    m_usCfgConnected = 0;
    Notify(WM_SIM_DOC_MODIFIED);
}

// The service session has its own flag, so it can be open together with a configuration session.
HRESULT CQnb::SvcConnect()
{
    if (m_usSvcConnected)
        return DEVERR_TOO_MANY_CONNECTIONS;
    m_usSvcConnected = 1;
    return S_OK;
}

void CQnb::SvcDisconnect()
{
    m_usSvcConnected = 0;
    Notify(WM_SIM_DOC_MODIFIED);
}

// Clears both flags directly, without the WM_SIM_DOC_MODIFIED that the two disconnect methods
// send.
void CQnb::ResetConnections(CJbnMgr& cards)
{
    m_usCfgConnected = 0;
    m_usSvcConnected = 0;
    // A host that died in mid-session must be able to take the modem again after the reset.
    m_zda.ResetConnections();
    cards.ResetConnections();
}

HRESULT CQnb::InstallSoftware(std::string_view name)
{
    // The value left in this local is not passed on; the caller sees only the result code.
    bool bCreate = false;
    return CFirmwareFolder::Install(m_firmwareFolder, name, bCreate);
}

// The order of the calls is the stored layout, so moving one makes existing documents unreadable.
// The disks, the slot and port counts, the clock and the connection flags are not part of it.
void CQnb::Serialize(CSimArchive& ar)
{
    for (std::string* text :
         {&m_strModel, &m_strSerial, &m_strSBCModel, &m_strSBCFlashSize, &m_strSBCDRAMSize,
          &m_strSBCFirmwareRev, &m_strSoftwareRev, &m_strLabel, &m_strLocation, &m_strNotes})
        sim_ar::Text(ar, *text);
    sim_ar::Dword(ar, m_ulUID);
    // All slots are stored, whatever m_usNumSlots says, so the layout does not depend on the
    // count.
    for (QnbSlot& s : m_slots)
    {
        sim_ar::Dword(ar, s.uSlotNo);
        sim_ar::Word(ar, s.usDevTypeAssigned);
        sim_ar::Word(ar, s.usDevTypeDetected);
        sim_ar::LowByte(ar, s.usDevId);
        sim_ar::Dword(ar, s.ulVMEAddr);
        sim_ar::Word(ar, s.usVMEAddrMode);
        sim_ar::Word(ar, s.usVMEIRQ);
        sim_ar::Word(ar, s.usAutoDetect);
        sim_ar::Word(ar, s.usState);
        sim_ar::Word(ar, s.usStatus);
    }
    // The fixed fields go through the text form; a longer text read back is cut to its field.
    sim_ar::Text(ar, m_strPhoneNumber);
    sim_ar::Text(ar, m_strPhoneIPAddr);
    sim_ar::Text(ar, m_strNetworkIPAddr);
    for (QnbScPhone& p : m_scPhones)
    {
        sim_ar::Dword(ar, p.uPhoneID);
        sim_ar::Text(ar, p.strNumber);
        sim_ar::Text(ar, p.strIPAddr);
        p.strNumber = CutToField(p.strNumber, kPhoneField);
        p.strIPAddr = CutToField(p.strIPAddr, kAddrField);
    }
    sim_ar::Text(ar, m_strSCNetworkIPAddr);
    sim_ar::Text(ar, m_strSCGatewayIPAddr);
    // Only the low byte travels. Loading replaces that byte and keeps the high one: a state of 256
    // that reads a 1 becomes 257.
    if (ar.IsStoring())
        ar.WriteByte(static_cast<std::uint16_t>(m_nWatchDogState));
    else
        m_nWatchDogState = static_cast<std::int16_t>((m_nWatchDogState & 0xFF00) | ar.ReadByte());
    sim_ar::Dword(ar, m_ulWatchDogInterval);
    for (QnbIoPort& p : m_ioPorts)
    {
        sim_ar::Dword(ar, p.PortNo);
        sim_ar::Word(ar, p.usAutoDetect);
        sim_ar::Word(ar, p.usState);
        sim_ar::Word(ar, p.usStatus);
        sim_ar::Word(ar, p.usDevTypeDetected);
        sim_ar::Word(ar, p.usDevTypeAssigned);
        sim_ar::Word(ar, p.usDevId);
    }
    // The cuts wait until the last text has been read and apply only to loading.
    if (!ar.IsStoring())
    {
        m_strPhoneNumber = CutToField(m_strPhoneNumber, kPhoneField);
        m_strPhoneIPAddr = CutToField(m_strPhoneIPAddr, kAddrField);
        m_strNetworkIPAddr = CutToField(m_strNetworkIPAddr, kAddrField);
        m_strSCNetworkIPAddr = CutToField(m_strSCNetworkIPAddr, kAddrField);
        m_strSCGatewayIPAddr = CutToField(m_strSCGatewayIPAddr, kAddrField);
    }
    m_zda.Serialize(ar);
}
