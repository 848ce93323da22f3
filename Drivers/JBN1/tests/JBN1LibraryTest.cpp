// The JBN1 library as the class registry sees it: registered into a hive of a scratch folder, each card
// class created by ProgID through DllGetClassObject answers exactly its interfaces (the container ones
// with no connection point), and unregistering removes the classes and the type library again.
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Drivers/JBN1Lib.h"

#include "Com/Apartment.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Registry/RegistryKey.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#ifndef ZP_JBN1_MODULE
#error "the build names the JBN1 library"
#endif

using zp::com::ComPtr;

namespace
{
class JBN1Library : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("ZP_REG_HKLM", (m_scratch / "HKLM.hive").c_str(), 1);
        ::setenv("ZP_REG_HKCU", (m_scratch / "HKCU.hive").c_str(), 1);
        ASSERT_HR(S_OK, CoInitialize(nullptr));
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(m_module)) << zp::com::ActivationErrorText();
    }
    void TearDown() override
    {
        CoFreeUnusedLibrariesEx(0, 0);
        CoUninitialize();
        ::unsetenv("ZP_REG_HKLM");
        ::unsetenv("ZP_REG_HKCU");
    }
    zp::testing::ScratchDir m_scratch;
    const std::string m_module = std::filesystem::canonical(ZP_JBN1_MODULE).string();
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
        SCOPED_TRACE(c.progId);
        CLSID clsid{};
        ASSERT_HR(S_OK, CLSIDFromProgID(c.progId, &clsid));
        EXPECT_EQ(clsid, c.clsid);
        ComPtr<IUnknown> object;
        ASSERT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)))
            << zp::com::ActivationErrorText();
        for (const IID& iid : all)
        {
            const bool expected = std::find(c.answers.begin(), c.answers.end(), iid) != c.answers.end();
            void* p = nullptr;
            EXPECT_HR(expected ? S_OK : E_NOINTERFACE, object->QueryInterface(iid, &p)) << StringFromGUID(iid);
            if (p)
                static_cast<IUnknown*>(p)->Release();
        }
        ComPtr<IConnectionPointContainer> container;
        if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&container))))
        {
            ComPtr<IConnectionPoint> point;
            EXPECT_HR(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(c.answers.front(), &point));
        }
    }
}

// Unregistering removes the classes and the type library.
TEST_F(JBN1Library, UnregisterRemovesEverything)
{
    zp::reg::CRegistryKey key;
    const std::string typeLib = "Software\\Classes\\TypeLib\\" + StringFromGUID(zp::driver::LIBID_JBN1Lib);
    ASSERT_EQ(zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, typeLib, KEY_READ, key), ERROR_SUCCESS);
    key.Close();
    ASSERT_HR(S_OK, zp::com::UnregisterServerLibrary(m_module));
    CLSID clsid{};
    EXPECT_HR(CO_E_CLASSSTRING, CLSIDFromProgID("JBN1Cfg.JBN1Cfg", &clsid));
    EXPECT_NE(zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, typeLib, KEY_READ, key), ERROR_SUCCESS);
    ComPtr<IJBN1Cfg> cfg;
    EXPECT_HR(REGDB_E_CLASSNOTREG,
              CoCreateInstance(zp::driver::CLSID_JBN1Cfg, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&cfg)));
}
