// Fixture firmware for the installation tests and the benchmark: release notes with every element, package
// directories, image files of a given size, and listings of what arrived. Test code only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace zp::server::test
{
// The elements of a package's release notes, in reading order, with the texts of a package of version
// `version` whose images carry `unitVersion` for every unit model.
inline std::map<std::string, std::string> PackageTexts(const std::string& version,
                                                       const std::string& unitVersion)
{
    return {{"PackageVersion", version},
            {"BuildDate", "2026-12-01"},
            {"ReleaseNotes", "Fixes &amp; improvements"},
            {"Qnb2Version", unitVersion},
            {"Qnb4Version", unitVersion},
            {"Qnb5Version", unitVersion},
            {"QnbKernel3517Filename", "OMAP3517_kernel.st"},
            {"QnbKernel2700Filename", "SBC2700_kernel.st"},
            {"QnbKernel5500Filename", "SBC5500_kernel.st"},
            {"QnbApp2Filename", "QNB2_app.out"},
            {"QnbApp4Filename", "QNB4_app.out"},
            {"QnbApp5Filename", "QNB5_app.out"},
            {"ZdaVersion", "1.4"},
            {"ZdaFilename", "ZDA_1.4.bin"},
            {"Jbn1Version", "3.1"},
            {"Jbn1Filename", "JBN1_3.1.bin"},
            {"Jbn2Version", "3.2"},
            {"Jbn2Filename", "JBN2_3.2.bin"},
            {"Jbn3Version", "3.3"},
            {"Jbn3Filename", "JBN3_3.3.bin"}};
}

// The release notes' file names among the texts.
inline const std::vector<std::string>& PackageFileElements()
{
    static const std::vector<std::string> names{
        "QnbKernel3517Filename", "QnbKernel2700Filename", "QnbKernel5500Filename", "QnbApp2Filename",
        "QnbApp4Filename",       "QnbApp5Filename",       "ZdaFilename",           "Jbn1Filename",
        "Jbn2Filename",          "Jbn3Filename"};
    return names;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file's content of `size` bytes that tells it from every other file of the fixture.
inline std::string FileContent(const std::string& name, std::size_t size = 0)
{
    std::string content = "image " + name + "\n";
    while (content.size() < size)
        content += static_cast<char>(content.size() * 31 % 256);
    return content;
}

// Release notes with the texts, one element a line inside a root element.
inline std::string ReleaseNotes(const std::map<std::string, std::string>& texts)
{
    std::string notes = "<?xml version=\"1.0\"?>\n<FirmwarePackage>\n";
    for (const auto& [element, text] : texts)
        notes += "  <" + element + ">" + text + "</" + element + ">\n";
    return notes + "</FirmwarePackage>\n";
}

// The package directory "ZephrinFirmwarePackage_<name>" in `firmwareDir` with its release notes from
// `texts` and every file they name (of `size` bytes each), but the names in `leaveOut`; the directory.
inline std::filesystem::path MakePackage(const std::filesystem::path& firmwareDir, const std::string& name,
                                         const std::map<std::string, std::string>& texts,
                                         const std::vector<std::string>& leaveOut = {}, std::size_t size = 0)
{
    const std::string dirName = "ZephrinFirmwarePackage_" + name;
    const std::filesystem::path dir = firmwareDir / dirName;
    WriteFile(dir / (dirName + ".xml"), ReleaseNotes(texts));
    for (const std::string& element : PackageFileElements())
    {
        const auto text = texts.find(element);
        if (text == texts.end())
            continue;
        bool skip = false;
        for (const std::string& left : leaveOut)
            skip = skip || left == text->second;
        if (!skip && text->second.find('/') == std::string::npos)
            WriteFile(dir / text->second, FileContent(text->second, size));
    }
    return dir;
}

// The names of the regular files directly in `dir`, sorted.
inline std::vector<std::string> FileNames(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every file under `dir` with its content, to tell that nothing was touched.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), dir).string()] = ReadFile(entry.path());
    return files;
}
} // namespace zp::server::test
