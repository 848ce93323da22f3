// Release notes for tests: the twenty elements of a package and a writer that puts them into a file as a
// package's author would (an XML declaration, one root, one element a line).
#pragma once

#include "Server/ZPServer/ElementServer/Firmware/FirmwarePackage.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace zp::testing
{
using ReleaseNotes = std::vector<std::pair<std::string, std::string>>;

// Every element in reading order, each with a text of its own: the versions `version`, the file names
// "<element>.bin" (Jbn3Filename gives "Jbn3Filename.bin").
inline ReleaseNotes package_release_notes(const std::string& version)
{
    using P = zp::server::CFirmwarePackage;
    ReleaseNotes notes;
    for (std::size_t i = 0; i < P::ElementCount; ++i)
    {
        const std::string name(P::element_name(static_cast<P::Element>(i)));
        std::string text;
        if (name == "PackageVersion")
            text = version;
        else if (name == "BuildDate")
            text = "2009-03-14";
        else if (name == "ReleaseNotes")
            text = "Package " + version;
        else if (name.ends_with("Filename"))
            text = name + ".bin";
        else
            text = name.substr(0, name.size() - 7) + "-" + version;
        notes.emplace_back(name, text);
    }
    return notes;
}

// The notes as file text inside the root "Package".
inline std::string release_notes_text(const ReleaseNotes& notes)
{
    std::string text = "<?xml version=\"1.0\"?>\n<Package>\n";
    for (const auto& [name, value] : notes)
        text += "  <" + name + ">" + value + "</" + name + ">\n";
    return text + "</Package>\n";
}

inline void write_text_file(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline void write_release_notes(const std::filesystem::path& path, const ReleaseNotes& notes)
{
    write_text_file(path, release_notes_text(notes));
}
} // namespace zp::testing
