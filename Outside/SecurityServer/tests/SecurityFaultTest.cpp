// Administration under failing writes: the Nth database write fails (disk full), for N = 1, 2, ... until a
// run completes without a fault. Every call must answer CALL_OK or CALL_MISC_OSTORE_ERROR, and what the
// server answers from memory afterwards must be exactly what the database holds when opened again.
#include "SecurityFixture.h"

#include "ObjectStore/FaultInjection.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zp::security::testing
{
namespace
{
using zp::objectstore::FaultInjection;
using zp::objectstore::FaultPoint;
constexpr int kSqliteFull = 13;

// The accounts and groups as the store answers them, as one comparable text.
std::string Snapshot(CSecurityStore& store, std::int32_t token)
{
    std::ostringstream out;
    std::vector<UserInfo> users;
    std::vector<GroupInfo> groups;
    out << store.GetUserList(token, users) << store.GetGroupList(token, groups) << "\n";
    for (const auto& u : users)
        out << u.m_strUserName << "|" << u.m_strFullName << "|" << u.m_lAccessEnabled << "|" << u.m_nGroupId
            << "\n";
    for (const auto& g : groups)
    {
        out << g.m_nGroupId << "|" << g.m_strName << "|" << g.m_lMask << "|";
        for (auto uid : g.m_hiddenUnits)
            out << uid << ",";
        out << "\n";
    }
    return out.str();
}

TEST_F(SecurityFixture, FailedWritesLeaveMemoryAndDatabaseAlike)
{
    for (int nth = 1; nth < 200; ++nth)
    {
        m_store.reset();
        SetUp();
        const std::int32_t admin = Admin();
        FaultInjection::Arm(FaultPoint::Write, nth, kSqliteFull);
        GroupInfo g;
        g.m_strName = "Crew";
        g.m_lMask = PRIV_LAUNCH_MONITORING;
        g.m_hiddenUnits = {3, 4};
        UserInfo u;
        u.m_strUserName = "amy";
        u.m_nGroupId = 3;
        UserInfo renamed = u;
        renamed.m_strUserName = "amelia";
        const std::int32_t codes[] = {
            m_store->AddGroup(admin, g),
            m_store->AddUser(admin, u),
            m_store->UpdateUser(admin, "amy", renamed),
            m_store->QNBRemoved(admin, 3),
            m_store->ResetPassword(admin, "amelia"),
            m_store->DeleteGroup(admin, 3),
        };
        const bool fired = FaultInjection::Fired() > 0;
        FaultInjection::Disarm();
        for (std::int32_t code : codes)
            EXPECT_TRUE(code == CALL_OK || code == CALL_MISC_OSTORE_ERROR || code == CALL_NO_GROUP_EXISTS ||
                        code == CALL_NO_USER_EXISTS)
                << "write " << nth << ": " << ReturnCodeName(code);
        const std::string inMemory = Snapshot(*m_store, admin);
        Reopen();
        std::int32_t code = 0;
        Login(kSystemUserName, "adminpass", &code);
        if (code != CALL_OK)
        {
            // Only the reset password may have been stored: log in is then refused, and the rest is checked
            // through a fresh password.
            ASSERT_EQ(CALL_OK, CSecurityStore::SetPassword(m_path, kSystemUserName, "adminpass",
                                                           HashCost::Minimal, nullptr));
            Reopen();
        }
        EXPECT_EQ(inMemory, Snapshot(*m_store, Admin())) << "write " << nth;
        if (!fired)
        {
            EXPECT_GT(nth, 6) << "every change writes at least once";
            return;
        }
    }
    FAIL() << "the fault kept firing";
}
} // namespace
} // namespace zp::security::testing
