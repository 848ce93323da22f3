// zp-reg as people and scripts run it: each command's output, its exit status and its messages.
#include "RegTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zp::reg::testing
{
namespace
{
using ZpRegToolTest = RegistryTest;

// Commands take the short root name, while the tool prints the full HKEY_LOCAL_MACHINE.
const std::string kServer = "HKLM\\Software\\Kestrow\\YD\\Server";
} // namespace

// set then query, for each type the tool takes.
TEST_F(ZpRegToolTest, SetAndQuery)
{
    // set holds the arguments that follow the key, with an optional leading --no-terminator; line
    // is the whole expected output of the query. A stored terminator shows there as \0, and -1 as
    // a dword prints as ffffffff.
    struct Case
    {
        const char* name;
        std::vector<std::string> set;
        const char* line;
    } cases[] = {
        {"sz keeps its terminator",
         {"database", "sz", "/srv/site/databases/ZPdatabase.db"},
         "\"database\"=sz:\"/srv/site/databases/ZPdatabase.db\\0\"\n"},
        {"sz without terminator",
         {"--no-terminator", "Bare", "sz", "a \"b\""},
         "\"Bare\"=sz:\"a \\\"b\\\"\"\n"},
        {"dword decimal", {"Logging", "dword", "1"}, "\"Logging\"=dword:00000001\n"},
        {"dword negative",
         {"Severity_Level_Action", "dword", "-1"},
         "\"Severity_Level_Action\"=dword:ffffffff\n"},
        {"dword hex", {"Mask", "dword", "0x10000"}, "\"Mask\"=dword:00010000\n"},
        {"qword", {"Big", "qword", "0x100000000"}, "\"Big\"=qword:0000000100000000\n"},
        {"binary", {"Blob", "binary", "01,ff,20"}, "\"Blob\"=hex:01,ff,20\n"},
        {"default value", {"@", "sz", "x"}, "@=sz:\"x\\0\"\n"},
    };
    // The cases share one key and are not cleaned up between rounds, so each needs its own value
    // name.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"set"};
        std::vector<std::string> rest = c.set;
        // The switch has to come before the key, giving set --no-terminator KEY Bare sz and the
        // text. Taking it out of rest also makes rest[0] the value name, which the query below
        // relies on.
        if (rest[0] == "--no-terminator")
        {
            args.push_back(rest[0]);
            rest.erase(rest.begin());
        }
        args.push_back(kServer);
        args.insert(args.end(), rest.begin(), rest.end());
        const ToolResult set = RunZpReg(args);
        ASSERT_EQ(0, set.status) << set.err;
        const ToolResult query = RunZpReg({"query", kServer, rest[0]});
        EXPECT_EQ(0, query.status) << query.err;
        EXPECT_EQ(c.line, query.out);
    }
    // The key is found whatever its case, and the output repeats the spelling asked for with the
    // root written in full. Only the direct subkey YD is listed, in its stored case; Server, one
    // level further down, is not.
    const ToolResult key = RunZpReg({"query", "hklm\\software\\kestrow"});
    EXPECT_EQ(0, key.status);
    EXPECT_EQ("[HKEY_LOCAL_MACHINE\\software\\kestrow]\n[HKEY_LOCAL_MACHINE\\software\\kestrow\\YD]\n",
              key.out);
}

// Failures: status 1 and a message that names what failed.
TEST_F(ZpRegToolTest, FailuresSayWhy)
{
    // message is only a part of the expected error text, searched for in stderr. 4294967296 is 2
    // to the power 32, one more than a dword can hold, and 0g fails on its second digit.
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"missing key", {"query", "HKLM\\Software\\Nope"}, "HKEY_LOCAL_MACHINE\\Software\\Nope: not found"},
        {"unknown root", {"query", "HKXX\\Software"}, "a key starts with HKLM, HKCU or HKCR"},
        {"dword out of range", {"set", kServer, "Logging", "dword", "4294967296"}, "not a 32-bit number"},
        {"bad binary", {"set", kServer, "Blob", "binary", "0g"}, "pairs of hexadecimal digits"},
        {"unknown type", {"set", kServer, "x", "float", "1"}, "unknown type"},
        {"no command", {}, "usage:"},
        {"unknown command", {"frobnicate"}, "unknown command"},
        {"delete a whole root", {"delete", "HKLM"}, "will not delete a whole root"},
        {"secret on the command line",
         {"secret", "set", "ClientPassword", "hunter2"},
         "never from the command line"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ToolResult r = RunZpReg(c.args);
        EXPECT_EQ(1, r.status);
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    }
    // Several cases name a valid HKLM key and fail only on the type or data, so arguments must be
    // checked before the hive file is created. A set that succeeded in this test would break the
    // check.
    EXPECT_FALSE(std::filesystem::exists(Hklm())) << "a failed command wrote the hive";
}

