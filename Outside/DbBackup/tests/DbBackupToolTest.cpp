// The backup tool as a program: an image of several databases reads back with every database and name
// intact, missing files are skipped and named, a failing backup keeps the earlier image, damaged images and
// unsafe extractions are refused without writing anything.
#include "ObjectStore/Database.h"
#include "ObjectStore/Transaction.h"

#include "ChildProcess.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zp::dbbackup::test
{
namespace
{
namespace fs = std::filesystem;
using zp::objectstore::Database;

// Runs the backup tool as a child process on real databases in a scratch folder and judges it by
// exit status, output and the files it leaves. MakeDatabase puts one text into a database and
// DatabaseText reads it back, so a database can be followed into an image and out again. RunTool
// turns an argument list into the ToolRun that the tests check, while the byte, mode and folder
// helpers look at the disk directly. The tests share no state, as each has its own fixture with
// its own `m_dir`.
struct ToolRun
{
    // Stays -1 when the tool could not be started, which matches neither the 0 nor the 1 that the
    // tests expect.
    int status = -1;
    std::vector<std::string> lines; // standard output and error, merged
    bool Says(const std::string& piece) const
    {
        for (const std::string& line : lines)
            if (line.find(piece) != std::string::npos)
                return true;
        return false;
    }
    std::string Text() const
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }
};

ToolRun RunTool(const std::vector<std::string>& args, const fs::path& dir)
{
    ToolRun run;
    if (!fs::exists(ZP_DBBACKUP))
    {
        // A non-fatal failure, since a fatal googletest assertion cannot be used in a function
        // that returns a value.
        ADD_FAILURE() << "the backup tool " << ZP_DBBACKUP << " is not built";
        return run;
    }
    zp::testing::CChildProcess tool(ZP_DBBACKUP, args, dir);
    // An empty string from ReadLine ends the loop, and only then is the exit status collected.
    for (std::string line = tool.ReadLine(60000); !line.empty(); line = tool.ReadLine(60000))
        run.lines.push_back(line);
    run.status = tool.Wait(60000);
    return run;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller that
// compares contents first has to know that one side is not empty.
std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a tool started next reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// An object database whose root "content" holds the text.
void MakeDatabase(const fs::path& path, const std::string& text, unsigned mode = 0664)
{
    fs::create_directories(path.parent_path());
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Create(path, 1, db, {}, mode));
    zp::objectstore::RunTransaction(*db, ZP_TX_LABEL("fill"), zp::objectstore::TransactionKind::Update,
                                    [&](zp::objectstore::Transaction& tx) { tx.SetRoot("content", text); });
    // Closed before the function returns, so the tool is never run while the test still holds the
    // database through `db`.
    db->Close();
}

// The text of the root "content" of a database file, or why it could not be read.
std::string DatabaseText(const fs::path& path)
{
    std::shared_ptr<Database> db;
    std::string error;
    // The reason is returned in place of the text, so a comparison with the expected text fails
    // and shows why.
    if (FAILED(Database::Open(path, zp::objectstore::OpenMode::ReadOnly, db, {}, &error)))
        return "cannot open: " + error;
    std::string text;
    zp::objectstore::RunTransaction(*db, ZP_TX_LABEL("read"), zp::objectstore::TransactionKind::ReadOnly,
                                    [&](zp::objectstore::Transaction& tx)
                                    { text = tx.RootText("content").value_or("(no root)"); });
    db->Close();
    return text;
}

unsigned ModeOf(const fs::path& path)
{
    struct stat st
    {
    };
    // The mask keeps the permission bits and drops the file type. A file that is missing gives 0,
    // which no test expects.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Files in the folder (names), for "nothing was left behind".
std::vector<std::string> FolderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting makes the result comparable with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

class DbBackupToolTest : public ::testing::Test
{
protected:
    fs::path Image() const { return m_dir / "images" / "SCBackupImage"; }
    // The images folder starts out empty, so whatever FolderNames finds there later was left by
    // the tool.
    void SetUp() override { fs::create_directories(m_dir / "images"); }
    zp::testing::ScratchDir m_dir;
};

TEST_F(DbBackupToolTest, TheImageReadsBackWithEveryDatabaseAndNameIntact)
{
    // The names carry a blank and both kinds of quotes to show that they pass unaltered through
    // the command line, the image and the listing. Their last parts all differ, as the extraction
    // below puts them into one folder.
    const std::vector<std::pair<fs::path, std::string>> databases = {
        {m_dir / "databases" / "ZPdatabase.db", "central"},
        {m_dir / "data bases" / "with blank.db", "blank"},
        {m_dir / "databases" / "quote\"d 'single'.db", "quotes"},
        {m_dir / "databases" / "private.db", "private"},
    };
    for (const auto& [path, text] : databases)
        MakeDatabase(path, text, path.filename() == "private.db" ? 0600 : 0664);
    const fs::path missing = m_dir / "never ran" / "ZPHobrin.db";

    // The missing file stands among the others; the image keeps the others' order.
    std::vector<std::string> args = {"-f", Image().string(), "--", databases[0].first.string(),
                                     missing.string()};
    // Starts at 1 because the first database is already in `args`, ahead of the missing file.
    for (std::size_t i = 1; i < databases.size(); ++i)
        args.push_back(databases[i].first.string());
    const ToolRun backup = RunTool(args, m_dir.path());
    ASSERT_EQ(0, backup.status) << backup.Text();
    EXPECT_TRUE(backup.Says("\"" + missing.string() + "\" does not exist: skipped")) << backup.Text();
    // A private database gives a private image; nothing else is left beside it.
    EXPECT_EQ(0600u, ModeOf(Image()));
    EXPECT_EQ(std::vector<std::string>{"SCBackupImage"}, FolderNames(Image().parent_path()));

    const ToolRun listed = RunTool({"-t", Image().string()}, m_dir.path());
    ASSERT_EQ(0, listed.status) << listed.Text();
    std::vector<std::string> expectedNames;
    for (const auto& [path, text] : databases)
        expectedNames.push_back(path.string());
    // Compares the whole output, so a skipped name, a changed order or an additional message would
    // fail it.
    EXPECT_EQ(expectedNames, listed.lines);

    const fs::path restored = m_dir / "restored";
    fs::create_directories(restored);
    const ToolRun extracted = RunTool({"-x", Image().string(), "-C", restored.string()}, m_dir.path());
    ASSERT_EQ(0, extracted.status) << extracted.Text();
    for (const auto& [path, text] : databases)
    {
        EXPECT_EQ(text, DatabaseText(restored / path.filename())) << path;
        // Extracted files take the image's mode, so the databases made with 0664 come back as 0600
        // too.
        EXPECT_EQ(0600u, ModeOf(restored / path.filename())) << path;
    }
}

TEST_F(DbBackupToolTest, AFailingBackupKeepsTheEarlierImage)
{
    const fs::path good = m_dir / "databases" / "good.db";
    MakeDatabase(good, "first");
    ASSERT_EQ(0, RunTool({"-f", Image().string(), good.string()}, m_dir.path()).status);
    const std::string earlier = FileBytes(Image());
    // Without this, two unreadable images would compare equal below as empty strings.
    ASSERT_FALSE(earlier.empty());

    // The content changes so that an image rewritten from this database would differ from the
    // earlier one.
    MakeDatabase(good, "second");
    const fs::path broken = m_dir / "databases" / "not a database.db";
    // The file exists, so it is not skipped as a missing one would be; copying it has to fail.
    WriteBytes(broken, std::string(8192, 'x'));
    const ToolRun run = RunTool({"-f", Image().string(), good.string(), broken.string()}, m_dir.path());
    EXPECT_EQ(1, run.status) << run.Text();
    EXPECT_TRUE(run.Says(broken.string())) << run.Text();
    EXPECT_EQ(earlier, FileBytes(Image()));
    EXPECT_EQ(std::vector<std::string>{"SCBackupImage"}, FolderNames(Image().parent_path()));
}

TEST_F(DbBackupToolTest, OnlyMissingFilesGiveAnEmptyImage)
{
    const ToolRun run = RunTool({"-f", Image().string(), (m_dir / "none.db").string()}, m_dir.path());
    EXPECT_EQ(0, run.status) << run.Text();
    const ToolRun listed = RunTool({"-t", Image().string()}, m_dir.path());
    EXPECT_EQ(0, listed.status) << listed.Text();
    // Standard error is merged into the lines, so this also shows that the tool printed no
    // complaint.
    EXPECT_TRUE(listed.lines.empty()) << listed.Text();
}

TEST_F(DbBackupToolTest, ADamagedImageIsRefusedAndNothingIsWritten)
{
    const fs::path db = m_dir / "databases" / "ZPAlarm.db";
    MakeDatabase(db, "alarms");
    ASSERT_EQ(0, RunTool({"-f", Image().string(), db.string()}, m_dir.path()).status);
    const std::string image = FileBytes(Image());
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    std::string flipped = image;
    // One flipped bit leaves the file's length as it was, so the length alone cannot give the
    // damage away.
    flipped[image.size() / 2] = static_cast<char>(flipped[image.size() / 2] ^ 0x01);
    // The end record is 'E' and a four-byte count, five bytes in all; cutting three leaves 'E' and
    // one byte of the count. The added "x" breaks the rule that nothing follows that record, and
    // the last case lacks the opening marker.
    const Case cases[] = {
        {"cut short", image.substr(0, image.size() - 3)},
        {"one byte changed", flipped},
        {"bytes added", image + "x"},
        {"no image", std::string("SQLite format 3")},
    };
    for (const Case& c : cases)
    {
        const fs::path damaged = m_dir / "damaged";
        WriteBytes(damaged, c.bytes);
        const fs::path out = m_dir / "out";
        // A fresh folder for each case, so that a file written in one is not blamed on the next.
        fs::remove_all(out);
        fs::create_directories(out);
        EXPECT_EQ(1, RunTool({"-t", damaged.string()}, m_dir.path()).status) << c.what;
        const ToolRun run = RunTool({"-x", damaged.string(), "-C", out.string()}, m_dir.path());
        EXPECT_EQ(1, run.status) << c.what << "\n" << run.Text();
        EXPECT_TRUE(FolderNames(out).empty()) << c.what;
    }
}

TEST_F(DbBackupToolTest, ExtractionNeverReplacesAFileOrGuessesAName)
{
    // Two databases in different folders with the same last part, hence the same file name on
    // extraction.
    const fs::path a = m_dir / "one" / "ZPEvent.db";
    const fs::path b = m_dir / "two" / "ZPEvent.db";
    MakeDatabase(a, "one");
    MakeDatabase(b, "two");
    ASSERT_EQ(0, RunTool({"-f", Image().string(), a.string(), b.string()}, m_dir.path()).status);
    const fs::path out = m_dir / "out";
    fs::create_directories(out);
    struct Case
    {
        const char* what;
        std::vector<std::string> names;
        const char* says;
    };
    // With no names given both entries are chosen, and the second finds "ZPEvent.db" already
    // taken. The other case has the right last part but the wrong folder: entries are matched by
    // their full name.
    const Case refused[] = {
        {"two entries, one file name", {}, "would both be written"},
        {"a name the image does not hold", {(m_dir / "ZPEvent.db").string()}, "holds no database"},
    };
    for (const Case& c : refused)
    {
        std::vector<std::string> args = {"-x", Image().string(), "-C", out.string(), "--"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        const ToolRun run = RunTool(args, m_dir.path());
        EXPECT_EQ(1, run.status) << c.what;
        EXPECT_TRUE(run.Says(c.says)) << c.what << "\n" << run.Text();
        EXPECT_TRUE(FolderNames(out).empty()) << c.what;
    }
    // One of them by its name, then again: the second time the file exists and stays as it is.
    ASSERT_EQ(0, RunTool({"-x", Image().string(), "-C", out.string(), b.string()}, m_dir.path()).status);
    EXPECT_EQ("two", DatabaseText(out / "ZPEvent.db"));
    // Asks for the other database, whose text is "one", so a replaced file would show in the
    // content.
    const ToolRun again = RunTool({"-x", Image().string(), "-C", out.string(), a.string()}, m_dir.path());
    EXPECT_EQ(1, again.status);
    EXPECT_TRUE(again.Says("exists already")) << again.Text();
    EXPECT_EQ("two", DatabaseText(out / "ZPEvent.db"));
    EXPECT_EQ(std::vector<std::string>{"ZPEvent.db"}, FolderNames(out));
}

TEST_F(DbBackupToolTest, AWrongCommandLineIsRefused)
{
    // In order: no arguments, no database, no image after -f, a name too many for -t, -x without
    // -C, and an unknown option. Each is turned down while the command line is being read, before
    // an image is opened or written.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"-f", Image().string()},
        {"-f"},
        {"-t", Image().string(), "extra"},
        {"-x", Image().string()},
        {"-q", Image().string()},
    };
    for (const auto& args : lines)
    {
        const ToolRun run = RunTool(args, m_dir.path());
        EXPECT_EQ(1, run.status) << ::testing::PrintToString(args);
        EXPECT_TRUE(run.Says("usage:")) << run.Text();
    }
    EXPECT_FALSE(fs::exists(Image()));
}
} // namespace
} // namespace zp::dbbackup::test
