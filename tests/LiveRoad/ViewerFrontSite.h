// The live road's site as the viewer programs' process tests use it: the forwarding front deployed beside the
// site's servers and registered in the site, and the client's account as the client's installation leaves
// it; with the lookups of the programs those tests start. Test code only.
#pragma once

#include "LiveRoadSite.h"

#include <sys/types.h>

#include <string>

namespace zp::server::test
{
// The process of the build's program whose environment holds the text (the test's own log path): the
// program an automation creation started, which runs in a session of its own. 0 when there is none.
pid_t ProgramWithEnvironment(const std::string& exe, const std::string& text);

// What a child printed so far.
std::string ChildSaid(zp::testing::CChildProcess& child);

class ViewerFrontProcessTest : public LiveRoadProcessTest
{
protected:
    std::string SideManifest() const override;
    // The live road's site, the front of the build's folder binDir registered in it and the client's
    // account stored; a failure is fatal to the test.
    void SetUpViewerSite(const std::string& binDir);
    // The unit's eight data connections are all free: a test viewer connects eight times to port 0 of the
    // card of slot 2, each connection checked until its keeper has reached the unit.
    void ExpectConnectionsFree();
};
} // namespace zp::server::test
