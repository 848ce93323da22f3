// The frame of a benchmark's baseline server, a process that answers the calls of a real server with as
// little as possible of its work: the remoting runtime started as a server, an object made by `make` under
// every class id of the site's manifest (Zephrin.ClassIds), served until the runtime ends. Each baseline
// server is then its servant and the few lines of its main.
#pragma once

#include "Remote/ServerObjects.h"

#include <functional>

namespace zp::bench
{
struct BareServerOptions
{
    // As the side-server frame does: each pool thread enters the multithreaded apartment.
    bool poolThreadsInApartment = false;
    // ZP_SITE from the manifest's Zephrin.Site when the environment names none (servants that open the
    // site's settings).
    bool siteFromManifest = false;
};

// Runs the server; 0 at its end, 1 when the runtime does not start. `name` prefixes its messages.
int RunBareServer(int argc, char* argv[], const char* name,
                  const std::function<void(zp::remote::CObjectFacets&)>& make,
                  const BareServerOptions& options = {});
} // namespace zp::bench
