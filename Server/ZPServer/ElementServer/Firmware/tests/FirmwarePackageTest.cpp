// The release-notes reader and the package's twenty texts: the texts exactly as they stand, the cases in
// which the read fails (and what it keeps then), and tiny or odd files that must fail without a crash.
#include "Server/ZPServer/ElementServer/Firmware/FirmwarePackage.h"
#include "Server/ZPServer/ElementServer/Firmware/XmlTree.h"

#include "ReleaseNotesFixture.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{
using zp::server::CFirmwarePackage;
using zp::server::XmlTree;
using zp::server::XmlTreeException;
using P = CFirmwarePackage;

class FirmwarePackageTest : public ::testing::Test
{
protected:
    std::string write(const std::string& name, const std::string& text)
    {
        const auto path = m_dir / name;
        zp::testing::write_text_file(path, text);
        return path.string();
    }
    zp::testing::ScratchDir m_dir;
};

zp::testing::ReleaseNotes with_text(zp::testing::ReleaseNotes notes, const std::string& element,
                                    const std::string& text)
{
    for (auto& [name, value] : notes)
        if (name == element)
            value = text;
    return notes;
}

// Each accessor answers its own element's text: the twenty in reading order.
TEST_F(FirmwarePackageTest, ReadsTheTwentyTextsInTableOrder)
{
    const auto notes = zp::testing::package_release_notes("2.7");
    CFirmwarePackage package;
    ASSERT_TRUE(package.load(write("notes.xml", zp::testing::release_notes_text(notes))));
    const std::string got[] = {
        package.get_package_version(),     package.get_build_date(),
        package.get_release_notes(),       package.get_qnb2_version(),
        package.get_qnb4_version(),        package.get_qnb5_version(),
        package.get_kernel3517_filename(), package.get_kernel2700_filename(),
        package.get_kernel5500_filename(), package.get_app2_filename(),
        package.get_app4_filename(),       package.get_app5_filename(),
        package.get_zda_version(),         package.get_zda_filename(),
        package.get_jbn1_version(),        package.get_jbn1_filename(),
        package.get_jbn2_version(),        package.get_jbn2_filename(),
        package.get_jbn3_version(),        package.get_jbn3_filename(),
    };
    ASSERT_EQ(std::size(got), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ(notes[i].first, P::element_name(static_cast<P::Element>(i)));
        EXPECT_EQ(notes[i].second, got[i]) << notes[i].first;
    }
}

// The texts of the release-notes table: what a successful read gives for one element.
TEST_F(FirmwarePackageTest, TextsStandAsWritten)
{
    struct Case
    {
        const char* name;
        std::string file;
        P::Element element;
        std::string expected;
    };
    const auto notes = zp::testing::package_release_notes("2.7");
    const std::string full = zp::testing::release_notes_text(notes);
    // ReleaseNotes without its closing tag: its text is the rest of the file.
    std::string unclosed = full;
    unclosed.erase(unclosed.find("</ReleaseNotes>"), 15);
    const std::string rest = unclosed.substr(unclosed.find("<ReleaseNotes>") + 14);
    std::string twice = full;
    twice.insert(twice.find("  <PackageVersion>"), "  <BuildDate>first</BuildDate>\n");
    std::string crlf = full;
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.insert(at, "\r");
    crlf.replace(crlf.find("Package 2.7"), 11, "line one\r\nline two");

    const Case cases[] = {
        {"blanks kept", zp::testing::release_notes_text(with_text(notes, "PackageVersion", " 2.7 ")),
         P::PackageVersion, " 2.7 "},
        {"no closing tag", unclosed, P::ReleaseNotes, rest},
        {"same tag twice", twice, P::BuildDate, "first"},
        {"escaped ampersand", zp::testing::release_notes_text(with_text(notes, "ReleaseNotes", "A &amp; B")),
         P::ReleaseNotes, "A &amp; B"},
        {"carriage returns before line feeds dropped", crlf, P::ReleaseNotes, "line one\nline two"},
    };
    for (const Case& c : cases)
    {
        CFirmwarePackage package;
        ASSERT_TRUE(package.read(write("case.xml", c.file))) << c.name;
        EXPECT_EQ(c.expected, package.text(c.element)) << c.name;
    }
}

