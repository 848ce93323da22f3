// The server's firmware directory: which single firmware versions it holds for a control unit, and its
// newest firmware package. Everything here works on full paths ("/" joined); nothing changes the process's
// current directory or locale, so any thread may call it. Names are matched exactly and case-sensitively,
// and a directory is read in name order, so that the same files always list alike.
#pragma once

#include "Com/HResult.h"

#include <string>
#include <vector>

namespace zp::server
{
class CFirmwarePackage;

// Text value of the server key: the firmware directory.
inline constexpr const char* kFirmwareDirValue = "FirmwareDir";
// The prefix of a package directory's name; the rest of the name is the package version.
inline constexpr const char* kPackageDirPrefix = "ZephrinFirmwarePackage_";

inline constexpr HRESULT ZPS_E_FIRMWARE_FILE_NOT_FOUND = static_cast<HRESULT>(0x80044013u);

// The firmware directory as the server's settings name it, whatever its length; empty when the key or the
// value is missing or is no text.
std::string read_firmware_directory();

// The versions `directory` holds for a unit with `slotCount` slots whose single-board computer is
// `sbcModel`: first the combined images of the unit's pattern, then each board file whose application
// file is there and readable, in the order found and not sorted (a version can come twice).
// S_OK when an image of the pattern is there or a board file added a version, else 0x80044013
// (also for a unit of another slot count and for an empty directory text). `versions` is replaced.
HRESULT list_firmware_versions(const std::string& directory, int slotCount, const std::string& sbcModel,
                               std::vector<double>& versions);

// The name of the newest package directory directly inside `directory` (the greatest version above 0; the
// first found among equal ones); false when there is none.
bool find_newest_package(const std::string& directory, std::string& name);
// Its release notes: directory/name/name.xml.
std::string package_notes_path(const std::string& directory, const std::string& name);
// The newest package's release notes read into `package`; false when there is no package or its notes
// cannot be read.
bool load_newest_package(const std::string& directory, CFirmwarePackage& package);
} // namespace zp::server
