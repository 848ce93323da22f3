// A fixture for the tests of an in-process library as the class registry sees it: registry hives in a
// scratch folder, COM initialised, and the library registered before each test.
#pragma once

#include "ZpTesting.h"

#include "Com/Apartment.h"
#include "Com/ClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

namespace zp::testing
{
class LibraryFixture : public ::testing::Test
{
protected:
    explicit LibraryFixture(const char* szModule) : m_module(std::filesystem::canonical(szModule).string()) {}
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

    // Expects object to answer exactly the interfaces of answers among those of all.
    static void ExpectInterfaces(IUnknown* object, std::span<const IID> all, std::span<const IID> answers)
    {
        for (const IID& iid : all)
        {
            const bool expected = std::find(answers.begin(), answers.end(), iid) != answers.end();
            void* p = nullptr;
            EXPECT_HR(expected ? S_OK : E_NOINTERFACE, object->QueryInterface(iid, &p)) << StringFromGUID(iid);
            if (p)
                static_cast<IUnknown*>(p)->Release();
        }
    }

    ScratchDir m_scratch;
    const std::string m_module;
};
} // namespace zp::testing
