// zp-security: the security server's administrator command, run on the server machine against the site's
// security database (the server need not run; a running one reads a new password at the next login).
//
//   zp-security init   [--database PATH]                      create the database when there is none; an
//                                                             existing one is made private (0600)
//   zp-security passwd USER [--file FILE] [--database PATH]   set USER's password (at least 8 characters),
//                                                             read from the first line of FILE, or of
//                                                             standard input
// The database defaults to $ZP_SITE/databases/ZPSecurity.db. The password never appears on the command line
// or in any output. --cost minimal makes a cheap hash, in test builds only.
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Outside/SecurityServer/SecurityPaths.h"
#include "Outside/SecurityServer/SecurityStore.h"
#include "Registry/SiteFolder.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

using namespace zp::security;

namespace
{
// Creates or repairs the security database and sets account passwords from the command line. main
// first gathers options and plain words, then resolves the database path, and only then picks the
// command from the words. A password passes from a file, a pipe or a silenced terminal through
// ReadFirstLine and the length check to CSecurityStore::SetPassword, whose code becomes a message.
// The exit status is 0 for success, 1 when the work fails, and 2 for wrong usage or a refused
// cheap hash.
int Usage()
{
    std::fprintf(stderr, "usage: zp-security init [--database PATH]\n"
                         "       zp-security passwd USER [--file FILE] [--database PATH]\n");
    return 2;
}

// From a terminal the password is asked for without echo.
bool ReadPasswordFromStdin(const std::string& user, std::string& line);

// Succeeds with an empty line when the input starts with a line break, so callers must test for
// emptiness as well. It fails only when nothing can be read; a last line without a line break
// still counts.
bool ReadFirstLine(std::istream& in, std::string& line)
{
    if (!std::getline(in, line))
        return false;
    // getline removes only the \n, so a file with Windows line ends would otherwise leave \r as
    // part of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}
bool ReadPasswordFromStdin(const std::string& user, std::string& line)
{
    // Piped or redirected input has no echo to turn off, so it is read without a prompt.
    if (!::isatty(STDIN_FILENO))
        return ReadFirstLine(std::cin, line);
    termios saved{};
    bool hidden = false;
    if (::tcgetattr(STDIN_FILENO, &saved) == 0)
    {
        // The change is made on a copy, because saved is needed unaltered to restore the terminal
        // afterwards.
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // TCSAFLUSH also discards input typed but not yet read, so keys pressed before the prompt
        // do not end up in the password.
        hidden = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    if (!hidden)
        std::fprintf(stderr,
                     "zp-security: cannot turn the terminal's echo off (%s): the password shows as typed\n",
                     std::strerror(errno));
    std::fprintf(stderr, "New password for %s: ", user.c_str());
    const bool read = ReadFirstLine(std::cin, line);
    // With echo off the user's Enter is not shown, so the line is ended here.
    std::fprintf(stderr, "\n");
    // The restore runs whether or not the read succeeded, and only if echo was really turned off.
    if (hidden && ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved) != 0)
        std::fprintf(stderr, "zp-security: cannot turn the terminal's echo back on (%s): run 'stty echo'\n",
                     std::strerror(errno));
    return read;
}
} // namespace

int main(int argc, char* argv[])
{
    zp::reg::UseCheckoutSite(argc, argv);
    std::vector<std::string> words;
    std::string database, file;
    HashCost cost = HashCost::Interactive;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // An option counts only when a value follows. A trailing "--database" falls through to the
        // "--" branch and prints the usage, while "--file --database" takes "--database" as the
        // file name.
        if ((a == "--database" || a == "--file" || a == "--cost") && i + 1 < argc)
        {
            const std::string v = argv[++i];
            if (a == "--database")
                database = v;
            else if (a == "--file")
                file = v;
            else if (v == "minimal")
            {
                if (!TestHashCostAllowed())
                {
                    std::fprintf(stderr, "zp-security: --cost minimal is for test builds only\n");
                    return 2;
                }
                cost = HashCost::Minimal;
            }
        }
        else if (a.rfind("--", 0) == 0)
            return Usage();
        else
            words.push_back(a);
    }
    if (words.empty())
        return Usage();
    // The path is resolved before the command is looked at, so without a database even an unknown
    // command reports the missing path and returns 1, not the usage.
    const auto path = SecurityDatabasePath(database, {});
    if (path.empty())
    {
        std::fprintf(stderr, "zp-security: no database: set ZP_SITE or pass --database PATH\n");
        return 1;
    }
    // A test build alone is not enough for the cheap hash: the database must also lie outside a
    // site of ./zp run. This has to wait until the path is known, since --database may come after
    // --cost.
    if (cost == HashCost::Minimal && IsRunSiteDatabase(path))
    {
        std::fprintf(stderr, "zp-security: --cost minimal is for tests; %s belongs to a site of ./zp run\n",
                     path.c_str());
        return 2;
    }

