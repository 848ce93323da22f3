// The QNB library as the class registry sees it: registered into a hive of a scratch folder, each of its
// five classes created by ProgID through DllGetClassObject answers exactly its interfaces, QNBEvent has
// its one connection point, and unregistering removes the classes and the type library again.
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Drivers/QNBLib.h"

#include "LibraryRegistrationTest.h"

#include <string>
#include <vector>

#ifndef ZP_QNB_MODULE
#error "the build names the QNB library"
#endif

using zp::com::ComPtr;

namespace
{
class QNBLibrary : public zp::testing::LibraryRegistrationTest
{
protected:
    QNBLibrary() : LibraryRegistrationTest(ZP_QNB_MODULE) {}
};
} // namespace

// Rows: each class by its version-independent ProgID, the interfaces it answers and one it does not.
TEST_F(QNBLibrary, ClassesByProgIdAnswerTheirInterfaces)
{
    struct Case
    {
        const char* progId;
        CLSID clsid;
        std::vector<IID> answers;
    };
    const Case cases[] = {
        {"QNBConfig.QNBConfig", zp::driver::CLSID_QNBConfig, {IID_IQNBConfig}},
        {"QNBEvent.QNBEvent",
         zp::driver::CLSID_QNBEvent,
         {IID_IQNBEvent, IID_IQNBEventCP, IID_IConnectionPointContainer}},
        {"QNBService.QNBService", zp::driver::CLSID_QNBService, {IID_IQNBService, IID_IQNBCommTest}},
        {"QNBComm.QNBComm", zp::driver::CLSID_QNBComm, {IID_IQNBComm}},
        {"QNB.QNBBackupRestoreWrapper",
         zp::driver::CLSID_QNBBackupRestoreWrapper,
         {IID_IQNBBackupRestoreWrapper}},
    };
    const std::vector<IID> all = {
        IID_IQNBConfig,  IID_IQNBEvent,    IID_IQNBEventCP, IID_IConnectionPointContainer,
        IID_IQNBService, IID_IQNBCommTest, IID_IQNBComm,    IID_IQNBBackupRestoreWrapper};
    for (const Case& c : cases)
        ExpectClass(c.progId, c.clsid, c.answers, all);
}

// QNBEvent's container finds the IQNBEventCP point and no other.
TEST_F(QNBLibrary, EventConnectionPoint)
{
    ComPtr<IConnectionPointContainer> container;
    ASSERT_HR(S_OK, CoCreateInstance(zp::driver::CLSID_QNBEvent, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_PPV_ARGS(&container)));
    ComPtr<IConnectionPoint> point;
    ASSERT_HR(S_OK, container->FindConnectionPoint(IID_IQNBEventCP, &point));
    IID iid{};
    EXPECT_HR(S_OK, point->GetConnectionInterface(&iid));
    EXPECT_EQ(iid, IID_IQNBEventCP);
    ComPtr<IConnectionPoint> other;
    EXPECT_HR(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(IID_IQNBConfig, &other));
}

// Unregistering removes the classes and the type library; the library may be unloaded once its last
// object is gone.
TEST_F(QNBLibrary, UnregisterRemovesEverything)
{
    ASSERT_TRUE(TypeLibraryRegistered(zp::driver::LIBID_QNBLib));
    ASSERT_HR(S_OK, zp::com::UnregisterServerLibrary(m_module));
    CLSID clsid{};
    EXPECT_HR(CO_E_CLASSSTRING, CLSIDFromProgID("QNBConfig.QNBConfig", &clsid));
    EXPECT_FALSE(TypeLibraryRegistered(zp::driver::LIBID_QNBLib));
    ComPtr<IQNBConfig> config;
    EXPECT_HR(REGDB_E_CLASSNOTREG, CoCreateInstance(zp::driver::CLSID_QNBConfig, nullptr,
                                                    CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&config)));
}
