// The client log: where the file is, that a start empties it and that lines are "<ticks>: <text>\n".
#include "Common/ClientLog.h"

#include "ScratchHives.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
class ClientLogTest : public ScratchHivesTest
{
protected:
    void SetClientDir(const std::string& folder)
    {
        HKEY client = CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrow\\YD\\Client");
        SetValue(client, "ZephrinClientDir", REG_SZ, folder);
        RegCloseKey(client);
    }
    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// The path is the folder value followed directly by the file name; empty without the key or the value.
TEST_F(ClientLogTest, PathIsPlainConcatenation)
{
    EXPECT_EQ("", GetClientLogPath());
    SetClientDir("");
    EXPECT_EQ("", GetClientLogPath());
    SetClientDir(m_dir.path().string() + "/");
    EXPECT_EQ((m_dir / "ClientLog.txt").string(), GetClientLogPath());
    SetClientDir((m_dir / "client").string());
    EXPECT_EQ((m_dir / "clientClientLog.txt").string(), GetClientLogPath());
}

// A start empties the file of the last run; each line then carries the tick count and the text.
TEST_F(ClientLogTest, ResetThenLinesOfThisRun)
{
    SetClientDir(m_dir.path().string() + "/");
    {
        std::ofstream old(m_dir / "ClientLog.txt");
        old << "123: line of the last run\n";
    }
    ResetClientLog();
    EXPECT_EQ("", ReadFile(m_dir / "ClientLog.txt"));

    WriteClientLog("SetProxyBlanket succeeded");
    WriteClientLog("CLoginDlg::CheckLogin AuthenticateLoginEx returned 0x0");
    EXPECT_TRUE(
        std::regex_match(ReadFile(m_dir / "ClientLog.txt"),
                         std::regex("-?[0-9]+: SetProxyBlanket succeeded\n"
                                    "-?[0-9]+: CLoginDlg::CheckLogin AuthenticateLoginEx returned 0x0\n")))
        << ReadFile(m_dir / "ClientLog.txt");
}

// Writing without a reset creates the file; a line goes where the registry points at that moment.
TEST_F(ClientLogTest, RegistryReadForEveryLine)
{
    std::filesystem::create_directory(m_dir / "second");
    SetClientDir(m_dir.path().string() + "/");
    WriteClientLog("first");
    SetClientDir((m_dir / "second").string() + "/");
    WriteClientLog("second");
    EXPECT_TRUE(std::regex_match(ReadFile(m_dir / "ClientLog.txt"), std::regex("-?[0-9]+: first\n")));
    EXPECT_TRUE(
        std::regex_match(ReadFile(m_dir / "second" / "ClientLog.txt"), std::regex("-?[0-9]+: second\n")));
}

// Not configured, or a folder that does not exist: nothing is written and nothing fails.
TEST_F(ClientLogTest, NothingWrittenWithoutFolder)
{
    ResetClientLog();
    WriteClientLog("nowhere");
    SetClientDir((m_dir / "missing").string() + "/");
    ResetClientLog();
    WriteClientLog("nowhere");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "ClientLog.txt"));
    EXPECT_FALSE(std::filesystem::exists("ClientLog.txt"));
}
} // namespace