    if (words[0] == "init" && words.size() == 1)
    {
        std::error_code ec;
        // An existing database is never initialised again, so init can be repeated without losing
        // accounts; it only tightens file permissions and mends the service group.
        if (std::filesystem::exists(path, ec))
        {
            // A site made before the database was private: it holds every hash, so it is made so now.
            std::vector<std::string> changed;
            std::string error;
            if (FAILED(CSecurityStore::MakePrivate(path, changed, &error)))
            {
                std::fprintf(stderr, "zp-security: %s\n", error.c_str());
                return 1;
            }
            // Printed before the group is mended, so the permission changes are reported even if
            // that next step fails.
            for (const std::string& made : changed)
                std::printf("zp-security: %s made private (0600)\n", made.c_str());
            bool mended = false;
            if (FAILED(CSecurityStore::MendServiceGroup(path, mended, &error)))
            {
                std::fprintf(stderr, "zp-security: %s: %s\n", path.c_str(), error.c_str());
                return 1;
            }
            if (mended)
                std::printf("zp-security: the central server's group was given the plan right\n");
            std::printf("zp-security: %s exists; left as it is\n", path.c_str());
            return 0;
        }
        std::filesystem::create_directories(path.parent_path(), ec);
        std::string error;
        if (FAILED(CSecurityStore::InitializeDatabase(path, &error)))
        {
            std::fprintf(stderr, "zp-security: cannot create %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        std::printf("zp-security: created %s with the accounts %s and %s (no passwords yet)\n", path.c_str(),
                    kSystemUserName, kServiceUserName);
        return 0;
    }
    if (words[0] == "passwd" && words.size() == 2)
    {
        const std::string& user = words[1];
        std::string password;
        bool read = false;
        if (!file.empty())
        {
            std::ifstream in(file);
            if (!in)
            {
                std::fprintf(stderr, "zp-security: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
                return 1;
            }
            read = ReadFirstLine(in, password);
        }
        else
            read = ReadPasswordFromStdin(user, password);
        // Covers both a failed read and an empty first line, which ReadFirstLine reports as
        // success.
        if (!read || password.empty())
        {
            std::fprintf(stderr, "zp-security: no password given (an empty password is not accepted)\n");
            return 1;
        }
        // SetPassword refuses a short password too, but its code would end in the default case
        // below; checking here lets the message name the required length.
        if (CSecurityStore::IsTooShortPassword(password))
        {
            std::fprintf(stderr,
                         "zp-security: the password is too short or only blanks: it needs at least %zu "
                         "characters, not all of them blanks\n",
                         kMinPasswordLength);
            return 1;
        }
        std::string error;
        const std::int32_t code = CSecurityStore::SetPassword(path, user, password, cost, &error);
        // Only CALL_OK gives status 0. A missing account is worded from the arguments alone, while
        // the other failures also print the text the store left in error.
        switch (code)
        {
        case CALL_OK:
            std::printf("zp-security: password of %s set\n", user.c_str());
            return 0;
        case CALL_NO_USER_EXISTS:
            std::fprintf(stderr, "zp-security: no account %s in %s\n", user.c_str(), path.c_str());
            return 1;
        case CALL_NO_DATABASE_EXISTS:
            std::fprintf(stderr, "zp-security: cannot open %s: %s\n", path.c_str(), error.c_str());
            return 1;
        default:
            std::fprintf(stderr, "zp-security: the password could not be stored in %s: %s\n", path.c_str(),
                         error.c_str());
            return 1;
        }
    }
    // Reached by an unknown command or a wrong number of words, such as "passwd" without a user or
    // "init" with an extra word.
    return Usage();
}
