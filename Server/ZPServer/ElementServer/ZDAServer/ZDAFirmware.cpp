// The modem's firmware installation: the file of the revision chosen in the firmware directory by its full
// path, optionally sent to the modem, then installed from the modem's list of its files.
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareFiles.h"
#include "Server/ZPServer/ElementServer/Firmware/VersionNumber.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerResults.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDADriverObjects.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDAInternal.h"

#include "Com/Bstr.h"
#include "Com/ComPtr.h"

#include <charconv>
#include <string_view>
#include <utility>

namespace zp::server
{
namespace
{
// One file as the modem lists it; its name is freed once looked at.
class CModemFirmwareRecord
{
public:
    CModemFirmwareRecord() = default;
    CModemFirmwareRecord(const CModemFirmwareRecord&) = delete;
    CModemFirmwareRecord& operator=(const CModemFirmwareRecord&) = delete;
    ~CModemFirmwareRecord() { clear(); }

    ZDAFirmwareFileInfoStc* get()
    {
        clear();
        return &m_record;
    }
    const ZDAFirmwareFileInfoStc& record() const { return m_record; }
    std::string_view name() const { return zp::com::BstrView(m_record.bstrFileName); }

private:
    void clear()
    {
        if (m_record.bstrFileName)
            SysFreeString(m_record.bstrFileName);
        m_record = ZDAFirmwareFileInfoStc{};
    }
    ZDAFirmwareFileInfoStc m_record{};
};

// The revision as the request carries it: the shortest text that reads back as the same number.
std::string revision_text(double revision)
{
    char digits[64];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, revision);
    return error == std::errc() ? std::string(digits, end) : std::string("0");
}
} // namespace

class CModemServiceCall
{
public:
    zp::com::ComPtr<IZDAService> service;
    zp::com::CBstr server;
};

void CZDA::begin_firmware_version(Transaction& tx, double revision, USHORT transfer, FirmwareStep& step)
{
    step.unitCall = false;
    // A modem must be out of service first.
    if (is_in_service())
    {
        step.answer = ZPS_E_ZDA_IN_SERVICE;
        return;
    }
    auto event = make_request(tx, kZdaFirmwareClass, kZdaRequestCode);
    event->m_firmwareRevision = revision_text(revision);
    event->m_transfer = transfer;
    begin_firmware(tx, std::move(event), step);
}

HRESULT CZDA::set_firmware_version(Transaction& tx, double revision, USHORT transfer)
{
    FirmwareStep step;
    begin_firmware_version(tx, revision, transfer, step);
    run_firmware(step);
    return end_firmware(tx, step);
}

void CZDA::begin_firmware(Transaction& tx, std::unique_ptr<CElementEvent> event, FirmwareStep& step)
{
    step.modemUid = m_lUID;
    step.unitCall = false;
    if (!event)
    {
        step.answer = E_INVALIDARG;
        return;
    }
    step.unitAddress = std::move(event->m_text);
    const double revision = read_version_number(event->m_firmwareRevision);
    step.transfer = (event->m_transfer & 0xFFFF) != 0;
    event.reset();

    // The file by its full path: the process's current directory is shared by every thread and never
    // changes here.
    const std::string directory = read_firmware_directory();
    step.name = device_firmware_file_name(kZdaFirmwarePrefix, revision);
    step.path = firmware_path(directory, step.name);
    if (directory.empty() || !readable_firmware_file(step.path))
    {
        step.answer = ZPS_E_FIRMWARE_FILE_NOT_FOUND;
        return;
    }
    // Not CDriverObject: the installation looks at the answer of its own Disconnect.
    auto call = std::make_shared<CModemServiceCall>();
    if (const HRESULT created = make_driver_object(call->service); FAILED(created) || !call->service)
    {
        step.answer = FAILED(created) ? created : E_UNEXPECTED;
        return;
    }
    call->server.Attach(get_local_ip_address());
    // Without its own address the server cannot reach the modem: nothing was installed.
    if (call->server.IsNull())
    {
        step.answer = ZPS_E_NO_SERVER_IP_ADDRESS;
        return;
    }
    if (!request_connection(tx))
    {
        (void)connection_lost(tx);
        step.answer = ZPS_E_NOT_CONNECTED;
        return;
    }
    step.deviceId = m_deviceId;
    step.call = std::move(call);
    step.unitCall = true;
}

void CZDA::run_firmware(FirmwareStep& step)
{
    if (!step.unitCall || !step.call)
        return;
    const std::shared_ptr<CModemServiceCall> call = std::move(step.call);
    zp::com::ComPtr<IZDAService>& service = call->service;
    const zp::com::CBstr unit(step.unitAddress);
    if (FAILED(service->Connect(call->server.Get(), unit.Get(), step.deviceId)))
    {
        step.connectFailed = true;
        step.answer = ZPS_E_NO_CONNECTION;
        return;
    }
    // The driver opens the path as given and stores the file on the modem under its last component. A failed
    // upload is answered with its own code (mapped as the modem's other driver results are): the file is
    // there, so "no firmware file" would send the operator looking in the wrong place, and installing
    // whatever older copy the modem lists would not be what was asked. The link to the unit is not lost by
    // it.
    HRESULT result = S_OK;
    if (step.transfer)
    {
        zp::com::CBstr file(step.path);
        if (const HRESULT sent = service->TransferFile(file.Get()); FAILED(sent))
            result = map_device_error(sent);
    }

    bool commFailure = false;
    if (SUCCEEDED(result))
    {
        // A modem that lists no file of that name has nothing to install.
        result = ZPS_E_FIRMWARE_FILE_NOT_FOUND;
        CModemFirmwareRecord found;
        for (HRESULT next = service->FindFirstFile(found.get()); SUCCEEDED(next);
             next = service->FindNextFile(found.get()))
        {
            if (found.name() != step.name)
                continue;
            result = service->InstallFirmware(found.record());
            commFailure = FAILED(result);
            break;
        }
    }
    const HRESULT disconnected = service->Disconnect();
    service = nullptr;
    if (FAILED(disconnected) && !commFailure)
    {
        commFailure = true;
        if (SUCCEEDED(result))
            result = ZPS_E_NO_CONNECTION;
    }
    step.commFailure = commFailure;
    step.answer = result;
}

HRESULT CZDA::end_firmware(Transaction& tx, FirmwareStep& step)
{
    step.call.reset();
    if (!step.unitCall)
        return step.answer;
    if (auto* modem = dynamic_cast<CZDA*>(find_element(tx, step.modemUid)))
    {
        if (step.connectFailed)
            modem->connection_failed(tx, kIZDAServiceText);
        if (step.connectFailed || step.commFailure)
            (void)modem->connection_lost(tx);
    }
    return step.answer;
}
} // namespace zp::server
