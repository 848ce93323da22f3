// The hive text: what programs write reads back the same, and what people write by hand is understood.
// A find of fuzz/FuzzHiveText.cpp becomes a case here (the smallest text that shows it, in a table of cases)
// and its input a file of fuzz/corpus/hive-text, which CTest replays.
#include "Registry/HiveText.h"
#include "Registry/HiveKey.h"
#include "Registry/Registry.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zp::reg
{
namespace
{
std::vector<BYTE> Bytes(std::string_view s)
{
    return std::vector<BYTE>(s.begin(), s.end());
}

CHiveKey ParseOrFail(std::string_view text)
{
    CHiveKey root;
    CHiveTextError error;
    EXPECT_TRUE(CHiveText::Parse(text, root, error)) << "line " << error.line << ": " << error.message;
    return root;
}
} // namespace

// Format then Parse gives the same tree, for names and data the format must escape.
TEST(HiveTextTest, FormatParseRoundTrip)
{
    CHiveKey root;
    root.SetValue("root value", REG_DWORD, {1, 2, 3, 4});
    CHiveKey& a = root.FindOrAddSubKey("Software");
    CHiveKey& b = a.FindOrAddSubKey("Key with ] and \"quotes\" and ; semicolon");
    b.SetValue("", REG_SZ, Bytes("default"));
    b.SetValue("name \"quoted\" \\ back", REG_SZ, Bytes(std::string_view("x\0", 2)));
    b.SetValue("ctl", REG_SZ, {0x01, 0x7F, '\n', 0xE2, 0x82, 0xAC, 0xE2, 0x82}); // ends in a torn euro sign
    b.SetValue("multi", REG_MULTI_SZ, Bytes(std::string_view("a\0b\0\0", 5)));
    a.FindOrAddSubKey("Empty leaf");
    a.FindOrAddSubKey("Parent only")
        .FindOrAddSubKey("Child")
        .SetValue("q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0x80});
    a.FindOrAddSubKey("Ünïcödé").SetValue("Größe", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1});

    const std::string text = CHiveText::Format(root, "", true);
    const CHiveKey back = ParseOrFail(text);
    EXPECT_EQ(text, CHiveText::Format(back, "", true));
    const CHiveKey* b2 = back.FindSubKey("software")->FindSubKey("KEY WITH ] AND \"QUOTES\" AND ; SEMICOLON");
    ASSERT_NE(nullptr, b2);
    EXPECT_EQ(Bytes(std::string_view("x\0", 2)), b2->FindValue("name \"quoted\" \\ back")->data);
    EXPECT_EQ((std::vector<BYTE>{0x01, 0x7F, '\n', 0xE2, 0x82, 0xAC, 0xE2, 0x82}),
              b2->FindValue("ctl")->data);
    EXPECT_EQ(REG_DWORD_BIG_ENDIAN,
              back.FindSubKey("Software")->FindSubKey("ünïcödé")->FindValue("GRÖßE")->type);
    EXPECT_NE(nullptr, back.FindSubKey("Software")->FindSubKey("Empty leaf"));
    EXPECT_EQ(std::string::npos, text.find("[Software]\n")) << "a key with only subkeys needs no section";
}

// How a string shows its terminator, and which values take the short dword and qword forms.
TEST(HiveTextTest, ValueLines)
{
    struct Case
    {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
        const char* line;
    } cases[] = {
        {"stored with terminator", REG_SZ, Bytes(std::string_view("C:\\x\0", 5)), "@=sz:\"C:\\\\x\\0\""},
        {"stored without", REG_SZ, Bytes("abc"), "@=sz:\"abc\""},
        {"empty", REG_SZ, {}, "@=sz:\"\""},
        {"dword", REG_DWORD, {0x2A, 0, 0, 0}, "@=dword:0000002a"},
        {"dword of two bytes", REG_DWORD, {0x2A, 0}, "@=hex(4):2a,00"},
        {"qword", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, "@=qword:0000000000000001"},
        {"binary", REG_BINARY, {0, 0xFF}, "@=hex:00,ff"},
        {"expand_sz", REG_EXPAND_SZ, Bytes("%A%"), "@=expand_sz:\"%A%\""},
    };
    for (const auto& c : cases)
    {
        CHiveKey key;
        key.SetValue("", c.type, c.data);
        EXPECT_EQ(std::string("[K]\n") + c.line + "\n", CHiveText::Format(key, "K", false)) << c.name;
    }
}

// Text a person wrote: comments, blank lines, CRLF, a byte-order mark, short numbers, spaces around '=',
// a section given twice.
TEST(HiveTextTest, ReadsHandWrittenText)
{
    const CHiveKey root = ParseOrFail("\xEF\xBB\xBF; my settings\r\n"
                                      "\r\n"
                                      "# another comment\n"
                                      "  [Software\\Kestrow]  \r\n"
                                      "\"Logging\" = dword:1\n"
                                      "\"Path\"=sz:\"/srv/site\\0\"\t\n"
                                      "[Software\\Other]\n"
                                      "[Software\\Kestrow]\n"
                                      "\"Blob\"=hex: 01 , 02 ,03\n"
                                      "\"Nothing\"=hex:\n");
    const CHiveKey* k = root.FindSubKey("Software")->FindSubKey("Kestrow");
    ASSERT_NE(nullptr, k);
    EXPECT_EQ((std::vector<BYTE>{1, 0, 0, 0}), k->FindValue("Logging")->data);
    EXPECT_EQ(Bytes(std::string_view("/srv/site\0", 10)), k->FindValue("Path")->data);
    EXPECT_EQ((std::vector<BYTE>{1, 2, 3}), k->FindValue("Blob")->data);
    EXPECT_TRUE(k->FindValue("Nothing")->data.empty());
    ASSERT_EQ(2u, root.FindSubKey("Software")->SubKeys().size());
    EXPECT_EQ("Other", root.FindSubKey("Software")->SubKeys()[1]->Name());
}
} // namespace zp::reg

