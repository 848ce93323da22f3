// The control-unit manager's firmware listing: the single versions the firmware directory holds for a
// unit's model, the version the unit runs, and the newest firmware package. The directory is read with
// full paths; the process's current directory and locale stay as they are.
#include "Server/ZPServer/ElementServer/QNBManager/QNBManagerMethods.h"

#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwarePackage.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "BRENMARSHLibRecords.h"

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;
} // namespace

// Answers questions about firmware from two sources: the unit, read inside a frame, and the
// firmware directory, read outside one. Listing versions joins both: the frame copies the unit's
// slot count and board model into locals, and the directory is then searched with them after the
// frame has ended. The two package queries involve no unit, so they check the caller's rights
// directly and load the newest package from disk on each call.
HRESULT qnb_get_version_numbers(LONG token, LONG uid, std::vector<double>& versions)
{
    versions.clear();
    bool isUnit = false;
    int slotCount = 0;
    std::string board;
    const DWORD permissions[] = {0};
    const HRESULT hr = run_frame({true, token, permissions, ZP_TX_LABEL("get_slot_num_qnb_mgr"), true, {}},
                                 [&](Transaction&)
                                 {
                                     // An unknown UID or another kind of element is not an error
                                     // inside the frame; isUnit stays false and the test after the
                                     // frame turns it into an error.
                                     if (auto* unit = dynamic_cast<CQNB*>(find_element(uid)))
                                     {
                                         isUnit = true;
                                         slotCount = unit->m_slotCount;
                                         board = unit->get_sbc_model_number();
                                     }
                                     return S_OK;
                                 });
    // A frame failure is returned before isUnit is looked at, so a refused token is not reported
    // as a missing file.
    if (FAILED(hr))
        return hr;
    if (!isUnit)
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    return list_firmware_versions(read_firmware_directory(), slotCount, board, versions);
}

HRESULT qnb_get_current_version_number(LONG token, LONG uid, double& currentVersion)
{
    // Callers get 0.0 whenever the unit method does not run.
    currentVersion = 0.0;
    return run_unit_method(
        {token, 0, ZP_TX_LABEL("get_current_ver_num_qnb_mgr"), uid, false, StatusCheck::OwnStatus},
        [&](Transaction&, CQNB& unit)
        {
            currentVersion = unit.get_firmware_version_number();
            return S_OK;
        });
}

HRESULT qnb_get_latest_firmware_package_props(LONG token, B::FIRMWAREPACKAGEPROP& props)
{
    // Rights come first, so a caller without them learns nothing about whether a package exists.
    if (const HRESULT hr = unit_rights(token, 0x1000, false); FAILED(hr))
        return hr;
    CFirmwarePackage package;
    const std::string directory = read_firmware_directory();
    // An empty directory name is rejected before loading. On this path props is left untouched,
    // since its fields are filled only from a loaded package.
    if (directory.empty() || !load_newest_package(directory, package))
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    props.packageVer = package.get_package_version();
    props.buildDate = package.get_build_date();
    props.relNotes = package.get_release_notes();
    props.qnb4Version = package.get_qnb4_version();
    props.qnb5Version = package.get_qnb5_version();
    props.zdaVersion = package.get_zda_version();
    props.jbn1Version = package.get_jbn1_version();
    props.jbn2Version = package.get_jbn2_version();
    props.jbn3Version = package.get_jbn3_version();
    return S_OK;
}

HRESULT qnb_get_qnb2_firmware_version(LONG token, std::string& version)
{
    if (const HRESULT hr = unit_rights(token, 0x1000, false); FAILED(hr))
        return hr;
    CFirmwarePackage package;
    const std::string directory = read_firmware_directory();
    // The same two conditions as in qnb_get_latest_firmware_package_props, but answered with
    // E_UNEXPECTED; version keeps the caller's value.
    if (directory.empty() || !load_newest_package(directory, package))
        return E_UNEXPECTED;
    version = package.get_qnb2_version();
    return S_OK;
}
} // namespace zp::server
