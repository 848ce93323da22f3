// Class ids and names of the side-server test programs.
#pragma once

#include "Com/Guid.h"

namespace zp::server::test
{
inline constexpr CLSID CLSID_SideTest = MakeGuid("{5E1D7A01-3C2B-4F6E-9A10-2B7C4D5E6F01}");
// The same class, made with a security class that nobody serves: the object holds no permission interface.
inline constexpr CLSID CLSID_SideTestNoSecurity = MakeGuid("{5E1D7A02-3C2B-4F6E-9A10-2B7C4D5E6F01}");
inline constexpr CLSID CLSID_NobodyServes = MakeGuid("{5E1D7A03-3C2B-4F6E-9A10-2B7C4D5E6F01}");
inline constexpr const char* kSideTestAppId = "{5E1D7A00-3C2B-4F6E-9A10-2B7C4D5E6F01}";
inline constexpr const char* kSideTestLibId = "{5E1D7A0F-3C2B-4F6E-9A10-2B7C4D5E6F01}";
// The minimal server's database path value under HKLM "Software\Kestrow\YD\Server".
inline constexpr const char* kSideTestDatabaseValue = "ZPSideTestDatabase";
// Rules of ISideTest::CheckRight.
enum SideTestRule
{
    kRuleFrame = 0,
    kRuleGrantedOnly = 1,
    kRuleSnapshot = 2,
};
} // namespace zp::server::test
