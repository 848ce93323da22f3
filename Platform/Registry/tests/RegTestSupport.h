// Shared by the registry tests: a fixture whose hives and secrets file live in a scratch folder, and
// comparisons that print registry error numbers by name.
#pragma once

#include "Registry/Registry.h"

#include "ZpTesting.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zp::reg::testing
{
const char* RegErrorName(LONG code);
::testing::AssertionResult RegEquals(const char* expectedExpr, const char* actualExpr, LONG expected,
                                     LONG actual);

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// What a run of the built zp-reg gave: its exit status and what it wrote.
struct ToolResult
{
    int status = -1;
    std::string out;
    std::string err;
};

// Points HKLM, HKCU and the secrets store at files of a fresh scratch folder for one test.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path Hklm() const { return m_dir / "HKLM.hive"; }
    std::filesystem::path Hkcu() const { return m_dir / "HKCU.hive"; }
    std::filesystem::path Secrets() const { return m_dir / "secrets"; }
    // Runs the built zp-reg with this test's environment, feeding input on stdin.
    ToolResult RunZpReg(const std::vector<std::string>& args, const std::string& input = "");

    zp::testing::ScratchDir m_dir;
};
} // namespace zp::reg::testing

#define EXPECT_REG(expected, actual) EXPECT_PRED_FORMAT2(::zp::reg::testing::RegEquals, expected, actual)
#define ASSERT_REG(expected, actual) ASSERT_PRED_FORMAT2(::zp::reg::testing::RegEquals, expected, actual)
