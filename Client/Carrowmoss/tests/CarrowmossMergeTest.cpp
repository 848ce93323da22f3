// The report document without windows: the data file's lines, the template merge byte for byte, and the
// files a report leaves (none).
#include "Client/Carrowmoss/ReportDataFile.h"
#include "Client/Carrowmoss/ReportDoc.h"
#include "Common/MessageBoxService.h"
#include "ScratchHives.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using carrowmoss::CReportDoc;

// Stands in for the message boxes: it keeps each text in order and answers IDOK at once, so a test
// can check what the user would have been shown.
class CShownMessages : public IMessageBoxService
{
public:
    int MessageBox(const std::string& text, UINT, UINT) override
    {
        texts.push_back(text);
        return IDOK;
    }
    std::vector<std::string> texts;
};

// Binary mode keeps "\r\n" as it stands in the file. A file that cannot be opened reads as empty.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Gives each test its own temporary folder, template folder and registry values, so that the files
// a report leaves can be counted and no real settings are touched.
class CarrowmossMergeTest : public ScratchHivesTest
{
protected:
    void SetUp() override
    {
        // Comes first, because the steps below build on the base fixture's folder and registry
        // hives.
        ScratchHivesTest::SetUp();
        fs::create_directories(m_dir / "tmp");
        fs::create_directories(m_dir / "templates");
        // Sends the temporary files of the report into a folder of the test's own, which
        // TempFileCount looks into.
        qputenv("TMPDIR", (m_dir / "tmp").c_str());
        HKEY key = CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\kestrow\\YD\\Client");
        // The added '\0' becomes part of the string's size, so the REG_SZ data is stored with its
        // terminator.
        SetValue(key, "TemplateDir", REG_SZ, (m_dir / "templates").string() + std::string(1, '\0'));
        SetValue(key, "ZephrinClientDir", REG_SZ, (m_dir.path().string() + "/") + std::string(1, '\0'));
        RegCloseKey(key);
        SetMessageBoxService(&m_messages);
    }
    void TearDown() override
    {
        // The service points at m_messages, a member of this fixture, so it is taken back before
        // the fixture goes.
        SetMessageBoxService(nullptr);
        qunsetenv("TMPDIR");
        ScratchHivesTest::TearDown();
    }

    // The merge of the calls into the template: the output's bytes.
    std::string Merge(const std::string& templateText, const std::function<void(CReportDoc&)>& calls)
    {
        // The 7 in the file name matches PublishReport(7) below: the template is found by its
        // number.
        WriteAll(m_dir / "templates" / "template7.rtf", templateText);
        CReportDoc document;
        std::string output;
        // The second hook receives the path of the merged file. It must be read inside the hook,
        // since the file is deleted with the local document when Merge returns.
        document.SetHooks({nullptr,
                           [&](const std::string& path, const std::vector<std::string>& images, bool)
                           {
                               output = ReadAll(path);
                               m_images = images;
                           },
                           nullptr});
        EXPECT_TRUE(document.InitReport());
        calls(document);
        EXPECT_TRUE(document.EndData());
        EXPECT_TRUE(document.PublishReport(7));
        return output;
    }

    // Counts directory entries of every kind, so a symbolic link counts too.
    size_t TempFileCount() const
    {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(m_dir / "tmp"), fs::directory_iterator()));
    }

    CShownMessages m_messages;
    // Replaced by each Merge that publishes; holds the image paths handed to the hook.
    std::vector<std::string> m_images;
};

