// zp-regsvr: registers (or with -u removes) the classes of in-process libraries, as the platform's
// registration tool did: loads each library and calls its DllRegisterServer or DllUnregisterServer.
//
//     zp-regsvr [-u] LIBRARY...
//
// Exit status 0 when every library answered S_OK, 1 otherwise (each failure is one line on stderr).
#include "Com/Apartment.h"
#include "Com/ClassRegistry.h"
#include "Com/HResult.h"
#include "Registry/SiteFolder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    zp::reg::UseCheckoutSite(argc, argv);
    bool bUnregister = false;
    std::vector<std::string> libraries;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "-u")
            bUnregister = true;
        else
            libraries.push_back(arg);
    }
    if (libraries.empty())
    {
        std::fputs("usage: zp-regsvr [-u] LIBRARY...\n", stderr);
        return 1;
    }
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    int status = 0;
    for (const std::string& library : libraries)
    {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(library, error);
        const HRESULT hr = bUnregister ? zp::com::UnregisterServerLibrary(path.string())
                                       : zp::com::RegisterServerLibrary(path.string());
        if (FAILED(hr))
        {
            std::fprintf(stderr, "zp-regsvr: %s: %s %s\n", library.c_str(), HResultText(hr).c_str(),
                         zp::com::ActivationErrorText().c_str());
            status = 1;
        }
    }
    CoUninitialize();
    return status;
}
