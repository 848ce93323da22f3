// The firmware directory's single versions for a unit's model and board, and its newest package, on
// fixture directories: exact patterns, the image search before the board search in the order found, decimal
// versions ("2.10" is 2.1), and the process's current directory and locale left as they were.
#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwarePackage.h"

#include "ReleaseNotesFixture.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace zp::server;

constexpr HRESULT kNoFirmwareFile = static_cast<HRESULT>(0x80044013u);

class FirmwareVersionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_cwd = fs::current_path();
        m_locale = std::setlocale(LC_ALL, nullptr);
    }
    void TearDown() override
    {
        EXPECT_EQ(m_cwd, fs::current_path()) << "the current directory changed";
        EXPECT_EQ(m_locale, std::setlocale(LC_ALL, nullptr)) << "the locale changed";
    }
    void files(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            zp::testing::write_text_file(m_dir / name, name);
    }
    void package(const std::string& version, const std::string& qnb2 = "")
    {
        const std::string name = std::string(kPackageDirPrefix) + version;
        auto notes = zp::testing::package_release_notes(version);
        if (!qnb2.empty())
            notes[CFirmwarePackage::Qnb2Version].second = qnb2;
        zp::testing::write_release_notes(m_dir / name / (name + ".xml"), notes);
    }
    std::string dir() const { return m_dir.path().string(); }

    zp::testing::ScratchDir m_dir;
    fs::path m_cwd;
    std::string m_locale;
};

// The versions-and-packages table's listings, with the cases around them: patterns taken exactly and
// case-sensitively, directories and other models' files left out, the board search after the images.
TEST_F(FirmwareVersionsTest, ListsTheVersionsOfTheUnitsModelAndBoard)
{
    files({"QNB5_5500_2_3.ext", "QNB5_5500_1_10.ext", "QNB5_2_4.ext", "QNB5_3_0.ext", "qnb5_9_9.ext",
           "QNB5_9_8.EXT", "QNB5_9_7.ext.bak", "QNB4_2_1.ext", "QNB4_5500_7_1.ext", "SBC2700_2.5.st",
           "QNB4_2.5.out", "SBC2700_2.6.st", "SBC5500_4.2.st", "QNB5_4.2.out", "SBC5500_4.3.st",
           "QNB4_4.3.out", "SBC2700_8.1.ST", "QNB4_8.1.out"});
    fs::create_directories(m_dir / "QNB5_9_6.ext");
    fs::create_directories(m_dir / "QNB4_2.6.out");

    struct Case
    {
        const char* name;
        int slots;
        const char* board;
        HRESULT result;
        std::vector<double> versions;
    };
    const Case cases[] = {
        {"16 slots, MVME5500: the _5500_ images, then its board file", 16, "MVME5500", S_OK, {1.1, 2.3, 4.2}},
        {"16 slots, other board: the other images only", 16, "MVME2700", S_OK, {2.4, 3.0}},
        {"board text compared exactly", 16, "mvme5500", S_OK, {2.4, 3.0}},
        {"5 slots, other board: QNB4_2_1.ext, then 2.5 after it; 2.6 has no application file",
         5,
         "MVME2700",
         S_OK,
         {2.1, 2.5}},
        {"5 slots, MVME5500: its image, then 4.3", 5, "MVME5500", S_OK, {7.1, 4.3}},
        {"4 slots: no model", 4, "MVME5500", kNoFirmwareFile, {}},
        {"3 slots: no single versions", 3, "OMAP3517", kNoFirmwareFile, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<double> versions{99.0};
        EXPECT_HR(c.result, list_firmware_versions(dir(), c.slots, c.board, versions)) << c.name;
        EXPECT_EQ(c.versions, versions) << c.name;
    }
}

// Without an image of the pattern the board search alone decides: its versions and 0, or 0x80044013.
TEST_F(FirmwareVersionsTest, BoardSearchAloneAnswers)
{
    std::vector<double> versions;
    EXPECT_HR(kNoFirmwareFile, list_firmware_versions(dir(), 5, "MVME2700", versions));
    EXPECT_TRUE(versions.empty());

    files({"SBC2700_2.5.st"});
    EXPECT_HR(kNoFirmwareFile, list_firmware_versions(dir(), 5, "MVME2700", versions))
        << "no application file";
    files({"QNB4_2.5.out", "SBC2700_2.10.st", "QNB4_2.10.out"});
    EXPECT_HR(S_OK, list_firmware_versions(dir(), 5, "MVME2700", versions));
    EXPECT_EQ((std::vector<double>{2.1, 2.5}), versions) << "in name order, 2.10 read as 2.1, not sorted";

    EXPECT_HR(kNoFirmwareFile, list_firmware_versions("", 5, "MVME2700", versions)) << "no directory";
    EXPECT_HR(kNoFirmwareFile, list_firmware_versions(dir() + "/missing", 5, "MVME2700", versions));
}

// An image of the pattern that is the other board's still answers 0, with no version of it.
TEST_F(FirmwareVersionsTest, OtherBoardsImagesAloneAnswerZero)
{
    files({"QNB5_5500_2_3.ext"});
    std::vector<double> versions;
    EXPECT_HR(S_OK, list_firmware_versions(dir(), 16, "MVME2700", versions));
    EXPECT_TRUE(versions.empty());
}

// Package directories 2.5, 2.10 and 2.7: 2.10 reads as 2.1, so 2.7 is the newest; its notes load.
TEST_F(FirmwareVersionsTest, NewestPackageByDecimalVersion)
{
    package("2.5");
    package("2.10");
    package("2.7", "Q2-newest");
    zp::testing::write_text_file(m_dir / (std::string(kPackageDirPrefix) + "9.0"), "a file, not a package");
    fs::create_directories(m_dir / (std::string(kPackageDirPrefix) + "abc"));
    fs::create_directories(m_dir / "zephrinfirmwarepackage_8.0");

    std::string name;
    ASSERT_TRUE(find_newest_package(dir(), name));
    EXPECT_EQ(std::string(kPackageDirPrefix) + "2.7", name);
    EXPECT_EQ(dir() + "/" + name + "/" + name + ".xml", package_notes_path(dir(), name));
    CFirmwarePackage notes;
    ASSERT_TRUE(load_newest_package(dir(), notes));
    EXPECT_EQ("Q2-newest", notes.get_qnb2_version());
    EXPECT_EQ("2.7", notes.get_package_version());

    package("2.70");
    ASSERT_TRUE(find_newest_package(dir(), name));
    EXPECT_EQ(std::string(kPackageDirPrefix) + "2.7", name) << "the first found among equal versions";
}

// No package, only packages of version 0, or a newest package whose notes are unreadable: none.
TEST_F(FirmwareVersionsTest, NoUsablePackage)
{
    std::string name;
    CFirmwarePackage notes;
    EXPECT_FALSE(find_newest_package(dir(), name));
    EXPECT_FALSE(load_newest_package(dir(), notes));
    EXPECT_FALSE(find_newest_package("", name));

    fs::create_directories(m_dir / (std::string(kPackageDirPrefix) + "0.0"));
    fs::create_directories(m_dir / (std::string(kPackageDirPrefix) + "-1"));
    EXPECT_FALSE(find_newest_package(dir(), name));

    package("1.5");
    fs::create_directories(m_dir / (std::string(kPackageDirPrefix) + "3.0"));
    EXPECT_FALSE(load_newest_package(dir(), notes)) << "the newest has no release notes";
}
} // namespace
