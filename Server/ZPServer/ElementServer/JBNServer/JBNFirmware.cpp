// The card's firmware installation: the file of the revision chosen in the firmware directory by its full
// path, optionally sent to the control unit, then installed from the unit's list of the card's files.
#include "Server/ZPServer/ElementServer/JBNServer/JBNFirmware.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareFiles.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerResults.h"

#include "Com/Bstr.h"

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
    CardFirmwareStep step;
    begin_firmware_version(tx, revision, transferFile, step);
    run_firmware(step);
    return end_firmware(tx, step);
}

void CJBN::begin_firmware_version(Transaction& tx, double revision, LONG transferFile, CardFirmwareStep& step)
{
    step = CardFirmwareStep{};
    // A card must be out of service first.
    if (is_in_service())
    {
        step.answer = ZPS_E_CARD_IN_SERVICE;
        return;
    }
    step.revision = revision;
    step.transfer = transferFile != 0;
    step.directory = read_firmware_directory();
    step.storedModel = m_hardware.get_model_number();
    // The unit's connection is asked once: for the card read and for the installation's connect.
    begin_card_read(tx, get_ip_address(tx), step.card);
    step.unitCall = true;
}

void CJBN::run_firmware(CardFirmwareStep& step)
{
    if (!step.unitCall)
        return;
    HRESULT& answer = step.answer;
    // The model as the card reports it, else the stored one.
    run_card_read(step.card);
    const std::string prefix = card_firmware_prefix(step.card.read.model.value_or(step.storedModel));
    if (prefix.empty())
    {
        answer = ZPS_E_FIRMWARE_FILE_NOT_FOUND;
        return;
    }
    // The file by its full path: the process's current directory is shared by every thread and never
    // changes here.
    const std::string name = device_firmware_file_name(prefix, step.revision);
    const std::string path = firmware_path(step.directory, name);
    if (step.directory.empty() || !readable_firmware_file(path))
    {
        answer = ZPS_E_FIRMWARE_FILE_NOT_FOUND;
        return;
    }

    // Not CDriverObject: the installation answers its own codes for the connection and the disconnection.
    zp::com::ComPtr<IJBN1Service> service;
    if (FAILED(make_driver_object(service)) || !service)
    {
        answer = ZPS_E_NO_FIRMWARE_SERVICE;
        return;
    }
    zp::com::CBstr server;
    server.Attach(get_local_ip_address());
    // Without its own address the server cannot reach the unit: nothing was installed.
    if (server.IsNull())
    {
        answer = ZPS_E_NO_SERVER_IP_ADDRESS;
        return;
    }
    if (!step.card.unitConnected)
    {
        answer = ZPS_E_NOT_CONNECTED;
        return;
    }
    zp::com::CBstr unit(step.card.unitAddress);
    if (FAILED(service->Connect(server.Get(), unit.Get(), static_cast<USHORT>(step.card.slot))))
    {
        step.connectFailed = true;
        answer = ZPS_E_NOT_CONNECTED;
        return;
    }
    if (step.transfer)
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
        answer = ZPS_E_FIRMWARE_FILE_NOT_FOUND;
        return;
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
        answer = ZPS_E_NOT_CONNECTED;
    else
        answer = SUCCEEDED(result) ? S_OK : result;
}

HRESULT CJBN::end_firmware(Transaction& tx, const CardFirmwareStep& step)
{
    if (step.connectFailed)
        connection_failed(tx, kIJBN1ServiceText);
    // What the card read found stays only with an installation that succeeded, as the one transaction
    // that a failure undid kept it.
    if (step.unitCall && SUCCEEDED(step.answer))
        (void)store_card_read(tx, step.card.read);
    return step.answer;
}
} // namespace zp::server
