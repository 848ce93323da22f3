// Files of the server's firmware directory: the entries that match a name pattern in name order, full
// paths, readable files, and the firmware files of the devices below a unit (cards, modems), one file per
// model and revision named "<prefix><revision with two decimals, "." written "_">.ext" (JBN3_3_10.ext).
// Nothing here changes the process's current directory or depends on its locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zp::server
{
// The extension of a device's firmware file.
inline constexpr std::string_view kDeviceFirmwareExtension = ".ext";

struct FirmwareEntry
{
    std::string name;
    bool directory = false;
    bool file = false; // a regular file
};

// The entries directly inside `directory` whose names match `pattern` (fnmatch, exact and case-sensitive),
// in name order. An empty or unreadable directory has none.
std::vector<FirmwareEntry> firmware_entries(const std::string& directory, const char* pattern);
// `name` inside `directory`, "/" joined.
std::string firmware_path(const std::string& directory, const std::string& name);
// A regular file that opens for reading.
bool readable_firmware_file(const std::string& path);

// The file name of a device revision: prefix, the revision with two decimals and "." as the decimal point
// (whatever the locale), the extension; then the first "." turned into "_". ("JBN2_", 2.5: "JBN2_2_50.ext").
std::string device_firmware_file_name(std::string_view prefix, double revision);
// The search pattern of a model: prefix + "*.ext".
std::string device_firmware_pattern(std::string_view prefix);
// The revision a file name stands for: the text between the first "_" and the first "." after it, its
// first "_" read as the decimal point ("JBN3_3_10.ext": 3.1); 0.0 when it holds no number.
double device_firmware_revision(std::string_view name);
// The regular files of the model's pattern in `directory`, in name order.
std::vector<std::string> device_firmware_files(const std::string& directory, std::string_view prefix);
} // namespace zp::server
