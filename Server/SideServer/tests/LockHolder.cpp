// A second process on a side server's database for the transaction tests: takes the write lock, says
// "locked", holds it until a line (or the end) arrives on stdin, then commits and says "released".
#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace helper::sideserver_lockholder
{
// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: zp_sideserver_lockholder DATABASE\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        std::printf("failed: %s\n", db ? sqlite3_errmsg(db) : "no memory");
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::printf("%s\n", rc == SQLITE_OK ? "released" : "failed");
    std::fflush(stdout);
    return rc == SQLITE_OK ? 0 : 1;
}
} // namespace helper::sideserver_lockholder
