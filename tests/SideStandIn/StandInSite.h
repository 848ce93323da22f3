// A temporary site with the security server, Brenmarsh and the side servers' stand-ins, each deployed under
// its side server's name and class ids, and this test process as a client of it. Test code only.
#pragma once

#include "BrenmarshSite.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Remote/Activation.h"

#include "StandIn.h"

#include <Ice/Proxy.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zp::server::test
{
// The side servers' manifest lines: each side server's stand-in, unless `real` holds a line of that server's
// name, which then takes its place (the real server, e.g. "Sedgefall Sedgefall mta {class id}").
std::string StandInManifest(const std::vector<std::string>& real = {});
// A side server's line of the site's manifest (deploy/icegrid/servers.manifest), which ./zp run deploys.
std::string ShippedManifestLine(const std::string& server);

class StandInTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A new object of the class through IceGrid, asked for the interface (facet); kept until TearDown.
    std::shared_ptr<Ice::ObjectPrx> Make(REFCLSID clsid, const std::string& iid);
    template <class Prx> std::shared_ptr<Prx> MakeAs(REFCLSID clsid, const std::string& iid)
    {
        auto itf = Make(clsid, iid);
        return itf ? Ice::uncheckedCast<Prx>(itf) : nullptr;
    }
    // The control facet of a stand-in serving the class.
    std::shared_ptr<Zephrin::StandIn::IStandInControlPrx> Control(REFCLSID clsid);
    // A login's token at the security server.
    int Login(const std::string& user, const std::string& password);
    // icegridadmin's server command through the site script (start, stop, enable, disable).
    bool Server(const std::string& action, const std::string& name);
    // A call of the test on the server, made again while the server refuses it ("retry later": its main
    // thread waits on an outgoing call of its own); E_PENDING when it was refused all along.
    static int Patiently(const std::function<int()>& call);

    std::unique_ptr<CBrenmarshSite> m_site;
    std::vector<std::shared_ptr<zp::remote::CRemoteObject>> m_objects;
    virtual std::vector<std::string> ExtraSettings() const { return {}; }
    // The descriptor of the real side servers that take their stand-ins' places: their manifest lines (none:
    // every side server is a stand-in). The site makes each one's database (-DBINIT) before the test runs.
    virtual std::vector<std::string> RealServers() const { return {}; }
    // The central server's manifest line (the test build's, for tests that call into the server).
    virtual std::string BrenmarshLine() const { return "Brenmarsh Brenmarsh sta"; }
    // The side servers' manifest lines (by default each stand-in on its own, or the real servers).
    virtual std::string SideManifest() const { return StandInManifest(RealServers()); }
};
} // namespace zp::server::test
