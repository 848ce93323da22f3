// CFirmwarePackage: the release notes of one firmware package, read into twenty texts. The texts stand as
// they are between their tags: nothing trimmed, no entity decoded. The file names among them are names
// inside the package directory, as the package's author wrote them; whoever joins them to a directory
// must check them first.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zp::server
{
class CFirmwarePackage
{
public:
    // The elements in reading order.
    enum Element : std::size_t
    {
        PackageVersion,
        BuildDate,
        ReleaseNotes,
        Qnb2Version,
        Qnb4Version,
        Qnb5Version,
        QnbKernel3517Filename,
        QnbKernel2700Filename,
        QnbKernel5500Filename,
        QnbApp2Filename,
        QnbApp4Filename,
        QnbApp5Filename,
        ZdaVersion,
        ZdaFilename,
        Jbn1Version,
        Jbn1Filename,
        Jbn2Version,
        Jbn2Filename,
        Jbn3Version,
        Jbn3Filename,
        ElementCount
    };
    // The element's tag name.
    static std::string_view element_name(Element element);

    // Reads the file at `path`: true when all twenty elements were found. On failure the texts read before
    // the failing element are kept; the others stay as they were.
    bool load(const std::string& path);
    bool read(const std::string& path);

    std::string text(Element element) const { return m_texts[element]; }

    std::string get_package_version() const { return text(PackageVersion); }
    std::string get_build_date() const { return text(BuildDate); }
    std::string get_release_notes() const { return text(ReleaseNotes); }
    std::string get_qnb2_version() const { return text(Qnb2Version); }
    std::string get_qnb4_version() const { return text(Qnb4Version); }
    std::string get_qnb5_version() const { return text(Qnb5Version); }
    std::string get_kernel3517_filename() const { return text(QnbKernel3517Filename); }
    std::string get_kernel2700_filename() const { return text(QnbKernel2700Filename); }
    std::string get_kernel5500_filename() const { return text(QnbKernel5500Filename); }
    std::string get_app2_filename() const { return text(QnbApp2Filename); }
    std::string get_app4_filename() const { return text(QnbApp4Filename); }
    std::string get_app5_filename() const { return text(QnbApp5Filename); }
    std::string get_zda_version() const { return text(ZdaVersion); }
    std::string get_zda_filename() const { return text(ZdaFilename); }
    std::string get_jbn1_version() const { return text(Jbn1Version); }
    std::string get_jbn1_filename() const { return text(Jbn1Filename); }
    std::string get_jbn2_version() const { return text(Jbn2Version); }
    std::string get_jbn2_filename() const { return text(Jbn2Filename); }
    std::string get_jbn3_version() const { return text(Jbn3Version); }
    std::string get_jbn3_filename() const { return text(Jbn3Filename); }

private:
    std::array<std::string, ElementCount> m_texts;
};
} // namespace zp::server
