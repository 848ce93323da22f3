// The JBN1 library as the class registry sees it: registered into a hive of a scratch folder, each card
// class created by ProgID through DllGetClassObject answers exactly its interfaces (the container ones
// with no connection point), JBN3Demod keeps its odd registration (a version-independent ProgID value and
// a current version under names that have no keys of their own), and unregistering removes the classes
// and the type library again.
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Drivers/JBN1Lib.h"

#include "LibraryRegistrationTest.h"

#include <algorithm>
#include <optional>
#include <string>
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

    static std::string ValueOf(const std::string& path, const char* name)
    {
        zp::reg::CRegistryKey key;
        if (zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT, path, KEY_READ, key) != ERROR_SUCCESS)
            return "(no key)";
        return key.ReadString(name).value_or("(no value)");
    }
    static bool KeyExists(const std::string& path)
    {
        zp::reg::CRegistryKey key;
        return zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT, path, KEY_READ, key) == ERROR_SUCCESS;
    }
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
        {"JBN1MonCfg.JBN1MonCfg",
         zp::driver::CLSID_JBN1MonCfg,
         {IID_IJBN1MonCfg, IID_IConnectionPointContainer}},
        {"JBN1MonEvnt.JBN1MonEvnt",
         zp::driver::CLSID_JBN1MonEvnt,
         {IID_IJBN1MonEvnt, IID_IConnectionPointContainer}},
        {"JBN1Service.JBN1Service", zp::driver::CLSID_JBN1Service, {IID_IJBN1Service}},
        // data side
        {"JBN1MonDat.JBN1MonDat",
         zp::driver::CLSID_JBN1MonDat,
         {IID_IJBN1MonDat, IID_IConnectionPointContainer}},
        {"JBN1SA.JBN1SA", zp::driver::CLSID_JBN1SA, {IID_IJBN1SA, IID_IConnectionPointContainer}},
        {"JBN3Demod.JBN3Demod", zp::driver::CLSID_JBN3Demod, {IID_IJBN3Demod}},
        {"JBN1ArchDat.JBN1ArchDat",
         zp::driver::CLSID_JBN1ArchDat,
         {IID_IJBN1ArchDat, IID_IConnectionPointContainer}},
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
            EXPECT_HR(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(c.answers.front(), &point))
                << c.progId;
        }
    }
}

// JBN3Demod is found by "JBN3Demod.JBN3Demod(.1)", while its class key names "JBN1.JBN3Demod" and the
// current version "JBN1.JBN3Demod.1", under which nothing is registered.
TEST_F(JBN1Library, JBN3DemodRegistration)
{
    const std::string clsid = "CLSID\\" + StringFromGUID(zp::driver::CLSID_JBN3Demod);
    EXPECT_EQ(ValueOf(clsid + "\\VersionIndependentProgID", ""), "JBN1.JBN3Demod");
    EXPECT_EQ(ValueOf(clsid + "\\ProgID", ""), "JBN3Demod.JBN3Demod.1");
    EXPECT_EQ(ValueOf("JBN3Demod.JBN3Demod\\CurVer", ""), "JBN1.JBN3Demod.1");
    EXPECT_FALSE(KeyExists("JBN1.JBN3Demod"));
    EXPECT_FALSE(KeyExists("JBN1.JBN3Demod.1"));
    CLSID found{};
    ASSERT_HR(S_OK, CLSIDFromProgID("JBN3Demod.JBN3Demod.1", &found));
    EXPECT_EQ(found, zp::driver::CLSID_JBN3Demod);
    EXPECT_EQ(ValueOf(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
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