TEST_F(CarrowmossMergeTest, DataFileLinesAsEachMethodWritesThem)
{
    struct Case
    {
        const char* what;
        std::function<bool(CReportDoc&)> call;
        std::string line;
    };
    // The lines pin the data format. AddCell puts a blank before its text and AddFormattedCell
    // does not, a lone "\n" in a text becomes "\r\n", and each call ends its line with "\r\n".
    // Calls without an answer of their own return true here to fit the table.
    const std::vector<Case> cases = {
        {"AddCell", [](CReportDoc& d) { return d.AddCell("a"); }, "<cell> a<*/cell>\r\n"},
        {"AddFormattedCell", [](CReportDoc& d) { return d.AddFormattedCell("a"); }, "<cell>a<*/cell>\r\n"},
        {"AddHeader empty", [](CReportDoc& d) { return d.AddHeader(""); }, "<header><*/header>\r\n"},
        {"AddFooter", [](CReportDoc& d) { return d.AddFooter("f"); }, "<footer>f<*/footer>\r\n"},
        {"text with a line break", [](CReportDoc& d) { return d.AddTextBlock("one\ntwo"); },
         "<rawtext>one\r\ntwo<*/rawtext>\r\n"},
        {"AddImage", [](CReportDoc& d) { return d.AddImage("/x/p.png"); }, "<image>/x/p.png<*/image>\r\n"},
        {"StartTable", [](CReportDoc& d) { return d.StartTable(); }, "<table>\r\n"},
        {"StartRow", [](CReportDoc& d) { return d.StartRow(); }, "<row>\r\n"},
        {"EndRow", [](CReportDoc& d) { return d.EndRow(); }, "<*/row>\r\n"},
        {"EndTable", [](CReportDoc& d) { return d.EndTable(); }, "<*/table>\r\n"},
        {"StartRepeat",
         [](CReportDoc& d)
         {
             d.StartRepeat();
             return true;
         },
         "<repeat>\r\n"},
        {"EndRepeat",
         [](CReportDoc& d)
         {
             d.EndRepeat();
             return true;
         },
         "<*/repeat>\r\n"},
        {"backslashes and braces byte for byte", [](CReportDoc& d) { return d.AddCell("{\\b x} 50%"); },
         "<cell> {\\b x} 50%<*/cell>\r\n"},
    };
    for (const Case& c : cases)
    {
        // A new document for each case, so its data file holds just the one line under test.
        CReportDoc document;
        ASSERT_TRUE(document.InitReport()) << c.what;
        EXPECT_TRUE(c.call(document)) << c.what;
        EXPECT_TRUE(document.EndData()) << c.what;
        // Read while the document still lives, because its destructor deletes the file.
        EXPECT_EQ(c.line, ReadAll(document.DataFilePath())) << c.what;
    }
}

TEST_F(CarrowmossMergeTest, DataFileIsNewPrivateFileOfTheTemporaryFolder)
{
    CReportDoc document;
    ASSERT_TRUE(document.InitReport());
    const fs::path path = document.DataFilePath();
    EXPECT_EQ(m_dir / "tmp", path.parent_path());
    // With position 0, rfind tests just the start of the name, so 0 means that it begins with
    // "dat".
    EXPECT_EQ(0, path.filename().string().rfind("dat", 0)) << path;
    // The whole permission set is compared: reading and writing for the owner and nothing for
    // group or others.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(path).permissions() & fs::perms::all);
}

