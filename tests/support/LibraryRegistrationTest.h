// The fixture of the tests that see an in-process library as the class registry does: hives in a scratch
// folder, COM started on the test's thread and the library registered; and the checks those tests share.
// Header-only; a test using it links zp_com and zp_registry.
#pragma once

#include "Com/Apartment.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Registry/RegistryKey.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zp::testing
{
class LibraryRegistrationTest : public ::testing::Test
{
protected:
    explicit LibraryRegistrationTest(const char* szModule)
        : m_module(std::filesystem::canonical(szModule).string())
    {
    }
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

    // The class of progId is clsid, and an object of it answers every interface of answers and none other
    // of all. Returns the object (null when it could not be made).
    zp::com::ComPtr<IUnknown> ExpectClass(const char* progId, REFCLSID clsid, const std::vector<IID>& answers,
                                          const std::vector<IID>& all)
    {
        SCOPED_TRACE(progId);
        zp::com::ComPtr<IUnknown> object;
        CLSID found{};
        EXPECT_HR(S_OK, CLSIDFromProgID(progId, &found));
        EXPECT_EQ(found, clsid);
        EXPECT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)))
            << zp::com::ActivationErrorText();
        if (!object)
            return object;
        for (const IID& iid : all)
        {
            const bool expected = std::find(answers.begin(), answers.end(), iid) != answers.end();
            void* p = nullptr;
            EXPECT_HR(expected ? S_OK : E_NOINTERFACE, object->QueryInterface(iid, &p))
                << StringFromGUID(iid);
            if (p)
                static_cast<IUnknown*>(p)->Release();
        }
        return object;
    }

    // Whether the type library's key is in the machine hive.
    static bool TypeLibraryRegistered(REFGUID libid)
    {
        zp::reg::CRegistryKey key;
        return zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE,
                                           "Software\\Classes\\TypeLib\\" + StringFromGUID(libid), KEY_READ,
                                           key) == ERROR_SUCCESS;
    }

    ScratchDir m_scratch;
    const std::string m_module;
};
} // namespace zp::testing
