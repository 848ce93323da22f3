// A client process for the remoting tests, to be killed, stopped or refused:
//   zp_remote_testclient hold    create a test object, advise a sink, print "ready", wait for ever
//   zp_remote_testclient stuck   the same, but the sink never answers
//   zp_remote_testclient create  create a test object and exit: 0 when created, 1 (and the HRESULT) when not
// The site comes from ZP_SITE. Test code only.
#include "Remote/Activation.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "RemoteTest.h"
#include "TestObjects.h"

#include <Ice/Ice.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace helper::remote_testclient
{
using namespace zp::remote;

namespace
{
class CSink final : public ZpTest::ITestSink
{
public:
    explicit CSink(bool stuck) : m_stuck(stuck) {}
    int OnEvent(int, const Ice::Current&) override
    {
        if (m_stuck)
            std::this_thread::sleep_for(std::chrono::hours(1));
        return S_OK;
    }

private:
    bool m_stuck;
};
} // namespace

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "hold" && mode != "stuck" && mode != "create")
    {
        std::fprintf(stderr, "usage: zp_remote_testclient hold|stuck|create\n");
        return 2;
    }
    CMessageLoop loop;
    if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, &loop,
                                          ProcessRole::Client)))
        return 1;
    RemoteQI qi{"ITestCalls", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    HRESULT hr = CreateInstanceEx(test::CLSID_TestA, {}, 1, &qi, &object);
    std::printf("%s\n", HResultText(hr).c_str());
    std::fflush(stdout);
    if (mode == "create" || FAILED(hr))
    {
        object.reset();
        CRemoteRuntime::Uninitialize();
        return FAILED(hr) ? 1 : 0;
    }
    CObjectFacets sink;
    sink.facets["ITestSink"] = std::make_shared<CSink>(mode == "stuck");
    auto sinkPrx = Ice::uncheckedCast<ZpTest::ITestSinkPrx>(ExportObject(sink)->ice_facet("ITestSink"));
    auto calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(qi.itf);
    hr = Modal([&] { return calls->Advise(sinkPrx); });
    std::printf("ready %s\n", HResultText(hr).c_str());
    std::fflush(stdout);
    loop.Run(); // until killed
    return 0;
}
} // namespace helper::remote_testclient
