// A fixture for the tests of an in-process library as the class registry sees it: registry hives in a
// scratch folder, COM initialised, and the library registered before each test.
#pragma once

#include "ZpTesting.h"

#include "Com/Apartment.h"
#include "Com/ClassRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

    ScratchDir m_scratch;
    const std::string m_module;
};
} // namespace zp::testing