// export gives hive text that import takes back; delete removes a value or a tree; a bad import changes
// nothing.
TEST_F(ZpRegToolTest, ExportImportDelete)
{
    // Two keys, one inside the other, make the export, the tree delete and the import all go below
    // the first level.
    ASSERT_EQ(0, RunZpReg({"set", kServer, "database", "sz", "/srv/db"}).status);
    ASSERT_EQ(0, RunZpReg({"set", kServer + "\\Sub", "n", "dword", "7"}).status);
    const ToolResult exported = RunZpReg({"export", "HKLM\\Software\\Kestrow"});
    ASSERT_EQ(0, exported.status) << exported.err;
    EXPECT_NE(std::string::npos, exported.out.find("[HKEY_LOCAL_MACHINE\\Software\\Kestrow\\YD\\Server]\n"
                                                   "\"database\"=sz:\"/srv/db\\0\"\n"));

    // Removing one value comes first, while its key still exists; the tree delete after it clears
    // Sub too, so that what the later export shows can only have come from the import.
    ASSERT_EQ(0, RunZpReg({"delete", kServer, "database"}).status);
    EXPECT_EQ(1, RunZpReg({"query", kServer, "database"}).status);
    ASSERT_EQ(0, RunZpReg({"delete", "HKLM\\Software\\Kestrow"}).status);
    EXPECT_EQ(1, RunZpReg({"query", kServer}).status);

    // With no file named, import reads its text from standard input, here the second argument of
    // RunZpReg.
    const ToolResult imported = RunZpReg({"import"}, exported.out);
    ASSERT_EQ(0, imported.status) << imported.err;
    // Comparing the whole text also covers the value in Sub, which the search above does not look
    // at.
    EXPECT_EQ(exported.out, RunZpReg({"export", "HKLM\\Software\\Kestrow"}).out);

    // The import below is valid up to its fourth line, where zz is not a hexadecimal number. Its
    // first section is for HKCU and its second for HKLM, so both hives are checked: the one must
    // keep its bytes and the other must not come into being, which fails if sections are saved as
    // they are parsed.
    const std::string before = ReadFileBytes(Hklm());
    const ToolResult bad =
        RunZpReg({"import"},
                 "[HKEY_CURRENT_USER\\Software\\A]\n\"ok\"=dword:1\n[HKLM\\Software\\B]\n\"x\"=dword:zz\n");
    EXPECT_EQ(1, bad.status);
    EXPECT_NE(std::string::npos, bad.err.find("<stdin>:4:")) << bad.err;
    EXPECT_NE(std::string::npos, bad.err.find("nothing imported"));
    EXPECT_EQ(before, ReadFileBytes(Hklm()));
    EXPECT_FALSE(std::filesystem::exists(Hkcu()));
}

// secret set reads the value from stdin; secret list shows names only.
TEST_F(ZpRegToolTest, Secrets)
{
    // One value arrives with a line end and the next without; both are accepted.
    ASSERT_EQ(0, RunZpReg({"secret", "set", "ClientPassword"}, "pw-XYZZY\n").status);
    ASSERT_EQ(0, RunZpReg({"secret", "set", "ClientAccount"}, "zpclient").status);
    const ToolResult list = RunZpReg({"secret", "list"});
    EXPECT_EQ(0, list.status);
    // Names come in the order they were set, not sorted: ClientPassword stays ahead of
    // ClientAccount.
    EXPECT_EQ("ClientPassword\nClientAccount\n", list.out);
    EXPECT_EQ(std::string::npos, list.out.find("XYZZY"));
    // The closing quote right after the value shows that the newline from stdin was not stored.
    EXPECT_NE(std::string::npos, ReadFileBytes(Secrets()).find("\"pw-XYZZY\""));
}

// secret property writes one secret into a settings file only its owner may read, and nothing to the output;
// a value a property file would change, a missing secret and a bad property name are refused.
TEST_F(ZpRegToolTest, SecretAsPropertyFile)
{
    ASSERT_EQ(0, RunZpReg({"secret", "set", "AdminPassword"}, "pw-XYZZY\n").status);
    const auto file = m_dir / "admin.cfg";
    const ToolResult made = RunZpReg({"secret", "property", "AdminPassword", "Tool.Password", file.string()});
    ASSERT_EQ(0, made.status) << made.err;
    EXPECT_EQ("", made.out);
    EXPECT_EQ(std::string::npos, made.err.find("XYZZY"));
    EXPECT_EQ("Tool.Password=pw-XYZZY\n", ReadFileBytes(file));
    // The comparison is exact, so one extra permission bit for group or others fails it.
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(file).permissions());

    // The store takes this value; it is refused only when it is to become a property, because of
    // the # in it.
    ASSERT_EQ(0, RunZpReg({"secret", "set", "Odd"}, "a#b").status);
    struct Case
    {
        std::vector<std::string> args;
        const char* message;
    };
    // The file in each case is the one written above, so there is content to lose. An equals sign
    // in a property name would blur where the name ends and the value begins.
    const Case cases[] = {
        {{"secret", "property", "Missing", "Tool.Password", file.string()}, "Missing"},
        {{"secret", "property", "Odd", "Tool.Password", file.string()}, "cannot be written as a property"},
        {{"secret", "property", "AdminPassword", "Tool.Password=x", file.string()}, "not a property name"},
    };
    for (const auto& c : cases)
    {
        const ToolResult refused = RunZpReg(c.args);
        // Element 2 is the secret's name, which tells the cases apart in a failure.
        EXPECT_EQ(1, refused.status) << c.args[2];
        EXPECT_NE(std::string::npos, refused.err.find(c.message)) << refused.err;
        // This matters for the last case, whose secret exists and holds the marker text.
        EXPECT_EQ(std::string::npos, refused.err.find("XYZZY"));
        EXPECT_EQ("Tool.Password=pw-XYZZY\n", ReadFileBytes(file)) << "a refusal leaves the file alone";
    }
}
} // namespace zp::reg::testing
