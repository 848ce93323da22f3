// The card's firmware installation: the file of the revision chosen in the firmware directory by its full
// path, optionally sent to the control unit, then installed from the unit's list of the card's files.
#include "Server/ZPServer/ElementServer/JBNServer/JBNFirmware.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareFiles.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerResults.h"

#include "Com/Bstr.h"

#include "BRENMARSHLib.h"

#include <array>
#include <string_view>

namespace zp::server
{
namespace
{
// The card's files as the unit lists them; each record's name is freed once looked at.
class CCardFirmwareRecord
{
public:
    CCardFirmwareRecord() = default;
    CCardFirmwareRecord(const CCardFirmwareRecord&) = delete;
    CCardFirmwareRecord& operator=(const CCardFirmwareRecord&) = delete;
    ~CCardFirmwareRecord() { clear(); }

    JBN1FirmwareFileInfoStc* get()
    {
        clear();
        return &m_record;
    }
    const JBN1FirmwareFileInfoStc& record() const { return m_record; }
    std::string_view name() const { return zp::com::BstrView(m_record.bstrFileName); }

private:
    void clear()
    {
        if (m_record.bstrFileName)
            SysFreeString(m_record.bstrFileName);
        m_record = JBN1FirmwareFileInfoStc{};
    }
    JBN1FirmwareFileInfoStc m_record{};
};

// The model the installation names files for: as the card reports it, else the stored one.
std::string card_model_for_firmware(Transaction& tx, CJBN& card)
{
    Zephrin::Brenmarsh::JBNHARDWAREPROP hardware;
    if (SUCCEEDED(card.get_live_hardware(tx, &hardware)))
        return hardware.modelNumber;
    return card.m_hardware.get_model_number();
}
} // namespace

std::string card_firmware_prefix(const std::string& model)
{
    static constexpr std::array<const char*, 3> kModels = {"JBN1", "JBN2", "JBN3"};
    for (const char* known : kModels)
        if (model == known)
            return model + "_";
    return {};
}

HRESULT CJBN::set_firmware_version(Transaction& tx, double revision, LONG transferFile)
{
    // A card must be out of service first.
    if (is_in_service())
        return ZPS_E_CARD_IN_SERVICE;
    const std::string unitAddress = get_ip_address(tx);
    const std::string directory = read_firmware_directory();
    const std::string prefix = card_firmware_prefix(card_model_for_firmware(tx, *this));
    if (prefix.empty())
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    // The file by its full path: the process's current directory is shared by every thread and never
    // changes here.
    const std::string name = device_firmware_file_name(prefix, revision);
    const std::string path = firmware_path(directory, name);
    if (directory.empty() || !readable_firmware_file(path))
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;

    // Not CDriverObject: the installation answers its own codes for the connection and the disconnection.
    zp::com::ComPtr<IJBN1Service> service;
    if (FAILED(make_driver_object(service)) || !service)
        return ZPS_E_NO_FIRMWARE_SERVICE;
    zp::com::CBstr server;
    server.Attach(get_local_ip_address());
    // Without its own address the server cannot reach the unit: nothing was installed.
    if (server.IsNull())
        return ZPS_E_NO_SERVER_IP_ADDRESS;
    if (!request_connection(tx))
        return ZPS_E_NOT_CONNECTED;
    zp::com::CBstr unit(unitAddress);
    if (FAILED(service->Connect(server.Get(), unit.Get(), static_cast<USHORT>(m_slotNumber))))
    {
        connection_failed(tx, kIJBN1ServiceText);
        return ZPS_E_NOT_CONNECTED;
    }
    if (transferFile)
    {
        // The driver opens the path as given and stores the file on the unit under its last component. A
        // failed transfer shows below: the card then lists no file of that name (or an older copy).
        zp::com::CBstr file(path);
        (void)service->TransferFirmwareFile(file.Get());
    }
    CCardFirmwareRecord found;
    HRESULT result = service->FindFirmwareFileFirst(found.get());
    if (FAILED(result))
    {
        (void)service->Disconnect();
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    }
    // A card that lists no file of that name has nothing to install.
    result = ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    for (HRESULT next = S_OK; SUCCEEDED(next); next = service->FindFirmwareFileNext(found.get()))
    {
        if (found.name() != name)
            continue;
        result = service->InstallFirmware(found.record());
        break;
    }
    if (FAILED(service->Disconnect()) && SUCCEEDED(result))
        return ZPS_E_NOT_CONNECTED;
    return SUCCEEDED(result) ? S_OK : result;
}
} // namespace zp::server