TEST_F(CarrowmossMergeTest, MergeOutputByteForByte)
{
    struct Case
    {
        const char* what;
        std::string templateText;
        std::function<void(CReportDoc&)> calls;
        std::string output;
    };
    // A table of two columns. P1, S1, P2 and S2 mark the text around each column placeholder, and
    // T1 and T2 the text on both sides of ***endtable***, so the expected outputs show which
    // pieces are repeated and which are kept once.
    const std::string table = "\\trowd\\cellx1\\cellx2\\pard\\intbl P1 ***column***S1\\cell\\pard\\intbl P2 "
                              "***column***S2\\cell\\intbl\\row\\pard T1***endtable***T2";
    const std::vector<Case> cases = {
        {"no placeholders: the same bytes without line ends", "{\\rtf1\r\n\\b bold\r\n\\par}\n",
         [](CReportDoc&) {}, "{\\rtf1\\b bold\\par}"},
        {"record placeholder: the blank before it and one put back", "{\\b ***name***}",
         [](CReportDoc& d) { d.AddFormattedCell("Net 1"); }, "{\\b Net 1}"},
        {"an AddCell text keeps its own blank", "{\\b ***name***}", [](CReportDoc& d) { d.AddCell("Net 1"); },
         "{\\b  Net 1}"},
        {"column outside a table and an unknown word stay", "a ***column*** b ***foo*** c",
         [](CReportDoc&) {}, "a ***column*** b ***foo*** c"},
        {"two columns, two rows", "X ***table***" + table,
         [](CReportDoc& d)
         {
             // The row definition up to \cellx2 appears once, and the part from the first \pard to
             // \row appears once for each data row. T1 and T2 follow the last row.
             d.StartTable();
             d.StartRow();
             d.AddCell("a");
             d.AddCell("b");
             d.EndRow();
             d.StartRow();
             d.AddCell("c");
             d.AddCell("d");
             d.EndRow();
             d.EndTable();
         },
         "X \\trowd\\cellx1\\cellx2"
         "\\pard\\intbl P1 aS1\\cell\\pard\\intbl P2 bS2\\cell\\intbl\\row"
         "\\pard\\intbl P1 cS1\\cell\\pard\\intbl P2 dS2\\cell\\intbl\\row"
         "\\pard T1T2"},
        {"a short row then a full row: the full row unshifted", "***table***" + table,
         [](CReportDoc& d)
         {
             // The first row ends after one cell, so its second column stays empty ("P2 S2"), and
             // "c" must start the next row in column one instead of filling that gap.
             d.StartTable();
             d.AddCell("a");
             d.EndRow();
             d.AddCell("c");
             d.AddCell("d");
             d.EndRow();
             d.EndTable();
         },
         "\\trowd\\cellx1\\cellx2"
         "\\pard\\intbl P1 aS1\\cell\\pard\\intbl P2 S2\\cell\\intbl\\row"
         "\\pard\\intbl P1 cS1\\cell\\pard\\intbl P2 dS2\\cell\\intbl\\row"
         "\\pard T1T2"},
        {"a record over two data lines", "{ ***rawtext***}",
         [](CReportDoc& d) { d.AddTextBlock("one\ntwo"); }, "{ one\\par two}"},
        {"a repeated block with three passes", "A ***repeat***[ ***name***]***endrepeat*** Z",
         [](CReportDoc& d)
         {
             // Each pass gives "[ " and its record, so the output is "A", "[ 1", "[ 2", "[ 3" and
             // " Z". The blank before ***repeat*** is dropped, and the "]" after the block's last
             // placeholder does not appear.
             d.StartRepeat();
             d.AddFormattedCell("1");
             d.AddFormattedCell("2");
             d.AddFormattedCell("3");
             d.EndRepeat();
         },
         "A[ 1[ 2[ 3 Z"},
        {"a cell text holding a tag string survives whole", "{ ***name***}",
         [](CReportDoc& d) { d.AddFormattedCell("x<*/cell>y <row> %41"); }, "{ x<*/cell>y <row> %41}"},
        {"non-ASCII characters as \\uN?", "{ ***name***}",
         [](CReportDoc& d) { d.AddFormattedCell("dB\xC2\xB5V \xE2\x82\xAC \xF0\x9F\x98\x80"); },
         "{ dB\\u181?V \\u8364? \\u-10179?\\u-8704?}"},
        {"data ending inside a record", "{ ***name***| ***name***}",
         [](CReportDoc& d) { d.AddFormattedCell("a"); }, "{ a| }"},
        {"data ending inside a table", "***table***" + table,
         [](CReportDoc& d)
         {
             // No EndRow or EndTable follows: the output stops after the first column's \cell and
             // goes on with the text behind the row.
             d.StartTable();
             d.AddCell("a");
         },
         "\\trowd\\cellx1\\cellx2\\pard\\intbl P1 aS1\\cell\\pard T1T2"},
        {"data ending inside a repeat", "***repeat***[ ***name***]***endrepeat***Z",
         [](CReportDoc& d)
         {
             // Without EndRepeat a second pass is begun: its "[" and blank are written, the data
             // runs out, and the merge goes on with "Z".
             d.StartRepeat();
             d.AddFormattedCell("1");
         },
         "[ 1[ Z"},
        {"a table without endtable takes the rest",
         "X ***table***\\trowd\\cellx1\\pard\\intbl ***column***\\cell"
         "\\intbl\\row\\pard T ***name*** rest",
         [](CReportDoc& d)
         {
             // With no ***endtable*** the text behind the row belongs to the table, so the later
             // ***name*** is copied as it stands.
             d.AddCell("a");
             d.EndRow();
         },
         "X \\trowd\\cellx1\\pard\\intbl a\\cell\\intbl\\row\\pard T ***name*** rest"},
        {"a block without records", "***repeat***[x]***endrepeat***Z", [](CReportDoc& d) { d.AddCell("a"); },
         "Z"},
        {"an empty template", "", [](CReportDoc& d) { d.AddCell("a"); }, ""},
        {"a repeat end outside repeat mode, then a table",
         "[***repeat*** ***name***]***endrepeat***"
         "***table***" +
             table,
         [](CReportDoc& d)
         {
             // The block is written once, as " 1", with the "[" directly before ***repeat***
             // dropped. The table behind it must still find its own cells after the stray repeat
             // end.
             d.AddFormattedCell("1");
             d.EndRepeat();
             d.StartTable();
             d.AddCell("a");
             d.AddCell("b");
             d.EndRow();
             d.EndTable();
         },
         " 1\\trowd\\cellx1\\cellx2\\pard\\intbl P1 aS1\\cell\\pard\\intbl P2 bS2\\cell\\intbl\\row\\pard "
         "T1T2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.output, Merge(c.templateText, c.calls)) << c.what;
}

// Uses more columns than the other table cases and checks that each cell lands in its own column,
// with two-digit numbers among them. No StartTable is called: EndRow alone is enough to finish the
// row.
TEST_F(CarrowmossMergeTest, TwelveColumnsAllFilled)
{
    std::string pattern = "***table***\\trowd";
    for (int k = 0; k < 12; ++k)
        pattern += "\\pard\\intbl ***column***\\cell";
    pattern += "\\intbl\\row\\pard ***endtable***";
    const std::string output = Merge(pattern,
                                     [](CReportDoc& d)
                                     {
                                         for (int k = 0; k < 12; ++k)
                                             d.AddCell("c" + std::to_string(k));
                                         d.EndRow();
                                     });
    // Each column shows one blank before its text, as in "\intbl c0\cell". The blank at the very
    // end is the one before ***endtable***, which is kept.
    std::string expected = "\\trowd";
    for (int k = 0; k < 12; ++k)
        expected += "\\pard\\intbl c" + std::to_string(k) + "\\cell";
    EXPECT_EQ(expected + "\\intbl\\row\\pard ", output);
}

TEST_F(CarrowmossMergeTest, ImagesInDataOrder)
{
    const std::string output = Merge("A ***image*** B ***image*** C",
                                     [](CReportDoc& d)
                                     {
                                         d.AddImage("/x/first.png");
                                         d.AddImage("/x/second.png");
                                     });
    // The merge leaves the image placeholders in the text and passes the paths on separately.
    // CReportView::InsertImage later pairs them by order, so that order is what counts here.
    EXPECT_EQ("A ***image*** B ***image*** C", output);
    EXPECT_EQ((std::vector<std::string>{"/x/first.png", "/x/second.png"}), m_images);
}

TEST_F(CarrowmossMergeTest, MissingTemplateFailsAndClosesTheProgram)
{
    CReportDoc document;
    bool closed = false;
    // The third hook is the one that closes the program; the other two stay unset because nothing
    // is merged.
    document.SetHooks({nullptr, nullptr, [&] { closed = true; }});
    ASSERT_TRUE(document.InitReport());
    EXPECT_TRUE(document.EndData());
    // No template99.rtf was written, so publishing answers false, shows the missing file's text
    // once and calls the closing hook.
    EXPECT_FALSE(document.PublishReport(99));
    EXPECT_TRUE(closed);
    EXPECT_EQ(std::vector<std::string>{"File not found."}, m_messages.texts);
}

// Without InitReport there is no data file to write to. The calls answer false and leave a log
// line, but neither a message box nor a temporary file.
TEST_F(CarrowmossMergeTest, RecordBeforeInitReportAnswersFalseWithALogLine)
{
    CReportDoc document;
    EXPECT_FALSE(document.AddCell("a"));
    EXPECT_FALSE(document.StartTable());
    EXPECT_FALSE(document.EndData());
    EXPECT_TRUE(m_messages.texts.empty());
    EXPECT_EQ(0u, TempFileCount());
    // The log lies in m_dir, the folder that SetUp stored as ZephrinClientDir.
    EXPECT_NE(std::string::npos, ReadAll(m_dir / "ClientLog.txt").find("AddCell without a data file"));
}

// Of the images, the document deletes just the regular file inside the temporary folder. An image
// elsewhere stays, and so do a symbolic link in the temporary folder and its target.
TEST_F(CarrowmossMergeTest, EveryFileOfTheDocumentGoesAtItsEnd)
{
    const fs::path inTemp = m_dir / "tmp" / "imgA1b2c3";
    const fs::path elsewhere = m_dir / "elsewhere.png";
    const fs::path link = m_dir / "tmp" / "imgLink";
    const fs::path linkTarget = m_dir / "target.png";
    WriteAll(inTemp, "x");
    WriteAll(elsewhere, "x");
    WriteAll(linkTarget, "x");
    fs::create_symlink(linkTarget, link);
    {
        // The document lives inside Merge, so its clean-up has already run when the checks below
        // start.
        Merge("***image***|***image***|***image***",
              [&](CReportDoc& d)
              {
                  d.AddImage(inTemp.string());
                  d.AddImage(elsewhere.string());
                  d.AddImage(link.string());
              });
    }
    EXPECT_FALSE(fs::exists(inTemp));
    EXPECT_TRUE(fs::exists(elsewhere));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(linkTarget));
    // Removes the link itself, not its target, so that the count below covers just what the
    // document left behind.
    fs::remove(link);
    EXPECT_EQ(0u, TempFileCount()) << "data and output files are gone";
}

TEST_F(CarrowmossMergeTest, NeverPublishedAndSecondInitReportLeaveNothing)
{
    {
        CReportDoc document;
        ASSERT_TRUE(document.InitReport());
        EXPECT_TRUE(document.AddCell("a"));
        ASSERT_TRUE(document.InitReport());
        EXPECT_TRUE(document.AddCell("b"));
        // The second InitReport starts a new data file, and the first stays until the document
        // ends: two files now, none after the block.
        EXPECT_EQ(2u, TempFileCount());
    }
    EXPECT_EQ(0u, TempFileCount());
    EXPECT_TRUE(m_messages.texts.empty());
}

// The document must go on with its remaining files after a failed deletion, and report that
// failure a single time.
TEST_F(CarrowmossMergeTest, AFileThatCannotBeDeletedIsShownOnceAndTheOthersStillGo)
{
    fs::path first;
    fs::path second;
    {
        CReportDoc document;
        ASSERT_TRUE(document.InitReport());
        first = document.DataFilePath();
        ASSERT_TRUE(document.InitReport());
        second = document.DataFilePath();
        // A folder in the first file's place cannot be unlinked.
        fs::remove(first);
        // The inner folder keeps the first path from being empty, so removing it as an empty
        // folder would fail as well.
        fs::create_directories(first / "x");
    }
    // Checked after the block, because the deletions happen in the document's destructor. The text
    // is the one FileErrorCauseText gives for EISDIR or EPERM.
    EXPECT_EQ(std::vector<std::string>{"The file could not be accessed."}, m_messages.texts);
    EXPECT_FALSE(fs::exists(second));
    // The folder put in the first file's place is still there, so the test removes it itself.
    fs::remove_all(first);
}
} // namespace