namespace zp::reg
{
// Keys with many entries are searched through an index: lookups by any spelling, after adds and deletes,
// agree with the stored order.
TEST(HiveKeyTest, ManyEntriesFoundByAnySpelling)
{
    CHiveKey key;
    for (int i = 0; i < 40; ++i)
    {
        key.FindOrAddSubKey("{CLSID-" + std::to_string(i) + "-Äb}");
        key.SetValue("Column" + std::to_string(i), REG_DWORD, {BYTE(i), 0, 0, 0});
    }
    for (int i = 0; i < 40; ++i)
    {
        ASSERT_NE(nullptr, key.FindSubKey("{clsid-" + std::to_string(i) + "-äB}")) << i;
        ASSERT_EQ(BYTE(i), key.FindValue("COLUMN" + std::to_string(i))->data[0]) << i;
    }
    EXPECT_TRUE(key.DeleteValue("column3"));
    EXPECT_TRUE(key.DeleteSubKey("{CLSID-3-ÄB}"));
    EXPECT_EQ(nullptr, key.FindValue("Column3"));
    EXPECT_EQ(nullptr, key.FindSubKey("{CLSID-3-Äb}"));
    EXPECT_EQ(BYTE(39), key.FindValue("column39")->data[0]);
    key.SetValue("COLUMN3", REG_DWORD, {99, 0, 0, 0});
    key.SetValue("column39", REG_DWORD, {77, 0, 0, 0});
    EXPECT_EQ("COLUMN3", key.Values().back().name);
    EXPECT_EQ(BYTE(99), key.FindValue("Column3")->data[0]);
    EXPECT_EQ(BYTE(77), key.FindValue("Column39")->data[0]);
    EXPECT_EQ(39u, key.SubKeys().size());
    EXPECT_EQ("{CLSID-4-Äb}", key.SubKeys()[3]->Name());

    const CHiveKey copy = key;
    EXPECT_EQ(BYTE(77), copy.FindValue("COLUMN39")->data[0]);
}
} // namespace zp::reg

namespace zp::reg
{
// Damaged text (bytes changed, cut, doubled) never crashes the parser; whatever it accepts writes back
// and reads again to the same tree.
TEST(HiveTextTest, DamagedTextIsRejectedOrStable)
{
    const std::string good = "[Software\\Kestrow\\YD\\Server]\n"
                             "\"database\"=sz:\"/srv/db\\0\"\n\"Logging\"=dword:00000001\n"
                             "\"Blob\"=hex:01,ff\n\"T\"=hex(7):61,00,00\n@=qword:0000000000000002\n"
                             "[Software\\Kestrow\\YD\\Client\\ServerInfo]\n";
    const char replacements[] = {'\0', '"', '\\', '[', ']', '\n', '=', ':', ',', 'x', '\xC3', '\xFF'};
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    for (int round = 0; round < 3000; ++round)
    {
        std::string text = good;
        for (int k = 0, n = 1 + static_cast<int>(next() % 3); k < n; ++k)
        {
            const std::size_t at = next() % text.size();
            switch (next() % 3)
            {
            case 0:
                text[at] = replacements[next() % sizeof replacements];
                break;
            case 1:
                text.resize(at);
                break;
            default:
                text.insert(at, text.substr(at, next() % 16));
                break;
            }
            if (text.empty())
                text = "[";
        }
        CHiveKey root;
        CHiveTextError error;
        if (!CHiveText::Parse(text, root, error))
        {
            EXPECT_GT(error.line, 0) << text;
            continue;
        }
        const std::string formatted = CHiveText::Format(root, "", false);
        CHiveKey again;
        ASSERT_TRUE(CHiveText::Parse(formatted, again, error)) << error.message << "\n" << formatted;
        EXPECT_EQ(formatted, CHiveText::Format(again, "", false));
    }
}
} // namespace zp::reg
