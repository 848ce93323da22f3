// The three stored parts of a control unit's settings, embedded in the unit element: the advanced settings
// (event-queue notify mark and watchdog time), the communication settings (connection type and texts, among
// them the unit's IP address) and the hardware part (calibration date, disk figures, the unit's texts).
#pragma once

#include "Server/ZPServer/ElementServer/ObjectDatabase/os_CString.h"

#include "Com/Types.h"
#include "Interfaces/Drivers/QNBLib.h"

#include <cstdio>
#include <string>

namespace zp::server
{
// _CONNECTION
enum _CONNECTION : LONG
{
    CONNECT_NONE = 0,
    CONNECT_SERIAL = 1,
    CONNECT_PHONE = 2,
    CONNECT_NETWORK = 3,
};

inline constexpr ULONG kDefaultNotifyMark = 50;
inline constexpr ULONG kDefaultWatchdogTime = 3600; // seconds

struct CQNBAdvanced
{
    ULONG m_notifyMark = kDefaultNotifyMark;
    ULONG m_watchdogTime = kDefaultWatchdogTime;

    template <class B> static void Describe(B& b)
    {
        b.Field("m_notifyMark", &CQNBAdvanced::m_notifyMark);
        b.Field("m_watchdogTime", &CQNBAdvanced::m_watchdogTime);
    }
};

struct CQNBCommProperties
{
    os_CString m_commPort;
    LONG m_connectionType = CONNECT_NONE;
    os_CString m_ipAddress;
    os_CString m_phoneNumber;

    std::string get_comm_port() const { return m_commPort.str(); }
    void set_comm_port(const std::string& text) { m_commPort = text; }
    _CONNECTION get_connection_type() const { return static_cast<_CONNECTION>(m_connectionType); }
    void set_connection_type(_CONNECTION type) { m_connectionType = type; }
    std::string get_ip_address() const { return m_ipAddress.str(); }
    void set_ip_address(const std::string& text) { m_ipAddress = text; }
    std::string get_phone_number() const { return m_phoneNumber.str(); }
    void set_phone_number(const std::string& text) { m_phoneNumber = text; }

    template <class B> static void Describe(B& b)
    {
        b.Field("m_commPort", &CQNBCommProperties::m_commPort);
        b.Field("m_connectionType", &CQNBCommProperties::m_connectionType);
        b.Field("m_ipAddress", &CQNBCommProperties::m_ipAddress);
        b.Field("m_phoneNumber", &CQNBCommProperties::m_phoneNumber);
    }
};

inline constexpr int kStoredHardDisks = 2;

struct CQNBHardware
{
    DATE m_calibrationDate = 0;
    // Two disk entries of three figures each: used space, free space, capacity.
    ULONG m_hardDisks[kStoredHardDisks * 3] = {};
    os_CString m_firmwareRevision;
    os_CString m_flashSize;
    LONG m_diskCount = 0;
    os_CString m_modelNumber;
    os_CString m_ramSize;
    os_CString m_sbcModelNumber;
    os_CString m_serialNumber;
    os_CString m_softwareRevision;

    // The calibration date at construction: now.
    void init(DATE now) { m_calibrationDate = now; }

    DATE get_calibration_date() const { return m_calibrationDate; }
    // The entry when the index is below the disk count (and one of the two stored), else three zeros.
    QNBHardDiskInfoStc get_disk(int index) const;
    // Stored only when the index is below the disk count (and one of the two stored).
    void set_disk(int index, const QNBHardDiskInfoStc& disk);
    // The "ConvertTime" switch: the calibration date from local time to UTC, old and new value to the log.
    void convert_time(std::FILE* log);

    std::string get_firmware_revision() const { return m_firmwareRevision.str(); }
    void set_firmware_revision(const std::string& text) { m_firmwareRevision = text; }
    std::string get_flash_size() const { return m_flashSize.str(); }
    void set_flash_size(const std::string& text) { m_flashSize = text; }
    LONG get_disk_count() const { return m_diskCount; }
    void set_disk_count(LONG count) { m_diskCount = count; }
    std::string get_model_number() const { return m_modelNumber.str(); }
    void set_model_number(const std::string& text) { m_modelNumber = text; }
    std::string get_ram_size() const { return m_ramSize.str(); }
    void set_ram_size(const std::string& text) { m_ramSize = text; }
    std::string get_sbc_model_number() const { return m_sbcModelNumber.str(); }
    void set_sbc_model_number(const std::string& text) { m_sbcModelNumber = text; }
    std::string get_serial_number() const { return m_serialNumber.str(); }
    void set_serial_number(const std::string& text) { m_serialNumber = text; }
    std::string get_software_revision() const { return m_softwareRevision.str(); }
    void set_software_revision(const std::string& text) { m_softwareRevision = text; }

    template <class B> static void Describe(B& b)
    {
        b.Field("m_calibrationDate", &CQNBHardware::m_calibrationDate);
        b.Field("m_hardDisks", &CQNBHardware::m_hardDisks);
        b.Field("m_firmwareRevision", &CQNBHardware::m_firmwareRevision);
        b.Field("m_flashSize", &CQNBHardware::m_flashSize);
        b.Field("m_diskCount", &CQNBHardware::m_diskCount);
        b.Field("m_modelNumber", &CQNBHardware::m_modelNumber);
        b.Field("m_ramSize", &CQNBHardware::m_ramSize);
        b.Field("m_sbcModelNumber", &CQNBHardware::m_sbcModelNumber);
        b.Field("m_serialNumber", &CQNBHardware::m_serialNumber);
        b.Field("m_softwareRevision", &CQNBHardware::m_softwareRevision);
    }
};
} // namespace zp::server
