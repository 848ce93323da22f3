// The site of the front's process tests: IceGrid with the front (and the fake central server when asked),
// the site's hives, the front registered; helpers for the front's processes and its output file.
#pragma once

#include "SideServerSite.h"

#include "Server/ForwardingFront/FrontClasses.h"

#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "YarrowfenTest.h"
#include "ZpTesting.h"

#include <Ice/Proxy.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zp::front::test
{
inline const std::string kBin = ZP_YARROWFEN_BIN_DIR;

inline std::string CentralLine()
{
    std::string line = "Central zp_yarrowfen_fakecentral sta";
    for (const CLSID& c : {CLSID_QNBManagerCentral, CLSID_ZDAManagerCentral, CLSID_JBNManagerCentral,
                           CLSID_JBNPortManagerCentral, CLSID_SystemControllerManagerCentral})
        line += " " + StringFromGUID(c);
    return line + "\n";
}

inline std::string FrontLine()
{
    std::string line = "Yarrowfen Yarrowfen sta";
    for (const FrontClass& c : ForwardingClasses())
        line += " " + StringFromGUID(c.clsid);
    return line + "\n";
}

// A program of the build with arguments, stdin not a terminal: its status and output.
inline zp::remote::test::CommandResult RunProgram(const std::string& program, const std::string& args)
{
    return zp::remote::test::RunCommand("'" + kBin + "/" + program + "' " + args + " </dev/null");
}

// What the front wrote (its stdout and stderr under the node), from offset on.
inline std::string FrontOutput(const std::filesystem::path& site, std::size_t from = 0)
{
    std::ifstream in(site / "logs" / "Yarrowfen.out");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return from < all.size() ? all.substr(from) : std::string();
}

// The pieces in this order in the text.
inline bool InOrder(const std::string& text, const std::vector<std::string>& pieces)
{
    std::size_t at = 0;
    for (const auto& piece : pieces)
    {
        at = text.find(piece, at);
        if (at == std::string::npos)
            return false;
        at += piece.size();
    }
    return true;
}

// A front object and the interfaces asked for.
struct FrontObject
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::vector<zp::remote::RemoteQI> qi;
    HRESULT hr = E_FAIL;

    template <class Prx> std::shared_ptr<Prx> Get(const std::string& iid) const
    {
        for (const auto& q : qi)
            if (q.iid == iid && q.itf)
                return Ice::uncheckedCast<Prx>(q.itf);
        return nullptr;
    }
};

inline FrontObject Create(REFCLSID clsid, const std::vector<std::string>& iids)
{
    FrontObject made;
    for (const auto& iid : iids)
        made.qi.push_back({iid, nullptr, E_NOINTERFACE});
    made.hr = zp::remote::CreateInstanceEx(clsid, {}, static_cast<DWORD>(made.qi.size()), made.qi.data(),
                                           &made.object);
    return made;
}
} // namespace zp::front::test
