// Test fixture: both registry hives in files of a fresh scratch folder for each test.
#pragma once

#include "Registry/Registry.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class ScratchHivesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("ZP_REG_HKLM", (m_dir / "HKLM.hive").c_str(), 1);
        setenv("ZP_REG_HKCU", (m_dir / "HKCU.hive").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZP_REG_HKLM");
        unsetenv("ZP_REG_HKCU");
    }

public:
    // Creates (or opens) a key for reading and writing; the test closes it.
    static HKEY CreateKey(HKEY root, const std::string& path)
    {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyEx(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                KEY_READ | KEY_WRITE, nullptr, &key, nullptr))
            << path << ": " << RegLastErrorText();
        return key;
    }

    static void SetValue(HKEY key, const std::string& name, DWORD type, const std::string& bytes)
    {
        EXPECT_EQ(ERROR_SUCCESS,
                  RegSetValueEx(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<DWORD>(bytes.size())))
            << name << ": " << RegLastErrorText();
    }

protected:
    zp::testing::ScratchDir m_dir;
};
