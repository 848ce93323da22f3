// A process that initialises a central database and can be killed at a known point of it (test code):
//   ElementDatabaseInitChild PATH inside   stops inside the transaction once every root is made
//   ElementDatabaseInitChild PATH after    stops once the initialisation has returned
//   ElementDatabaseInitChild PATH run      runs it and exits
// It writes "inside" or "after" (and a newline) to stdout when it stops there, then waits to be killed.
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
[[noreturn]] void stop_here(const char* where)
{
    std::printf("%s\n", where);
    std::fflush(stdout);
    for (;;)
        ::pause();
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s PATH inside|after|run\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[2];
    const HRESULT hr = zp::server::initialize_central_database(argv[1], 1,
                                                               [&]
                                                               {
                                                                   if (mode == "inside")
                                                                       stop_here("inside");
                                                               });
    if (mode == "after")
        stop_here("after");
    return SUCCEEDED(hr) ? 0 : 1;
}
