// The software of a control unit: the names of its firmware files in the server's firmware directory, and
// the checks that keep every name a client or a package's release notes give inside that directory. The
// installations themselves are operations of CQNB (QNBFirmware.cpp).
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <string>
#include <string_view>

namespace zp::server
{
// Results of the installations (besides 0x80044013, ZPS_E_FIRMWARE_FILE_NOT_FOUND: a file, an image or a
// transfer missing).
inline constexpr HRESULT ZPS_E_NOT_NEWER = static_cast<HRESULT>(0x8004200eu);   // the unit has this or newer
inline constexpr HRESULT ZPS_E_COPY_FAILED = static_cast<HRESULT>(0x80044005u); // a copy in the directory
inline constexpr HRESULT ZPS_E_NO_SERVICE = static_cast<HRESULT>(0x80044019u);  // no software-service object

// The file names and name parts of the server's string table.
inline constexpr const char* kCombinedExtension = ".ext";                               // 113
inline constexpr const char* kKernelExtension = ".st";                                  // 1029
inline constexpr const char* kApplicationExtension = ".out";                            // 1032
inline constexpr const char* kNewApplicationName = "QNBApp_New.out";                    // 1033
inline constexpr const char* kPackageDescriptionName = "UpgradePackageDescription.xml"; // 1048

// The unit models whose software the server installs.
enum class FirmwareModel
{
    None,
    QNB2,
    QNB4,
    QNB5,
};

// The name prefixes of one unit's firmware files; empty where the model has none.
struct FirmwarePrefixes
{
    FirmwareModel model = FirmwareModel::None;
    std::string combined;    // combined image
    std::string kernel;      // kernel image of the unit's board
    std::string application; // application image
};

// The prefixes by slot count (16: QNB5, 5: QNB4, 3: QNB2 when `withQnb2`, as the package installation
// knows it) and board (the SBC model text compared exactly with "MVME5500").
FirmwarePrefixes firmware_prefixes(USHORT slotCount, const std::string& sbcModel, bool withQnb2);

// A combined image's file name: prefix, version text and ".ext", then the first "." of that name made
// "_" (prefix "QNB5_5500_" and "2.10": QNB5_5500_2_10.ext).
std::string combined_image_name(const std::string& prefix, const std::string& version);
// The revision as the single-version names write it: "%.2f", whatever the locale (2.1: "2.10").
std::string revision_text(double revision);

// Whether the text is a plain name of an entry directly inside a directory: not empty, no "/" or "\",
// no "..", no control character. Outside input (a client's package text, a release notes' file name)
// must pass this before it is joined to a directory.
bool is_plain_file_name(std::string_view name);

// Whether something exists at the path (a file or a directory).
bool file_exists(const std::string& path);
} // namespace zp::server
