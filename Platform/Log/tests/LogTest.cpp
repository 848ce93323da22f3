// The log's destinations, threshold and line form (one line per call, whatever the text holds), and the
// assert that names its place before it aborts.
#include "Log/Log.h"

#include "Log/Assert.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using zp::log::Level;

// Copies the whole stream buffer, so newlines stay as written; a file that cannot be opened gives
// an empty string.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LogTest : public ::testing::Test
{
protected:
    // Destination and threshold belong to the whole process, so they are put back after each test,
    // also when an ASSERT ended it early.
    void TearDown() override
    {
        zp::log::ToStderr();
        zp::log::SetThreshold(Level::Info);
    }
};

TEST_F(LogTest, FileLinesCarryTimeProgramLevelAreaAndText)
{
    // The process id keeps test runs at the same time out of each other's file.
    const auto path =
        std::filesystem::path(::testing::TempDir()) / ("log-" + std::to_string(getpid()) + ".txt");
    // ToFile appends, so lines left by an earlier run under the same id would otherwise satisfy
    // the checks.
    std::filesystem::remove(path);
    ASSERT_TRUE(zp::log::ToFile(path.string()));
    zp::log::Write(Level::Warning, "data socket", "refused a frame of %d bytes from %s", 70000,
                   "127.0.0.2:4000");
    zp::log::WriteErrno(Level::Error, "data socket", ECONNREFUSED, "connect to %s", "127.0.0.2:4001");
    zp::log::ToStderr();

    const std::string text = ReadAll(path);
    // The time in front of the process id varies, so the match starts at the bracket; the closing
    // newline shows that the text ends there.
    EXPECT_NE(text.find("[" + std::to_string(getpid()) +
                        "] warning data socket: refused a frame of 70000 bytes "
                        "from 127.0.0.2:4000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("error data socket: connect to 127.0.0.2:4001: Connection refused\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.substr(0, 2), "20") << "a line opens with its date: " << text;
    std::filesystem::remove(path);
}

TEST_F(LogTest, AFileThatCannotBeOpenedKeepsTheDestinationAndSaysWhy)
{
    // The reason goes to the unchanged destination, which the capture stands in for; Count wants
    // both pieces in one line.
    zp::log::CCapture capture;
    EXPECT_FALSE(zp::log::ToFile("/nonexistent-folder/zp.log"));
    EXPECT_EQ(
        capture.Count({"error log: cannot open the log file /nonexistent-folder/zp.log", "No such file"}),
        1u);
}

TEST_F(LogTest, LinesBelowTheThresholdAreDropped)
{
    zp::log::CCapture capture;
    // The threshold itself passes: with Warning set, Warning and Error arrive, Debug and Info do
    // not.
    zp::log::SetThreshold(Level::Warning);
    zp::log::Write(Level::Debug, "remote", "debug");
    zp::log::Write(Level::Info, "remote", "info");
    zp::log::Write(Level::Warning, "remote", "warning");
    zp::log::Write(Level::Error, "remote", "error");
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"warning remote: warning", "error remote: error"}));
    EXPECT_FALSE(zp::log::Enabled(Level::Info));
}

TEST_F(LogTest, APeersNewlinesCannotStartALineOfTheirOwn)
{
    zp::log::CCapture capture;
    zp::log::Write(Level::Warning, "remote", "name %s", "a\nerror forged: line\r");
    // The newline and the carriage return each become one space, so text from a peer cannot pass
    // for a separate log entry.
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"warning remote: name a error forged: line "}));
}

TEST_F(LogTest, LongTextsAreKeptWhole)
{
    zp::log::CCapture capture;
    // Long enough to show a cut if formatting stopped at a small fixed buffer.
    const std::string path(1000, 'p');
    zp::log::Write(Level::Info, "remote", "%s", path.c_str());
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], "info remote: " + path);
}

TEST_F(LogTest, OnceAnswersTrueOnlyTheFirstTime)
{
    zp::log::COnce once;
    EXPECT_TRUE(once.First());
    EXPECT_FALSE(once.First());
    EXPECT_FALSE(once.First());
}

TEST_F(LogTest, CaptureRestoresThePreviousHook)
{
    zp::log::CCapture outer;
    {
        // The inner capture takes the hook over until its block ends, so the outer one holds only
        // the line written afterwards.
        zp::log::CCapture inner;
        zp::log::Write(Level::Info, "a", "inner");
        EXPECT_EQ(inner.Lines().size(), 1u);
    }
    zp::log::Write(Level::Info, "a", "outer");
    EXPECT_EQ(outer.Lines(), (std::vector<std::string>{"info a: outer"}));
}
} // namespace

namespace
{
TEST(LogAssertTest, AFailedCheckNamesItsPlaceAndMessageAndAborts)
{
    // The death test below means something only with the checks compiled in.
    ASSERT_TRUE(ZP_ASSERTIONS) << "the tests build with the checks on";
    const int held = 0;
    // The statement runs in a child process whose stderr must match this regular expression, hence
    // the escaped parentheses.
    EXPECT_DEATH(ZP_ASSERT(held == 1, "the caller holds the model lock"),
                 "error assertion: .*LogTest.cpp:[0-9]+: the caller holds the model lock \\(held == 1 does "
                 "not hold\\)");
    ZP_ASSERT(held == 0, "a check that holds does nothing");
}
} // namespace
