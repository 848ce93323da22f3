// The data classes of the JBN1 library as the class registry sees them: registered into a hive of a
// scratch folder, each created by ProgID through DllGetClassObject answers exactly its interfaces, and
// JBN3Demod keeps its odd registration (a version-independent ProgID value and a current version under
// names that have no keys of their own).
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Drivers/JBN1Lib.h"

#include "Com/ComPtr.h"
#include "Registry/RegistryKey.h"

#include "LibraryFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef ZP_JBN1_MODULE
#error "the build names the JBN1 library"
#endif

using zp::com::ComPtr;

namespace
{
class JBN1DataLibrary : public zp::testing::LibraryFixture
{
protected:
    JBN1DataLibrary() : LibraryFixture(ZP_JBN1_MODULE) {}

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
} // namespace

// Rows: each data class by its version-independent ProgID, the class id it names, the interfaces it
// answers and those of the other data classes it does not.
TEST_F(JBN1DataLibrary, DataClassesByProgIdAnswerTheirInterfaces)
{
    struct Case
    {
        const char* progId;
        CLSID clsid;
        std::vector<IID> answers;
    };
    const Case cases[] = {
        {"JBN1MonDat.JBN1MonDat", zp::driver::CLSID_JBN1MonDat, {IID_IJBN1MonDat, IID_IConnectionPointContainer}},
        {"JBN1SA.JBN1SA", zp::driver::CLSID_JBN1SA, {IID_IJBN1SA, IID_IConnectionPointContainer}},
        {"JBN3Demod.JBN3Demod", zp::driver::CLSID_JBN3Demod, {IID_IJBN3Demod}},
        {"JBN1ArchDat.JBN1ArchDat", zp::driver::CLSID_JBN1ArchDat, {IID_IJBN1ArchDat, IID_IConnectionPointContainer}},
    };
    const IID all[] = {IID_IJBN1MonDat, IID_IJBN1SA, IID_IJBN3Demod, IID_IJBN1ArchDat, IID_IConnectionPointContainer};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.progId);
        CLSID clsid{};
        ASSERT_HR(S_OK, CLSIDFromProgID(c.progId, &clsid));
        EXPECT_EQ(clsid, c.clsid);
        ComPtr<IUnknown> object;
        ASSERT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)))
            << zp::com::ActivationErrorText();
        ExpectInterfaces(object.Get(), all, c.answers);
        // Each container has no connection point.
        ComPtr<IConnectionPointContainer> container;
        if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&container))))
        {
            ComPtr<IConnectionPoint> point;
            EXPECT_HR(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(c.answers.front(), &point));
        }
    }
}

// JBN3Demod is found by "JBN3Demod.JBN3Demod(.1)", while its class key names "JBN1.JBN3Demod" and the
// current version "JBN1.JBN3Demod.1", under which nothing is registered.
TEST_F(JBN1DataLibrary, JBN3DemodRegistration)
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
