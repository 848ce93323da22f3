// The copies an installation makes beside the firmware: the application image under the name it is sent by
// (whatever was left under that name is replaced and the image keeps its bytes, on one file system and
// across two), and the release notes' copy (rewritten unless it already holds the same bytes and
// permissions).
#include "Server/ZPServer/ElementServer/Firmware/FirmwareCopies.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace
{
namespace fs = std::filesystem;
using zp::server::copy_file_unless_same;
using zp::server::place_file_copy;

// Bytes of every value, more than one read chunk, the last byte told by `last`.
std::string image_bytes(std::size_t size, char last)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    bytes.back() = last;
    return bytes;
}

void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Equal bytes; otherwise the sizes and the first offset that differs (the contents are too long to print).
::testing::AssertionResult same_bytes(const std::string& expected, const std::string& actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    const auto at = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    return ::testing::AssertionFailure()
           << "expected " << expected.size() << " bytes, found " << actual.size()
           << ", first difference at offset " << (at.first - expected.begin());
}

// A folder on another file system than `near`, removed at destruction; empty when the machine has none.
class CFolderElsewhere
{
public:
    explicit CFolderElsewhere(const fs::path& near)
    {
        struct stat here
        {
        };
        if (::stat(near.c_str(), &here) != 0)
            return;
        for (const char* root : {"/dev/shm", "/var/tmp", "/run"})
        {
            struct stat there
            {
            };
            std::string pattern = std::string(root) + "/zp-test-XXXXXX";
            if (::stat(root, &there) == 0 && there.st_dev != here.st_dev && ::mkdtemp(pattern.data()))
            {
                m_path = pattern;
                return;
            }
        }
    }
    ~CFolderElsewhere()
    {
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    CFolderElsewhere(const CFolderElsewhere&) = delete;
    CFolderElsewhere& operator=(const CFolderElsewhere&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

const std::string kImage = image_bytes(40000, 'i');

// Rows: what the name of the copy held before, and where the image is. Afterwards the copy is a regular
// file with the image's bytes and permissions, the image keeps its bytes, and removing the copy (as the
// installation does once it is sent) leaves the image as it was.
TEST(FirmwareCopiesTest, TheApplicationCopyReplacesWhatWasThereAndLeavesTheImageWhole)
{
    struct Row
    {
        const char* name;
        bool elsewhere; // the image on another file system
        std::function<void(const fs::path& image, const fs::path& copy)> before;
    };
    const Row rows[] = {
        {"nothing under the name", false, [](const fs::path&, const fs::path&) {}},
        {"a file with other bytes", false,
         [](const fs::path&, const fs::path& copy) { write_bytes(copy, image_bytes(40000, 'o')); }},
        {"a hard link to the image, left over", false,
         [](const fs::path& image, const fs::path& copy) { fs::create_hard_link(image, copy); }},
        {"a symbolic link to the image", false,
         [](const fs::path& image, const fs::path& copy) { fs::create_symlink(image, copy); }},
        {"a file with other bytes, the image on another file system", true,
         [](const fs::path&, const fs::path& copy) { write_bytes(copy, "left over"); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        zp::testing::ScratchDir dir;
        CFolderElsewhere other(dir.path());
        if (row.elsewhere)
        {
            ASSERT_FALSE(other.path().empty())
                << "no folder on another file system than " << dir.path() << " (/dev/shm, /var/tmp, /run)";
        }
        const fs::path image = (row.elsewhere ? other.path() : dir.path()) / "QNB5_2.7.out";
        const fs::path copy = dir / "QNBApp_New.out";
        write_bytes(image, kImage);
        fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        row.before(image, copy);

        ASSERT_TRUE(place_file_copy(image.string(), copy.string()));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy)));
        EXPECT_TRUE(same_bytes(kImage, read_bytes(copy)));
        EXPECT_EQ(fs::status(image).permissions(), fs::status(copy).permissions());
        EXPECT_TRUE(same_bytes(kImage, read_bytes(image)));
        fs::remove(copy);
        EXPECT_TRUE(same_bytes(kImage, read_bytes(image)));
    }
}

// Rows: refusals. Nothing is made, and the image (where there is one) keeps its bytes.
TEST(FirmwareCopiesTest, TheApplicationCopyRefusesWhatIsNoOtherFile)
{
    zp::testing::ScratchDir dir;
    const fs::path image = dir / "QNB5_2.7.out";
    write_bytes(image, kImage);
    fs::create_symlink(image, dir / "link.out");
    fs::create_directories(dir / "folder");
    struct Row
    {
        const char* name;
        fs::path from;
        fs::path to;
    };
    const Row rows[] = {
        {"no such image", dir / "QNB5_2.8.out", dir / "QNBApp_New.out"},
        {"the image is a folder", dir / "folder", dir / "QNBApp_New.out"},
        {"the copy's name is the image's", image, image},
        {"the copy's name is the image's, reached another way", image, dir / "folder/../QNB5_2.7.out"},
        {"the image is a link to the copy's name", dir / "link.out", image},
        {"the copy's name is a folder", image, dir / "folder"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(place_file_copy(row.from.string(), row.to.string()));
        EXPECT_TRUE(same_bytes(kImage, read_bytes(image)));
        EXPECT_FALSE(fs::exists(dir / "QNBApp_New.out"));
        EXPECT_TRUE(fs::is_directory(dir / "folder"));
    }
}

// Rows: what the release notes' copy held before. Afterwards it holds the notes' bytes and permissions.
TEST(FirmwareCopiesTest, TheNotesCopyHoldsTheNotesWhateverWasThere)
{
    const std::string notes = image_bytes(40000, 'n');
    struct Row
    {
        const char* name;
        std::string before;    // the copy's bytes before; "-" for no copy
        fs::perms permissions; // the copy's permissions before
    };
    const fs::perms usual = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    const Row rows[] = {
        {"no copy yet", "-", usual},
        {"the same bytes", notes, usual},
        {"other bytes of the same size, the last one differing", image_bytes(40000, 'x'), usual},
        {"the notes' first half", notes.substr(0, 20000), usual},
        {"the notes and more", notes + "more", usual},
        {"empty", "", usual},
        {"the same bytes, other permissions", notes, fs::perms::owner_read | fs::perms::owner_write},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        zp::testing::ScratchDir dir;
        const fs::path from = dir / "ZephrinFirmwarePackage_2.7.xml";
        const fs::path to = dir / "UpgradePackageDescription.xml";
        write_bytes(from, notes);
        fs::permissions(from, usual);
        if (row.before != "-")
        {
            write_bytes(to, row.before);
            fs::permissions(to, row.permissions);
        }

        EXPECT_TRUE(copy_file_unless_same(from.string(), to.string()));
        EXPECT_TRUE(same_bytes(notes, read_bytes(to)));
        EXPECT_EQ(usual, fs::status(to).permissions());
        EXPECT_TRUE(same_bytes(notes, read_bytes(from)));
    }
}

TEST(FirmwareCopiesTest, TheNotesCopyFailsWithoutNotes)
{
    zp::testing::ScratchDir dir;
    const fs::path to = dir / "UpgradePackageDescription.xml";
    write_bytes(to, "from an earlier package");
    EXPECT_FALSE(copy_file_unless_same((dir / "ZephrinFirmwarePackage_2.7.xml").string(), to.string()));
}
} // namespace
