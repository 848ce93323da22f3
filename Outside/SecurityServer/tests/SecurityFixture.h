// A fresh security database in a scratch folder with a stepping clock and the cheap hash, and helpers to
// log the standard accounts in. Test code only.
#pragma once

#include "Outside/SecurityServer/SecurityCodes.h"
#include "Outside/SecurityServer/SecurityStore.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zp::security::testing
{
// Gives each test a database created in a scratch folder, with the system user's password set, and
// a store opened on it. Tests act through m_store with the tokens that Login and Admin return.
// Reopen puts a new store on the same file, which shows what was really written. The store's clock
// reads m_now, which stands still until Advance moves it.
class SecurityFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = m_dir / "ZPSecurity.db";
        ASSERT_HR(S_OK, CSecurityStore::InitializeDatabase(m_path, nullptr));
        ASSERT_EQ(CALL_OK, CSecurityStore::SetPassword(m_path, kSystemUserName, "adminpass",
                                                       HashCost::Minimal, nullptr));
        Reopen();
    }

    void Reopen()
    {
        // The old store is destroyed before the new one opens the same file.
        m_store.reset();
        SecurityOptions options;
        options.m_cost = HashCost::Minimal;
        options.m_sessionTimeout = std::chrono::seconds(360);
        options.m_maxGroups = 5;
        options.m_now = [this] { return m_now; };
        std::string error;
        // A failed ASSERT leaves only this function, so the caller still runs on.
        ASSERT_HR(S_OK, CSecurityStore::Open(m_path, options, m_store, &error)) << error;
    }

    // Passing code hands a refusal to the caller; without it, anything but CALL_OK fails the test.
    std::int32_t Login(const std::string& user, const std::string& password, std::int32_t* code = nullptr)
    {
        std::string version;
        std::int32_t token = 0;
        const std::string client = "v2.7";
        const std::int32_t c = m_store->Login(user, password, &client, version, token);
        if (code)
            *code = c;
        else
            EXPECT_EQ(CALL_OK, c) << ReturnCodeName(c) << " for " << user;
        return token;
    }

    std::int32_t Admin() { return Login(kSystemUserName, "adminpass"); }

    // Adds an ordinary user with a password in the group.
    void AddUser(std::int32_t adminToken, const std::string& name, std::int32_t group,
                 const std::string& password = "userpass")
    {
        UserInfo u;
        u.m_strUserName = name;
        u.m_strFullName = "Full " + name;
        u.m_nGroupId = group;
        ASSERT_EQ(CALL_OK, m_store->AddUser(adminToken, u)) << name;
        // Written by path to the database, not through the open m_store.
        ASSERT_EQ(CALL_OK, CSecurityStore::SetPassword(m_path, name, password, HashCost::Minimal, nullptr));
    }

    // Finds the new group's id by name in the list: the first match, or 0 if none.
    std::int32_t AddGroup(std::int32_t adminToken, const std::string& name, std::int32_t mask)
    {
        GroupInfo g;
        g.m_strName = name;
        g.m_lMask = mask;
        EXPECT_EQ(CALL_OK, m_store->AddGroup(adminToken, g)) << name;
        std::vector<GroupInfo> groups;
        EXPECT_EQ(CALL_OK, m_store->GetGroupList(adminToken, groups));
        for (const auto& x : groups)
            if (x.m_strName == name)
                return x.m_nGroupId;
        return 0;
    }

    void Advance(std::chrono::seconds s) { m_now += s; }

    zp::testing::ScratchDir m_dir;
    std::filesystem::path m_path;
    Clock::time_point m_now = Clock::time_point(std::chrono::hours(1000));
    // Declared last, so destroyed first, while m_now and the folder it uses still exist.
    std::unique_ptr<CSecurityStore> m_store;
};
} // namespace zp::security::testing
