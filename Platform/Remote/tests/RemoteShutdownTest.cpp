// The run time's end ends what it still serves: an object whose client never released it, made over a
// link, and an exported one, both get their final release inside Uninitialize, not from the destructors
// of static objects at exit (where the state their hooks touch may already be gone).
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "RemoteTest.h"
#include "ZpRemote.h"
#include "ZpTesting.h"

#include <Ice/Current.h>
#include <Ice/Initialize.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Proxy.h>

#include <memory>
#include <string>

namespace
{
using namespace zp::remote;

const CLSID CLSID_ShutdownTest = MakeGuid("{5A0E0001-7E57-4C1A-9E11-0000000000F7}");

class CEcho final : public ZpTest::ITestSink
{
public:
    int OnEvent(int, const Ice::Current&) override { return S_OK; }
};

TEST(RemoteShutdownTest, UninitializeEndsObjectsStillServed)
{
    CMessageLoop loop;
    static char arg0[] = "RemoteShutdownTests";
    static char arg1[] = "--Zephrin.Endpoints=tcp -h 127.0.0.1";
    static char arg2[] = "--Zephrin.Transport=tcp";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    int argc = 3;
    ASSERT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, &loop,
                                               ProcessRole::Server));
    CRemoteRuntime::ActivateAdapter();
    ASSERT_EQ(1u, CoAddRefServerProcess());

    int made = 0;
    int destroyed = 0;
    DWORD cookie = 0;
    ASSERT_HR(S_OK, CoRegisterClassObject(
                        CLSID_ShutdownTest,
                        [&](CObjectFacets& object)
                        {
                            ++made;
                            object.facets["ITestSink"] = std::make_shared<CEcho>();
                            object.destroyed = [&] { ++destroyed; };
                            return S_OK;
                        },
                        &cookie));
    CObjectFacets exported;
    exported.facets["ITestSink"] = std::make_shared<CEcho>();
    exported.destroyed = [&] { ++destroyed; };
    ExportObject(exported);

    // Made through the class factory over a link and never released.
    auto factory =
        Ice::uncheckedCast<Zephrin::Remote::ClassFactoryPrx>(CRemoteRuntime::Adapter()->createProxy(
            Ice::stringToIdentity("ClassFactory/" + StringFromGUID(CLSID_ShutdownTest))));
    std::shared_ptr<Ice::ObjectPrx> object;
    Zephrin::Remote::HResultSeq results;
    ASSERT_HR(S_OK, Modal([&] { return factory->CreateInstance({"ITestSink"}, object, results); }));
    ASSERT_EQ(1, made);
    ASSERT_EQ(1, LiveObjectCount());

    EXPECT_HR(S_OK, CoRevokeClassObject(cookie));
    CRemoteRuntime::Uninitialize();
    EXPECT_EQ(2, destroyed) << "the made and the exported object";
    EXPECT_EQ(0, LiveObjectCount());
}
} // namespace
