// The release notes of a firmware package.
#include "Server/ZPServer/ElementServer/Firmware/FirmwarePackage.h"

#include "Server/ZPServer/ElementServer/Firmware/XmlTree.h"

namespace zp::server
{
namespace
{
// Fills a package's texts by walking a table of tag names and asking one XmlTree for each. The
// Element value indexes both this table and m_texts, so the order here must match the enum; a
// swapped pair would put texts under the wrong element.
constexpr std::array<std::string_view, CFirmwarePackage::ElementCount> kPackageElementNames = {
    "PackageVersion",
    "BuildDate",
    "ReleaseNotes",
    "Qnb2Version",
    "Qnb4Version",
    "Qnb5Version",
    "QnbKernel3517Filename",
    "QnbKernel2700Filename",
    "QnbKernel5500Filename",
    "QnbApp2Filename",
    "QnbApp4Filename",
    "QnbApp5Filename",
    "ZdaVersion",
    "ZdaFilename",
    "Jbn1Version",
    "Jbn1Filename",
    "Jbn2Version",
    "Jbn2Filename",
    "Jbn3Version",
    "Jbn3Filename",
};
} // namespace

std::string_view CFirmwarePackage::element_name(Element element)
{
    return kPackageElementNames[element];
}

bool CFirmwarePackage::load(const std::string& path)
{
    return read(path);
}

bool CFirmwarePackage::read(const std::string& path)
{
    try
    {
        const XmlTree tree(path);
        // Each search covers the whole document range again, so the elements may stand in any
        // order in the file.
        for (std::size_t i = 0; i < ElementCount; ++i)
            tree.get(tree.document(), std::string(kPackageElementNames[i]), m_texts[i]);
        return true;
    }
    catch (...)
    {
        return false;
    }
}
} // namespace zp::server
