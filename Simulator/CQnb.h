// The simulated control unit: identity texts, hard disks, the VME slot table, the I/O ports, the unit's and
// the system controller's addresses, watchdog settings, the clock (it does not advance), the host's
// configuration and service connection flags, the firmware folder it lists, and the modem it embeds.
// Every operation answers a device status word (S_OK or a DEVERR_ code); callers hold the document's
// model lock. Out-of-range indexes answer DEVERR_BAD_ARGUMENT and change nothing; texts longer than a
// fixed field are cut to the field.
#pragma once

#include "Simulator/CFirmwareFolder.h"
#include "Simulator/CZda.h"
#include "Simulator/SimMessages.h"
#include "Simulator/SimText.h"

#include "Com/HResult.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

class CJbnMgr;
class CSimArchive;

struct QnbSlot
{
    std::uint32_t uSlotNo = 0;
    std::uint16_t usDefaultVMECfg = 0;
    std::uint16_t usVMEAddrMode = 0;
    std::uint32_t ulVMEAddr = 0;
    std::uint16_t usVMEIRQ = 2;
    std::uint16_t usAutoDetect = 1;
    std::uint16_t usState = 1;
    std::uint16_t usStatus = 0;
    std::uint16_t usDevTypeDetected = 0;
    std::uint16_t usDevTypeAssigned = 0;
    std::uint16_t usDevId = 0;
};

struct QnbIoPort
{
    std::uint32_t PortNo = 0;
    std::uint16_t usAutoDetect = 1;
    std::uint16_t usState = 1;
    std::uint16_t usStatus = 0;
    std::uint16_t usDevTypeDetected = 0;
    std::uint16_t usDevTypeAssigned = 0;
    std::uint16_t usDevId = 0;
};

struct QnbHardDisk
{
    std::uint32_t ulUsedSpace = 0;
    std::uint32_t ulFreeSpace = 0;
    std::uint32_t ulCapacity = 0;
};

struct QnbScPhone
{
    std::uint32_t uPhoneID = 0;
    std::string strNumber; // char[40]: at most 39 characters
    std::string strIPAddr; // char[20]: at most 19 characters
};

// Slot device types; 3 on an I/O port is the headend modem.
inline constexpr std::uint16_t kDevNone = 0, kDevSBC = 1, kDevJBN1 = 2, kDevZDA = 3, kDevJBN2 = 6,
                               kDevJBN3 = 8;
inline constexpr bool IsCardType(std::uint16_t type)
{
    return type == kDevJBN1 || type == kDevJBN2 || type == kDevJBN3;
}

class CQnb
{
public:
    static constexpr int kMaxSlots = 16;
    static constexpr int kHardDisks = 16;
    static constexpr int kIoPorts = 5;
    static constexpr int kScPhones = 128;
    static constexpr std::size_t kPhoneField = 40, kAddrField = 20;

    // szOwnAddress: the unit's own address (phone and network IP address); szHostAddress: this machine's
    // address as the system controller's entries take it by default.
    CQnb(std::string strOwnAddress, std::string strHostAddress);
    // The address the unit serves on and connects its data sockets from.
    const std::string& OwnAddress() const { return m_strOwnAddress; }

    // The defaults of a new document; the UID, the SC gateway, usDefaultVMECfg and the modem stay.
    void SetDefaults();
    void Serialize(CSimArchive& ar);

    HRESULT GetHardDiskInfo(std::uint16_t usDisk, QnbHardDisk& disk) const;
    HRESULT SetHardDiskInfo(std::uint16_t usDisk, const QnbHardDisk& disk);

    // The UID as the configuration program sets it: also clears the modem's telemetry and broadcast state.
    void PutUidFromHost(std::uint32_t ulUid);

    HRESULT SetNumSlots(std::uint16_t usSlots);
    HRESULT PutSlotInfo(const QnbSlot& slot);
    HRESULT GetSlotInfo(std::uint16_t usSlot, QnbSlot& slot) const;
    // Detected or assigned type of a slot as a dialog sets it (no VME defaults).
    HRESULT SetSlotTypes(std::uint16_t usSlot, std::uint16_t usDetected, std::uint16_t usAssigned);

    HRESULT PutIoPortInfo(const QnbIoPort& port);
    HRESULT GetIoPortInfo(std::uint16_t usPortNo, QnbIoPort& port) const;
    // The modem dialog's Detected and Assigned choices for the modem's I/O port (types 0 or 3).
    void SetModemDetected(bool bDetected);
    void SetModemAssigned(bool bAssigned);

    void PutPhoneAddr(std::string_view number, std::string_view ipAddr);
    void PutNetworkIPAddr(std::string_view addr) { m_strNetworkIPAddr = CutToField(addr, kAddrField); }
    void PutSCNetworkIPAddr(std::string_view addr) { m_strSCNetworkIPAddr = CutToField(addr, kAddrField); }
    void PutSCGatewayIPAddr(std::string_view addr) { m_strSCGatewayIPAddr = CutToField(addr, kAddrField); }
    HRESULT PutSCPhoneAddr(std::uint32_t uPhoneId, std::string_view number, std::string_view ipAddr);
    HRESULT GetSCPhoneAddr(std::uint32_t uPhoneId, QnbScPhone& entry) const;

    void PutWatchDogState(std::int16_t nState);

    HRESULT CfgConnect();
    void CfgDisconnect();
    HRESULT SvcConnect();
    void SvcDisconnect();
    // Clears both connection flags, the modem's connections, then the cards' connections.
    void ResetConnections(CJbnMgr& cards);

    // Firmware folder: listing and install (see CFirmwareFolder::Install for the rules on names).
    HRESULT FindSWFileFirst(CFirmwareFolder::FileInfo& info)
    {
        return m_firmware.FindFirst(m_firmwareFolder, info);
    }
    HRESULT FindSWFileNext(CFirmwareFolder::FileInfo& info) { return m_firmware.FindNext(info); }
    HRESULT InstallSoftware(std::string_view name);

    void Notify(unsigned int message) const
    {
        if (m_view)
            m_view(message);
    }

    CZda m_zda;
    std::string m_strModel, m_strSerial, m_strSBCModel, m_strSBCFlashSize, m_strSBCDRAMSize,
        m_strSBCFirmwareRev, m_strSoftwareRev;
    std::uint16_t m_usNumHardDisks = 1;
    QnbHardDisk m_disks[kHardDisks];
    std::string m_strLabel, m_strLocation, m_strNotes;
    std::uint32_t m_ulUID = 0;
    std::uint16_t m_usNumSlots = kMaxSlots;
    QnbSlot m_slots[kMaxSlots];
    std::uint16_t m_usNumIoPorts = kIoPorts;
    QnbIoPort m_ioPorts[kIoPorts];
    std::string m_strPhoneNumber, m_strPhoneIPAddr, m_strNetworkIPAddr;
    std::string m_strSCGatewayIPAddr;
    QnbScPhone m_scPhones[kScPhones];
    std::string m_strSCNetworkIPAddr;
    std::int16_t m_nWatchDogState = 0;
    std::uint32_t m_ulWatchDogInterval = 900;
    std::uint16_t m_usCfgConnected = 0;
    std::uint16_t m_usSvcConnected = 0;
    std::uint32_t m_ulClock = 0;
    std::filesystem::path m_firmwareFolder = "Firmware";
    SimNotifySink m_view;

private:
    std::string m_strOwnAddress;
    std::string m_strHostAddress;
    CFirmwareFolder m_firmware;
};
