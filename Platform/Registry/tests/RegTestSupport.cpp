/*
 * Gives the registry tests their private environment, raw file access and readable failure
 * messages. SetUp points the hive and secrets variables at paths in the scratch folder; the test
 * process uses them and the tool started by RunZpReg inherits them, so a run depends on SetUp
 * having been called. The error name and the last error text are looked up only when two codes
 * differ.
 */
#include "RegTestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // A code without a case still shows in a failure message, since RegEquals prints the number
    // beside the name.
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

// A file that cannot be opened reads as an empty string, so a caller that must tell missing from
// empty has to check for existence.
std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    // Old content is dropped at opening, and the stream's destructor flushes and closes, so the
    // bytes can be read back once the function returns.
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
ToolResult RegistryTest::RunZpReg(const std::vector<std::string>& args, const std::string& input)
{
    // Plain files stand in for pipes, so a tool that writes a lot cannot block while the parent
    // waits for it.
    const auto in = m_dir / "stdin", out = m_dir / "stdout", err = m_dir / "stderr";
    WriteFileBytes(in, input);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::alarm(30);
        const int fds[3] = {::open(in.c_str(), O_RDONLY),
                            ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                            ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        for (int i = 0; i < 3; ++i)
            ::dup2(fds[i], i);
        std::vector<char*> argv{const_cast<char*>(ZP_REG_TOOL)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        ::execv(ZP_REG_TOOL, argv.data());
        ::_exit(127);
    }
    ToolResult result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A tool ended by a signal, such as the alarm, gives -1; a failed execv gives 127.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFileBytes(out);
    result.err = ReadFileBytes(err);
    return result;
}
} // namespace zp::reg::testing
