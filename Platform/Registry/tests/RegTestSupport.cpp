#include "RegTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zp::reg::testing
{
const char* RegErrorName(LONG code)
{
    switch (code)
    {
    case ERROR_SUCCESS:
        return "ERROR_SUCCESS";
    case ERROR_FILE_NOT_FOUND:
        return "ERROR_FILE_NOT_FOUND";
    case ERROR_PATH_NOT_FOUND:
        return "ERROR_PATH_NOT_FOUND";
    case ERROR_ACCESS_DENIED:
        return "ERROR_ACCESS_DENIED";
    case ERROR_INVALID_HANDLE:
        return "ERROR_INVALID_HANDLE";
    case ERROR_INVALID_PARAMETER:
        return "ERROR_INVALID_PARAMETER";
    case ERROR_MORE_DATA:
        return "ERROR_MORE_DATA";
    case ERROR_NO_MORE_ITEMS:
        return "ERROR_NO_MORE_ITEMS";
    case ERROR_BADDB:
        return "ERROR_BADDB";
    case ERROR_CANTREAD:
        return "ERROR_CANTREAD";
    case ERROR_CANTWRITE:
        return "ERROR_CANTWRITE";
    case ERROR_KEY_DELETED:
        return "ERROR_KEY_DELETED";
    default:
        return "(other)";
    }
}

::testing::AssertionResult RegEquals(const char* expectedExpr, const char* actualExpr, LONG expected,
                                     LONG actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actualExpr << " is " << RegErrorName(actual) << " (" << actual << "), expected " << expectedExpr
           << "; detail: \"" << RegLastErrorText() << "\"";
}

std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void RegistryTest::SetUp()
{
    ::unsetenv("ZP_SITE");
    ::setenv("ZP_REG_HKLM", Hklm().c_str(), 1);
    ::setenv("ZP_REG_HKCU", Hkcu().c_str(), 1);
    ::setenv("ZP_SECRETS", Secrets().c_str(), 1);
}

void RegistryTest::TearDown()
{
    ::unsetenv("ZP_REG_HKLM");
    ::unsetenv("ZP_REG_HKCU");
    ::unsetenv("ZP_SECRETS");
}
} // namespace zp::reg::testing
