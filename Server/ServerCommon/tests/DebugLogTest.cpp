// The trace file: the "Logging" setting decides whether it exists, and a text is written whole or not at all.
#include "Server/ServerCommon/DebugLog.h"

#include "Registry/RegistryKey.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zp::server
{
namespace
{
// Points ZP_REG_HKLM at a hive file under m_dir. Googletest builds a new fixture object for each
// test, so a Logging value set by one test is not carried over through m_dir.
class ServerUtilitiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv("ZP_SITE");
        ::setenv("ZP_REG_HKLM", (m_dir / "HKLM.hive").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("ZP_REG_HKLM"); }

    // Call this before constructing the CDebugLog, as the tests do. A failed ASSERT leaves only
    // this helper, not the test that called it.
    void SetLogging(DWORD value)
    {
        zp::reg::CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server",
                                                KEY_ALL_ACCESS, key));
        ASSERT_EQ(ERROR_SUCCESS, key.WriteDword("Logging", value));
    }

    std::string LogPath() const { return (m_dir / "trace.csv").string(); }
    // A missing file reads as empty text too, so the tests for absence ask std::filesystem::exists
    // instead.
    std::string LogText() const
    {
        std::ifstream in(LogPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    zp::testing::ScratchDir m_dir;
};

TEST_F(ServerUtilitiesTest, DebugLogWithoutLoggingValueCreatesNoFile)
{
    CDebugLog log(LogPath());
    log.Write("line %d\n", 1);
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(ServerUtilitiesTest, DebugLogWithLoggingZeroCreatesNoFile)
{
    SetLogging(0);
    CDebugLog log(LogPath());
    log.Write("line %d\n", 1);
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(ServerUtilitiesTest, DebugLogReplacesEarlierContentAndWritesAsFormatted)
{
    SetLogging(1);
    {
        // The inner scope closes the stream, so the old line is in the file before the log opens
        // it.
        std::ofstream old(LogPath());
        old << "from an earlier run\n";
    }
    CDebugLog log(LogPath());
    ASSERT_TRUE(log.IsOpen());
    log.Write("%s,%d\n", "Alarm", 7);
    log.Write("%s", "no line end");
    // Written and flushed while the log is still open.
    EXPECT_EQ("Alarm,7\nno line end", LogText());
}

TEST_F(ServerUtilitiesTest, DebugLogDropsTextThatDoesNotFitAndEmptyText)
{
    SetLogging(1);
    CDebugLog log(LogPath());
    ASSERT_TRUE(log.IsOpen());
    // The two lengths sit on either side of the limit: kBufferSize - 1 characters are written,
    // kBufferSize are dropped whole, not cut.
    const std::string fits(CDebugLog::kBufferSize - 1, 'a');
    const std::string tooLong(CDebugLog::kBufferSize, 'b');
    log.Write("%s", fits.c_str());
    log.Write("%s", tooLong.c_str());
    log.Write("%s", "");
    log.Close();
    EXPECT_EQ(fits, LogText());
}

TEST_F(ServerUtilitiesTest, DebugLogWithoutPathOrWithUnopenableFileIsOff)
{
    SetLogging(1);
    // Logging is on here, so only the path can be the reason that the log is off.
    EXPECT_FALSE(CDebugLog("").IsOpen());
    CDebugLog log((m_dir / "no-such-folder" / "trace.csv").string());
    EXPECT_FALSE(log.IsOpen());
    // Writing to a log that is off must simply return; there is no result to compare.
    log.Write("ignored\n");
}
} // namespace
} // namespace zp::server
