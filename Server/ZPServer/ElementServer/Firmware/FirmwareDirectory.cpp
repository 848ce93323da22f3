// The firmware directory's listing of single versions and its newest package.
#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"

#include "Server/ZPServer/ElementServer/Firmware/FirmwareFiles.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwarePackage.h"
#include "Server/ZPServer/ElementServer/Firmware/VersionNumber.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Registry/RegistryKey.h"

#include <string>
#include <vector>

namespace zp::server
{
namespace
{
// Answers what a firmware directory offers: the single versions that fit a unit, and the package
// directory with the greatest version. Slot count and board model choose the name patterns,
// firmware_entries supplies the matching names in order, and the version cut out of each name
// becomes a number in read_version_number. The functions that search take the directory as an
// argument and share no state; read_firmware_directory reads the configured one from the registry.
// For a package, the name is found first, then the notes path is built from it, then the notes are
// loaded.
constexpr const char* kMvme5500Board = "MVME5500";
constexpr const char* k5500Marker = "_5500_";

// The file-name parts of a unit's model, by its slot count.
struct ImagePatterns
{
    const char* prefix = nullptr;     // application files; null for a model without single versions
    const char* image5500 = nullptr;  // combined images of an MVME5500 board
    const char* imageOther = nullptr; // combined images of any other board
};

ImagePatterns image_patterns(int slotCount)
{
    switch (slotCount)
    {
    case 16:
        return {"QNB5_", "QNB5_5500_*.ext", "QNB5_*.ext"};
    case 5:
        return {"QNB4_", "QNB4_5500_*.ext", "QNB4_*.ext"};
    default:
        return {};
    }
}

// The version text of a combined image's name for the unit's board, or false when the name is not the
// board's (a "_5500_" image for an MVME5500 board only, any other for the other boards).
bool image_version_text(const std::string& name, bool mvme5500, std::string& text)
{
    std::size_t start = 0;
    if (const std::size_t marker = name.find(k5500Marker); marker != std::string::npos)
    {
        // The pattern for other boards, such as QNB5_*.ext, also matches the _5500_ names, so they
        // have to be turned away here.
        if (!mvme5500)
            return false;
        start = marker + std::char_traits<char>::length(k5500Marker);
    }
    else
    {
        const std::size_t underscore = name.find('_');
        if (mvme5500 || underscore == std::string::npos)
            return false;
        start = underscore + 1;
    }
    // QNB5_5500_2_10.ext has its marker at 4, so start is 10 and the text 2_10 becomes 2.10.
    // QNB4_3_05.ext starts at 5 and gives 3.05. A dot missing or before start gives an empty text,
    // which keeps the unsigned length from wrapping.
    const std::size_t dot = name.find('.');
    text = dot == std::string::npos || dot < start ? std::string() : name.substr(start, dot - start);
    if (const std::size_t underscore = text.find('_'); underscore != std::string::npos)
        text[underscore] = '.';
    return true;
}
} // namespace

std::string read_firmware_directory()
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
        return {};
    return key.ReadString(kFirmwareDirValue).value_or(std::string());
}

HRESULT list_firmware_versions(const std::string& directory, int slotCount, const std::string& sbcModel,
                               std::vector<double>& versions)
{
    versions.clear();
    const bool mvme5500 = sbcModel == kMvme5500Board;
    const ImagePatterns patterns = image_patterns(slotCount);
    // Leaving here also keeps the null prefix and patterns out of the calls below.
    if (!patterns.prefix)
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;

    const std::vector<FirmwareEntry> images =
        firmware_entries(directory, mvme5500 ? patterns.image5500 : patterns.imageOther);
    HRESULT result = ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    std::string text;
    for (const FirmwareEntry& image : images)
    {
        if (!image.file)
            continue;
        // Set before the name is examined: a regular file of the pattern is enough for S_OK, even
        // if its name adds no version.
        result = S_OK;
        if (image_version_text(image.name, mvme5500, text))
            versions.push_back(read_version_number(text));
    }

    for (const FirmwareEntry& board : firmware_entries(directory, mvme5500 ? "SBC5500_*.st" : "SBC2700_*.st"))
    {
        if (!board.file)
            continue;
        const std::size_t underscore = board.name.find('_');
        // The last dot ends the version, since the version may hold dots itself: SBC2700_2.10.st
        // gives 2.10.
        const std::size_t dot = board.name.rfind('.');
        if (underscore == std::string::npos || dot == std::string::npos || dot <= underscore)
            continue;
        text = board.name.substr(underscore + 1, dot - underscore - 1);
        // The application name is built from the text, not from the number, which would lose the
        // trailing zero of 2.10. With 16 slots the file sought is QNB5_2.10.out.
        if (!readable_firmware_file(firmware_path(directory, patterns.prefix + text + ".out")))
            continue;
        versions.push_back(read_version_number(text));
        result = S_OK;
    }
    return result;
}

bool find_newest_package(const std::string& directory, std::string& name)
{
    const std::string pattern = std::string(kPackageDirPrefix) + "*";
    double newest = 0.0;
    bool found = false;
    for (const FirmwareEntry& entry : firmware_entries(directory, pattern.c_str()))
    {
        if (!entry.directory)
            continue;
        const double version = read_version_number(entry.name.substr(entry.name.find('_') + 1));
        // Starting from 0.0, this skips names without a readable version, and among equal versions
        // it keeps the first in name order.
        if (version <= newest)
            continue;
        newest = version;
        name = entry.name;
        found = true;
    }
    return found;
}

std::string package_notes_path(const std::string& directory, const std::string& name)
{
    return firmware_path(firmware_path(directory, name), name + ".xml");
}

bool load_newest_package(const std::string& directory, CFirmwarePackage& package)
{
    std::string name;
    // The name is filled only when a package was found, so the notes path is built only after that
    // test.
    return find_newest_package(directory, name) && package.load(package_notes_path(directory, name));
}
} // namespace zp::server
