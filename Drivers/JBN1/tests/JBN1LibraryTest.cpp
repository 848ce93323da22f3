// The JBN1 library as the class registry sees it: registered into a hive of a scratch folder, each card
// class created by ProgID through DllGetClassObject answers exactly its interfaces (the container ones
// with no connection point), and unregistering removes the classes and the type library again.
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Drivers/JBN1Lib.h"

#include "LibraryRegistrationTest.h"

#include <algorithm>
#include <vector>

#ifndef ZP_JBN1_MODULE
#error "the build names the JBN1 library"
#endif

using zp::com::ComPtr;

namespace
{
class JBN1Library : public zp::testing::LibraryRegistrationTest
{
protected:
    JBN1Library() : LibraryRegistrationTest(ZP_JBN1_MODULE) {}
};

struct ClassCase
{
    const char* progId;
    CLSID clsid;
    std::vector<IID> answers;
};

// One row per class: its version-independent ProgID, its class id and the interfaces it answers.
const std::vector<ClassCase>& ClassCases()
{
    static const std::vector<ClassCase> cases = {
        // configuration side
        {"JBN1Cfg.JBN1Cfg", zp::driver::CLSID_JBN1Cfg, {IID_IJBN1Cfg, IID_IConnectionPointContainer}},
        {"JBN1MonCfg.JBN1MonCfg", zp::driver::CLSID_JBN1MonCfg, {IID_IJBN1MonCfg, IID_IConnectionPointContainer}},
        {"JBN1MonEvnt.JBN1MonEvnt", zp::driver::CLSID_JBN1MonEvnt,
         {IID_IJBN1MonEvnt, IID_IConnectionPointContainer}},
        {"JBN1Service.JBN1Service", zp::driver::CLSID_JBN1Service, {IID_IJBN1Service}},
    };
    return cases;
}

// Every interface some row answers, so that each class is asked for the others' too.
std::vector<IID> AllInterfaces()
{
    std::vector<IID> all;
    for (const ClassCase& c : ClassCases())
        for (const IID& iid : c.answers)
            if (std::find(all.begin(), all.end(), iid) == all.end())
                all.push_back(iid);
    return all;
}
} // namespace

// Rows: each class by its ProgID answers exactly its interfaces; a container has no connection point.
TEST_F(JBN1Library, ClassesByProgIdAnswerTheirInterfaces)
{
    const std::vector<IID> all = AllInterfaces();
    for (const ClassCase& c : ClassCases())
    {
        const ComPtr<IUnknown> object = ExpectClass(c.progId, c.clsid, c.answers, all);
        ComPtr<IConnectionPointContainer> container;
        if (object && SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&container))))
        {
            ComPtr<IConnectionPoint> point;
            EXPECT_HR(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(c.answers.front(), &point)) << c.progId;
        }
    }
}

// Unregistering removes the classes and the type library.
TEST_F(JBN1Library, UnregisterRemovesEverything)
{
    ASSERT_TRUE(TypeLibraryRegistered(zp::driver::LIBID_JBN1Lib));
    ASSERT_HR(S_OK, zp::com::UnregisterServerLibrary(m_module));
    CLSID clsid{};
    EXPECT_HR(CO_E_CLASSSTRING, CLSIDFromProgID("JBN1Cfg.JBN1Cfg", &clsid));
    EXPECT_FALSE(TypeLibraryRegistered(zp::driver::LIBID_JBN1Lib));
    ComPtr<IJBN1Cfg> cfg;
    EXPECT_HR(REGDB_E_CLASSNOTREG,
              CoCreateInstance(zp::driver::CLSID_JBN1Cfg, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&cfg)));
}
