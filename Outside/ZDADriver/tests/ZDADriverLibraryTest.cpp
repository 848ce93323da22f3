// The headend-modem driver library as the class registry sees it: registered into a hive of a scratch
// folder, its three classes are created by class id and ProgID and answer exactly their interfaces;
// registering and unregistering leaves the registry as it was; a virtual modem's record outlives an unload
// of the library.
#include "Outside/ZDADriver/ZDAClasses.h"

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Drivers/ZDALib.h"

#include "LibraryRegistrationTest.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef ZP_ZDA_MODULE
#error "the build names the modem driver library"
#endif

using zp::com::CBstr;
using zp::com::ComPtr;

namespace
{
class ZDADriverLibraryTest : public zp::testing::LibraryRegistrationTest
{
protected:
    ZDADriverLibraryTest() : LibraryRegistrationTest(ZP_ZDA_MODULE) {}

    std::string MachineHive() const
    {
        std::ifstream in(m_scratch / "HKLM.hive", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};
} // namespace

// Rows: each class by its ProgID, the interface it answers and the two it does not.
TEST_F(ZDADriverLibraryTest, ClassesAnswerTheirInterfaces)
{
    struct Case
    {
        const char* progId;
        CLSID clsid;
        IID answers;
    };
    const Case cases[] = {
        {"ZDADriver.ZDAConfig", zp::zda::CLSID_ZDAConfig, IID_IZDAConfig},
        {"ZDADriver.ZDARoute", zp::zda::CLSID_ZDARoute, IID_IZDARoute},
        {"ZDADriver.ZDAService", zp::zda::CLSID_ZDAService, IID_IZDAService},
    };
    for (const Case& c : cases)
        ExpectClass(c.progId, c.clsid, {c.answers}, {IID_IZDAConfig, IID_IZDARoute, IID_IZDAService});
}

// DllRegisterServer then DllUnregisterServer: the classes are created by class id in between, and the
// registry is as it was before afterwards.
TEST_F(ZDADriverLibraryTest, RegisterThenUnregisterLeavesTheRegistryAsBefore)
{
    ASSERT_HR(S_OK, zp::com::UnregisterServerLibrary(m_module));
    const std::string before = MachineHive();
    ComPtr<IUnknown> none;
    EXPECT_HR(REGDB_E_CLASSNOTREG,
              CoCreateInstance(zp::zda::CLSID_ZDAConfig, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&none)));

    ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(m_module)) << zp::com::ActivationErrorText();
    for (const CLSID& clsid : {zp::zda::CLSID_ZDAConfig, zp::zda::CLSID_ZDARoute, zp::zda::CLSID_ZDAService})
    {
        ComPtr<IUnknown> object;
        EXPECT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&object)))
            << StringFromGUID(clsid);
    }
    ASSERT_HR(S_OK, zp::com::UnregisterServerLibrary(m_module));
    EXPECT_EQ(MachineHive(), before);
}

// A virtual modem's label and master survive an unload of the library; ClearMaster makes it new again.
// The master is seen through a route call: without one it is refused, with one it goes to a master that
// does not answer here.
TEST_F(ZDADriverLibraryTest, VirtualRecordSurvivesAnUnload)
{
    zp::device::SetDevicePortMapperPort(9); // nothing answers there: the master is never reached
    CBstr server("127.0.0.1"), unit("127.0.38.3"), master("127.0.38.2"), label("Far end");
    const ZDARouteParameterStc route{6, 1, 0, 100, 5.0, 45.0, 1, 3, 2};
    auto connect = [&](auto& object, REFCLSID clsid)
    {
        ASSERT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&object)));
        ASSERT_HR(S_OK, object->Connect(server.Get(), unit.Get(), 0));
    };
    {
        ComPtr<IZDAConfig> config;
        connect(config, zp::zda::CLSID_ZDAConfig);
        ASSERT_HR(S_OK, config->PutMasterAddress(master.Get()));
        ASSERT_HR(S_OK, config->PutLabel(label.Get()));
        EXPECT_HR(S_OK, config->Disconnect());
    }
    CoFreeUnusedLibrariesEx(0, 0);
    ASSERT_EQ(zp::com::LoadedLibraryCount(), 0u);

    ComPtr<IZDAConfig> config;
    connect(config, zp::zda::CLSID_ZDAConfig);
    BSTR out = nullptr;
    ASSERT_HR(S_OK, config->GetLabel(&out));
    EXPECT_EQ(zp::com::BstrView(out), "Far end");
    SysFreeString(out);
    ComPtr<IZDARoute> router;
    connect(router, zp::zda::CLSID_ZDARoute);
    EXPECT_HR(DEVERR_COMM_FAILURE, router->Route(route));

    ASSERT_HR(S_OK, config->ClearMaster());
    ASSERT_HR(S_OK, config->GetLabel(&out));
    EXPECT_EQ(zp::com::BstrView(out), "ZDA1 Default Label");
    SysFreeString(out);
    EXPECT_HR(DEVERR_BAD_ARGUMENT, router->Route(route));
    zp::device::SetDevicePortMapperPort(0);
}
