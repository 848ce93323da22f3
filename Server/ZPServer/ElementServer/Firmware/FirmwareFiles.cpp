// Files of the firmware directory.
#include "Server/ZPServer/ElementServer/Firmware/FirmwareFiles.h"

#include "Server/ZPServer/ElementServer/Firmware/VersionNumber.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <system_error>

namespace zp::server
{
namespace fs = std::filesystem;

// Lists a directory by name pattern and translates between device revisions and the file names
// that carry them. firmware_entries is the base: device_firmware_files builds a pattern from the
// model prefix, passes it there and keeps the regular files. device_firmware_file_name writes a
// revision into a name, and device_firmware_revision reads it back through read_version_number.
// Filesystem errors go into error codes and show up as missing entries or false.
std::vector<FirmwareEntry> firmware_entries(const std::string& directory, const char* pattern)
{
    std::vector<FirmwareEntry> entries;
    if (directory.empty())
        return entries;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
    {
        std::string name = it->path().filename().string();
        if (::fnmatch(pattern, name.c_str(), 0) != 0)
            continue;
        // A separate code, because the loop ends as soon as ec is set: an entry whose type cannot
        // be read is listed with false flags and the walk goes on.
        std::error_code typeError;
        entries.push_back({std::move(name), it->is_directory(typeError), it->is_regular_file(typeError)});
    }
    // The directory iterator promises no order, so the sort is what makes results repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const FirmwareEntry& a, const FirmwareEntry& b) { return a.name < b.name; });
    return entries;
}

std::string firmware_path(const std::string& directory, const std::string& name)
{
    if (!directory.empty() && directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

bool readable_firmware_file(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    // The type check says nothing about permissions; only opening the file shows that this process
    // may read it.
    std::ifstream in(path, std::ios::binary);
    return in.is_open();
}

std::string device_firmware_file_name(std::string_view prefix, double revision)
{
    // Room for any double in fixed notation with two decimals.
    char digits[400];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, revision, std::chars_format::fixed, 2);
    std::string text = error == std::errc() ? std::string(digits, end) : std::string();
    std::string name = std::string(prefix) + text + std::string(kDeviceFirmwareExtension);
    // The first dot of the whole name is replaced, so it is the decimal point only while the
    // prefix holds no dot.
    if (const std::size_t dot = name.find('.'); dot != std::string::npos)
        name[dot] = '_';
    return name;
}

std::string device_firmware_pattern(std::string_view prefix)
{
    return std::string(prefix) + "*" + std::string(kDeviceFirmwareExtension);
}

double device_firmware_revision(std::string_view name)
{
    const std::size_t underscore = name.find('_');
    const std::size_t start = underscore == std::string_view::npos ? 0 : underscore + 1;
    const std::size_t dot = name.find('.', start);
    std::string text(
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    // For JBN2_2_50.ext start is 5 and the dot is at 9, so 2_50 becomes 2.50 and reads as 2.5.
    if (const std::size_t separator = text.find('_'); separator != std::string::npos)
        text[separator] = '.';
    return read_version_number(text);
}

std::vector<std::string> device_firmware_files(const std::string& directory, std::string_view prefix)
{
    std::vector<std::string> names;
    const std::string pattern = device_firmware_pattern(prefix);
    for (FirmwareEntry& entry : firmware_entries(directory, pattern.c_str()))
        if (entry.file)
            names.push_back(std::move(entry.name));
    return names;
}
} // namespace zp::server
