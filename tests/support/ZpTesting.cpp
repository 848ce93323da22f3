/*
 * Implements the helpers behind the HRESULT assertions, the polling, the scratch folders and the
 * decimal-comma locale. A failed comparison gets its text through HrName, which uses the table
 * given to SetHResultNamer, or HResultText when none was installed.
 */
#include "ZpTesting.h"

#include <compare>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace zp::testing
{
namespace
{
std::string (*g_namer)(HRESULT) = nullptr; // set before main, read by the test thread
} // namespace

void SetHResultNamer(std::string (*namer)(HRESULT))
{
    g_namer = namer;
}

std::string HrName(HRESULT hr)
{
    return g_namer ? g_namer(hr) : HResultText(hr);
}

::testing::AssertionResult HrEquals(const char* expectedExpr, const char* actualExpr, HRESULT expected,
                                    HRESULT actual)
{
    // Codes must be identical: S_FALSE does not pass for S_OK, though both mean success.
    if (expected == actual)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actualExpr << " is " << HrName(actual) << ", expected "
                                         << expectedExpr << " (" << HrName(expected) << ")";
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done())
    {
        // The clock is read only after a failed check, so done runs at least once, even with a
        // zero time-out.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

ScratchDir::ScratchDir()
{
    // mkdtemp replaces the six X in place, so the string must be writable and afterwards holds the
    // new folder's name.
    std::string pattern = (std::filesystem::temp_directory_path() / "zp-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    m_path = pattern;
}

ScratchDir::~ScratchDir()
{
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path DecimalCommaLocales(const std::filesystem::path& scratch, std::string& error)
{
    const char* shared = std::getenv("ZP_TEST_LOCALES");
    // A shared folder without the LC_NUMERIC file is passed over, and the locale is made under
    // scratch instead.
    if (shared != nullptr && *shared != '\0' &&
        std::filesystem::exists(std::filesystem::path(shared) / "de_DE.UTF-8" / "LC_NUMERIC"))
        return shared;
    std::filesystem::create_directories(scratch);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (scratch / "de_DE.UTF-8").string() + "' > /dev/null 2>&1";
    // localedef also exits non-zero for warnings, having made the locale.
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(scratch / "de_DE.UTF-8" / "LC_NUMERIC"))
    {
        // error is written only here, so the caller recognises failure by the empty path.
        error = "localedef (Debian package locales) could not make de_DE.UTF-8";
        return {};
    }
    return scratch;
}
} // namespace zp::testing