// Files the read refuses: false, and nothing crashes on the tiny ones whose document range falls before
// its start or below zero.
TEST_F(FirmwarePackageTest, ReadFailsOnBadFiles)
{
    const auto notes = zp::testing::package_release_notes("2.7");
    std::string attribute = zp::testing::release_notes_text(notes);
    attribute.replace(attribute.find("<Jbn2Version>"), 13, "<Jbn2Version kind=\"card\">");
    const std::pair<const char*, std::string> cases[] = {
        {"opening tag with an attribute", attribute},
        {"only a PackageVersion element, no root", "<PackageVersion>2.7</PackageVersion>\n"},
        {"empty", ""},
        {"one byte <", "<"},
        {"one byte >", ">"},
        {"two bytes ><", "><"},
        {"two bytes <>", "<>"},
        {"three bytes ><<", "><<"},
        {"three bytes <a>", "<a>"},
        {"three bytes >a<", ">a<"},
        {"no brackets", "PackageVersion 2.7\n"},
    };
    for (const auto& [name, text] : cases)
    {
        CFirmwarePackage package;
        EXPECT_FALSE(package.load(write("bad.xml", text))) << name;
    }
    CFirmwarePackage package;
    EXPECT_FALSE(package.load((m_dir / "missing.xml").string()));
    EXPECT_FALSE(package.load(m_dir.path().string())) << "a directory";
}

// Nineteen of the twenty: false, the texts read before the missing one kept, the later ones not read.
TEST_F(FirmwarePackageTest, MissingElementKeepsTextsReadBefore)
{
    auto notes = zp::testing::package_release_notes("2.7");
    notes.erase(notes.begin() + P::ZdaVersion);
    CFirmwarePackage package;
    EXPECT_FALSE(package.read(write("nineteen.xml", zp::testing::release_notes_text(notes))));
    EXPECT_EQ("2.7", package.get_package_version());
    EXPECT_EQ("QnbApp5Filename.bin", package.get_app5_filename());
    EXPECT_EQ("", package.get_zda_version());
    EXPECT_EQ("", package.get_zda_filename());
    EXPECT_EQ("", package.get_jbn3_filename());
}

// The reader's ranges: the document range of a file without a root no longer holds the first element;
// signed positions let the range of a tiny file end before it begins; the exception's text.
TEST_F(FirmwarePackageTest, XmlTreeRanges)
{
    const XmlTree noRoot = XmlTree::from_text("<PackageVersion>2.7</PackageVersion>");
    EXPECT_EQ(16, noRoot.document().begin);
    EXPECT_EQ(17, noRoot.document().end);
    XmlTree::Range found{7, 7};
    EXPECT_EQ(-1, noRoot.find(noRoot.document(), "PackageVersion", found));
    EXPECT_EQ(7, found.begin) << "found is unchanged when nothing is found";
    ASSERT_EQ(0, noRoot.find({0, 0 + 1}, "PackageVersion", found));
    EXPECT_EQ(16, found.begin);
    EXPECT_EQ(19, found.end);

    const XmlTree tiny = XmlTree::from_text("><");
    EXPECT_EQ(1, tiny.document().begin);
    EXPECT_EQ(-1, tiny.document().end);
    EXPECT_EQ(-1, tiny.find(tiny.document(), "a", found));

    const XmlTree zeroEnd = XmlTree::from_text(">a<");
    EXPECT_EQ(0, zeroEnd.document().end);
    std::string text;
    EXPECT_THROW(zeroEnd.get(zeroEnd.document(), "a", text), XmlTreeException);
    EXPECT_THROW(zeroEnd.text_of({1, 0}, text), XmlTreeException);
    EXPECT_THROW(XmlTree::from_text("<a>"), XmlTreeException) << "the last < at position 0";
    EXPECT_THROW(XmlTree::from_text("<a"), XmlTreeException) << "no >";
    EXPECT_THROW(XmlTree(m_dir.path().string() + "/missing.xml"), XmlTreeException);

    try
    {
        throw XmlTreeException();
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ("XmlTree Exception", e.what());
    }
}
} // namespace
