// The three judging rules of a permission check as a table of answers, and an object made without a
// security server.
#include "Server/SideServer/PermissionCheck.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include <gtest/gtest.h>

namespace zp::server
{
namespace
{
// One answer of the security server, as call result, granted flag and code, with the return code
// expected under each of the three rules.
struct RuleCase
{
    const char* what;
    HRESULT hr;
    std::int32_t granted;
    std::int32_t code;
    std::int32_t frame, grantedOnly, snapshot; // the return code under each rule
};

// The grantedOnly column follows the granted flag alone, so a failed call with granted 1 still
// gives CALL_OK. The other two columns agree in every row: they also need a successful call and
// code 0, and they report code 30 as not logged in. S_FALSE counts as success.
const RuleCase kRuleCases[] = {
    {"granted, code 0", S_OK, 1, 0, CALL_OK, CALL_OK, CALL_OK},
    {"logged off (30)", S_OK, 0, 30, CALL_USER_NOT_LOGGED, CALL_NO_PERMISSION, CALL_USER_NOT_LOGGED},
    {"granted 0", S_OK, 0, 0, CALL_NO_PERMISSION, CALL_NO_PERMISSION, CALL_NO_PERMISSION},
    {"another code", S_OK, 1, 1, CALL_NO_PERMISSION, CALL_OK, CALL_NO_PERMISSION},
    {"failed call", E_FAIL, 1, 0, CALL_NO_PERMISSION, CALL_OK, CALL_NO_PERMISSION},
    {"failed call, nothing back", static_cast<HRESULT>(0x800706BA), 0, 0, CALL_NO_PERMISSION,
     CALL_NO_PERMISSION, CALL_NO_PERMISSION},
    {"success code", S_FALSE, 1, 0, CALL_OK, CALL_OK, CALL_OK},
};

TEST(SideServerPermissionRuleTest, EachRuleJudgesTheAnswer)
{
    // EXPECT lets the loop go on after a mismatch, and the row's text tells which answer was
    // misjudged.
    for (const RuleCase& c : kRuleCases)
    {
        EXPECT_EQ(c.frame, ReturnCodeOf(JudgePermission(c.hr, c.granted, c.code, kFramePermissionRule)))
            << c.what;
        EXPECT_EQ(c.grantedOnly,
                  ReturnCodeOf(JudgePermission(c.hr, c.granted, c.code, kGrantedOnlyPermissionRule)))
            << c.what;
        EXPECT_EQ(c.snapshot, ReturnCodeOf(JudgePermission(c.hr, c.granted, c.code, kSnapshotPermissionRule)))
            << c.what;
    }
}
} // namespace
} // namespace zp::server
