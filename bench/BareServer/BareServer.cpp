/*
 * Starts the remoting runtime as a multithreaded server, registers one factory per class id found
 * in its settings, then serves until the loop returns and shuts the runtime down. The pool hooks
 * are set before the runtime starts, and settings are read only after it has.
 */
#include "BareServer.h"

#include "Remote/RemoteRuntime.h"

#include "Com/Apartment.h"
#include "Com/Guid.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace zp::bench
{
using namespace zp::remote;

int RunBareServer(int argc, char* argv[], const char* name, const std::function<void(CObjectFacets&)>& make,
                  const BareServerOptions& options)
{
    // The second hook balances the first, since COM expects each successful CoInitializeEx to be
    // undone on its own thread.
    if (options.poolThreadsInApartment)
        CRemoteRuntime::SetPoolThreadHooks([] { (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED); },
                                           [] { CoUninitialize(); });
    if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Server)))
    {
        std::fprintf(stderr, "%s: start failed\n", name);
        return 1;
    }
    // A ZP_SITE that is set but empty still counts as set and is kept.
    if (const std::string site = CRemoteRuntime::Setting("Zephrin.Site");
        options.siteFromManifest && !site.empty() && std::getenv("ZP_SITE") == nullptr)
        ::setenv("ZP_SITE", site.c_str(), 0);
    std::istringstream ids(CRemoteRuntime::Setting("Zephrin.ClassIds"));
    // Ids are split at whitespace, so an empty setting registers nothing and the server still
    // runs.
    for (std::string text; ids >> text;)
    {
        CLSID clsid;
        // A malformed id short-circuits before registration, so the unfilled clsid is never used;
        // either failure is reported and the loop goes on to the next id.
        if (FAILED(GUIDFromString(text, &clsid)) || FAILED(CoRegisterClassObject(
                                                        clsid,
                                                        [make](CObjectFacets& made)
                                                        {
                                                            make(made);
                                                            return S_OK;
                                                        },
                                                        nullptr)))
            std::fprintf(stderr, "%s: cannot register %s\n", name, text.c_str());
    }
    RunServer(nullptr);
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace zp::bench
