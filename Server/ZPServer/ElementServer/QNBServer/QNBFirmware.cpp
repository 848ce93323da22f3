// The software of a control unit: the version it runs, and the installation of a single firmware version or
// of a firmware package through the driver's software service. Every file is named by its full path in the
// firmware directory (the driver sends a file under the last component of its name, so the unit sees the
// bare names); the process's current directory and locale are never changed.
#include "Server/ZPServer/ElementServer/QNBServer/QNBFirmware.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareCopies.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareFiles.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwarePackage.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBInternal.h"

#include "Com/Bstr.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Remote/Modal.h"

#include "PIMBROOKLib.h"

#include <Ice/Proxy.h>

#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace zp::server
{
template <> struct DriverClass<IQNBService>
{
    static constexpr short slot = SLOT_QNB_SERVICE;
    static constexpr const CLSID& clsid = zp::driver::CLSID_QNBService;
    static constexpr const char* name = kIQNBServiceText;
};

namespace
{
namespace fs = std::filesystem;

constexpr const char* kFirmwareNoCommModel = "Unable to create interface to Comm Model";
constexpr int kFirmwareLogSeverity = 0;
// The work record of a single-version installation.
constexpr USHORT kFirmwareEventClass = 10;
constexpr USHORT kFirmwareEventCode = 2;
// The firmware status a unit has while it installs a package.
constexpr int kFirmwareUpdating = 1;

// The firmware directory; false when it is not set (nothing is then looked for anywhere).
bool firmware_directory(std::string& dir)
{
    dir = read_firmware_directory();
    return !dir.empty();
}

std::string in_directory(const std::string& dir, const std::string& name)
{
    return (fs::path(dir) / name).string();
}

// A file that exists and can be opened for reading.
bool readable_file(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    return in.is_open();
}

// The copy of the application image made for the transfer (a second name of the image where the file
// system has hard links: nothing writes into it, and it goes once sent); removed from the directory when
// the transfer is done, and on every other way out.
class CApplicationCopy
{
public:
    CApplicationCopy() = default;
    CApplicationCopy(const CApplicationCopy&) = delete;
    CApplicationCopy& operator=(const CApplicationCopy&) = delete;
    ~CApplicationCopy() { remove(); }

    // Puts the image's bytes at `path`, replacing what was there; false when that failed (`path` is then
    // absent).
    bool make(const std::string& image, const std::string& path)
    {
        m_path = path;
        return place_file_copy(image, path);
    }
    void remove()
    {
        if (m_path.empty())
            return;
        std::error_code ec;
        fs::remove(m_path, ec);
        m_path.clear();
    }
    bool made() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

HRESULT transfer(IQNBService& service, const std::string& path)
{
    const zp::com::CBstr name(path.c_str());
    return service.TransferSoftwareFile(name.Get());
}

// The images of one installation: the combined image alone, or the kernel image and the copy of the
// application image.
struct InstallImages
{
    std::string first;  // full path
    std::string second; // full path of the application copy; empty for a combined image
    std::string first_name() const { return fs::path(first).filename().string(); }
    std::string second_name() const { return fs::path(second).filename().string(); }
};

// Chooses the images in `dir`: the combined image when the prefix is set and the file can be read, else the
// kernel and application images, the latter copied to "QNBApp_New.out". ZPS_E_FIRMWARE_FILE_NOT_FOUND when an
// image is missing or a name is not a plain one, ZPS_E_COPY_FAILED when the copy failed.
HRESULT choose_images(const std::string& dir, const FirmwarePrefixes& prefixes, const std::string& version,
                      bool lookForCombined, CApplicationCopy& copy, InstallImages& images)
{
    if (lookForCombined)
    {
        const std::string combined = combined_image_name(prefixes.combined, version);
        if (is_plain_file_name(combined) && readable_file(in_directory(dir, combined)))
        {
            images.first = in_directory(dir, combined);
            return S_OK;
        }
    }
    if (prefixes.kernel.empty() || prefixes.application.empty())
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    const std::string kernel = prefixes.kernel + version + kKernelExtension;
    const std::string application = prefixes.application + version + kApplicationExtension;
    if (!is_plain_file_name(kernel) || !is_plain_file_name(application))
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    if (!readable_file(in_directory(dir, kernel)) || !readable_file(in_directory(dir, application)))
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    if (!copy.make(in_directory(dir, application), in_directory(dir, kNewApplicationName)))
        return ZPS_E_COPY_FAILED;
    images.first = in_directory(dir, kernel);
    images.second = copy.path();
    return S_OK;
}

// The texts of the release notes that the package installation uses.
struct PackageFiles
{
    std::string application;           // the model's application file
    std::string kernel;                // the board's kernel file
    std::array<std::string, 4> others; // modem file, the three card files
};
} // namespace

FirmwarePrefixes firmware_prefixes(USHORT slotCount, const std::string& sbcModel, bool withQnb2)
{
    const bool mvme5500 = sbcModel == kMVME5500Text;
    FirmwarePrefixes p;
    switch (slotCount)
    {
    case 16:
        p = {FirmwareModel::QNB5, mvme5500 ? "QNB5_5500_" : "QNB5_", mvme5500 ? "SBC5500_" : "SBC2700_",
             "QNB5_"};
        break;
    case 5:
        p = {FirmwareModel::QNB4, mvme5500 ? "QNB4_5500_" : "QNB4_", mvme5500 ? "SBC5500_" : "SBC2700_",
             "QNB4_"};
        break;
    case 3:
        if (withQnb2)
            p = {FirmwareModel::QNB2, "", "OMAP3517_", "QNB2_"};
        break;
    default:
        break;
    }
    return p;
}

std::string combined_image_name(const std::string& prefix, const std::string& version)
{
    std::string name = prefix + version + kCombinedExtension;
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name[dot] = '_';
    return name;
}

std::string revision_text(double revision)
{
    std::array<char, 64> text{};
    const auto [end, error] =
        std::to_chars(text.data(), text.data() + text.size(), revision, std::chars_format::fixed, 2);
    return error == std::errc() ? std::string(text.data(), end) : std::string();
}

bool is_plain_file_name(std::string_view name)
{
    return !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

bool file_exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

bool CQNB::find_software_file(IQNBService* service, const std::string& name, QNBSoftwareFileInfoStc* info)
{
    QNBSoftwareFileInfoStc record{};
    for (HRESULT hr = service->FindSoftwareFileFirst(&record); SUCCEEDED(hr);
         hr = service->FindSoftwareFileNext(&record))
    {
        if (zp::com::BstrView(record.filename) == name)
        {
            *info = record;
            return true;
        }
        SysFreeString(record.filename);
        record = {};
    }
    return false;
}

HRESULT CQNB::set_firmware_version(Transaction& tx, double revision, LONG transferFile)
{
    if (!m_status.effective_enabled())
        return ZPS_E_UNIT_DISABLED;
    const auto record = unit_event(*this, tx, kFirmwareEventClass, kFirmwareEventCode);
    return install_firmware_version(tx, *record, revision, transferFile);
}

HRESULT CQNB::install_firmware_version(Transaction& tx, CElementEvent& record, double revision,
                                       LONG transferFile)
{
    const std::string unitAddress = std::move(record.m_text);
    record.m_text.clear();
    std::string dir;
    if (!firmware_directory(dir))
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    FirmwarePrefixes prefixes = firmware_prefixes(m_slotCount, get_sbc_model_number(), false);
    if (prefixes.model == FirmwareModel::None)
        prefixes.combined = "x";
    CApplicationCopy copy;
    InstallImages images;
    if (const HRESULT hr = choose_images(dir, prefixes, revision_text(revision), true, copy, images);
        FAILED(hr))
        return hr;

    CDriverObject<IQNBService> service;
    if (FAILED(service.create()))
        return ZPS_E_NO_SERVICE;
    if (const HRESULT hr = service.connect(tx, *this, {}, zp::com::CBstr(unitAddress.c_str()).Get());
        FAILED(hr))
        return hr == ZPS_E_NO_CONNECTION ? ZPS_E_NOT_CONNECTED : hr;

    HRESULT sent = S_OK;
    if (transferFile != 0)
    {
        sent = transfer(*service.get(), images.first);
        if (!images.second.empty())
            sent |= transfer(*service.get(), images.second);
    }
    copy.remove();
    if (FAILED(sent))
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;

    QNBSoftwareFileInfoStc first{};
    if (!find_software_file(service.get(), images.first_name(), &first))
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    zp::com::CBstr firstName;
    firstName.Attach(first.filename);
    if (!images.second.empty())
    {
        QNBSoftwareFileInfoStc second{};
        if (!find_software_file(service.get(), images.second_name(), &second))
            return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
        SysFreeString(second.filename);
    }
    return service->InstallSoftware(first);
}

HRESULT CQNB::install_firmware_package(Transaction& tx, const std::string& package)
{
    std::string firmwareDir;
    // The package text comes from a client: it may only name a package directory directly inside the
    // firmware directory.
    if (!is_plain_file_name(package) || !firmware_directory(firmwareDir))
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    const std::string packageName = kPackageDirPrefix + package;
    const std::string dir = in_directory(firmwareDir, packageName);
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    const std::string notesPath = package_notes_path(firmwareDir, packageName);

    CFirmwarePackage notes;
    if (!notes.load(notesPath))
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    if (read_version_number(notes.get_package_version()) <=
        read_version_number(m_hardware.get_firmware_revision()))
        return ZPS_E_NOT_NEWER;

    // The ten files of the package; the release notes name them inside the package directory only.
    const std::string app4 = notes.get_app4_filename(), app5 = notes.get_app5_filename(),
                      kernel2700 = notes.get_kernel2700_filename(),
                      kernel5500 = notes.get_kernel5500_filename(), zda = notes.get_zda_filename(),
                      jbn1 = notes.get_jbn1_filename(), jbn2 = notes.get_jbn2_filename(),
                      jbn3 = notes.get_jbn3_filename(), app2 = notes.get_app2_filename(),
                      kernel3517 = notes.get_kernel3517_filename();
    for (const std::string* name :
         {&app4, &app5, &kernel2700, &kernel5500, &zda, &jbn1, &jbn2, &jbn3, &app2, &kernel3517})
        if (!is_plain_file_name(*name) || !file_exists(in_directory(dir, *name)))
            return ZPS_E_FIRMWARE_FILE_NOT_FOUND;

    const FirmwarePrefixes prefixes = firmware_prefixes(m_slotCount, get_sbc_model_number(), true);
    const bool mvme5500 = get_sbc_model_number() == kMVME5500Text;
    std::string version;
    PackageFiles files;
    switch (prefixes.model)
    {
    case FirmwareModel::QNB5:
        version = notes.get_qnb5_version();
        files.application = app5;
        files.kernel = mvme5500 ? kernel5500 : kernel2700;
        break;
    case FirmwareModel::QNB4:
        version = notes.get_qnb4_version();
        files.application = app4;
        files.kernel = mvme5500 ? kernel5500 : kernel2700;
        break;
    case FirmwareModel::QNB2:
        version = notes.get_qnb2_version();
        files.application = app2;
        files.kernel = kernel3517;
        break;
    case FirmwareModel::None:
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    }
    files.others = {zda, jbn1, jbn2, jbn3};

    CApplicationCopy copy;
    InstallImages images;
    if (const HRESULT hr = choose_images(dir, prefixes, version, !prefixes.combined.empty(), copy, images);
        FAILED(hr))
        return hr;
    const std::string description = in_directory(dir, kPackageDescriptionName);
    if (!copy_file_unless_same(notesPath, description))
        return ZPS_E_COPY_FAILED;

    CDriverObject<IQNBService> service;
    if (const HRESULT hr = service.create(); FAILED(hr))
        return hr;
    if (const HRESULT hr = service.connect(tx, *this, {}, zp::com::CBstr(get_ip_address(tx).c_str()).Get());
        FAILED(hr))
        return hr;

    (void)transfer(*service.get(), images.first);
    if (!images.second.empty())
        (void)transfer(*service.get(), images.second);
    copy.remove();

    HRESULT sent = transfer(*service.get(), in_directory(dir, files.application));
    sent |= transfer(*service.get(), in_directory(dir, files.kernel));
    for (const std::string& name : files.others)
        sent |= transfer(*service.get(), in_directory(dir, name));
    sent |= transfer(*service.get(), description);
    if (FAILED(sent))
        return sent;

    QNBSoftwareFileInfoStc record{};
    const zp::com::CBstr kernelName(files.kernel.c_str());
    record.filename = kernelName.Get();
    const HRESULT installed = service->InstallSoftware(record);
    if (FAILED(installed))
        return installed;

    std::shared_ptr<Ice::ObjectPrx> itf;
    const HRESULT cached = get_interface(SLOT_QNB_FIRMWARE_STATUS_UPDATE, itf);
    if (FAILED(cached) || !itf)
    {
        log_unit(kFirmwareNoCommModel, kFirmwareLogSeverity, m_lUID);
        return FAILED(cached) ? cached : E_NOINTERFACE;
    }
    const auto status = Ice::uncheckedCast<Zephrin::Pimbrook::IQNBFirmwareStatusUpdatePrx>(itf);
    (void)zp::remote::Modal([&] { return status->QNBFirmwareStatusUpdate(m_lUID, kFirmwareUpdating); });
    return installed;
}
} // namespace zp::server
