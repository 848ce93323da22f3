// A machine hive and a secrets store of the test's own for the server's settings.
#pragma once

#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Registry/RegistryKey.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace zp::server
{
// Points the registry hive and the secrets store at paths in a scratch directory through
// environment variables. These belong to the whole process, so TearDown removes them again, and
// tests using this fixture must not run side by side in one process.
class ServerUtilitiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv("ZP_SITE");
        ::setenv("ZP_REG_HKLM", (m_dir / "HKLM.hive").c_str(), 1);
        ::setenv("ZP_SECRETS", (m_dir / "secrets").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("ZP_REG_HKLM");
        ::unsetenv("ZP_SECRETS");
    }

    // Opens the server key, creating it when absent, so the first write in a test also makes the
    // key. It uses EXPECT because a fatal assertion cannot stand in a function that returns a
    // value.
    static zp::reg::CRegistryKey ServerKey()
    {
        zp::reg::CRegistryKey key;
        EXPECT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key));
        return key;
    }
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    static void SetText(const char* name, const std::string& value)
    {
        ASSERT_EQ(ERROR_SUCCESS, ServerKey().WriteString(name, value));
    }
    static void SetDword(const char* name, DWORD value)
    {
        ASSERT_EQ(ERROR_SUCCESS, ServerKey().WriteDword(name, value));
    }
    static void DeleteValue(const char* name) { ASSERT_EQ(ERROR_SUCCESS, ServerKey().DeleteValue(name)); }

    zp::testing::ScratchDir m_dir;
};
} // namespace zp::server
