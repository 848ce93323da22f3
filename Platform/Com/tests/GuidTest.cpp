// GUID text round trips and the codes shown for standard HRESULTs.
#include "Com/Guid.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace
{
constexpr GUID kSample = MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");

// Round trip keeps the value and prints the upper-case brace form whatever case was read.
TEST(Guid, TextRoundTrip)
{
    EXPECT_EQ(StringFromGUID(kSample), "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");
    GUID parsed;
    ASSERT_EQ(GUIDFromString("{e1e1f603-5464-11d1-b74d-00a0c909e2dc}", &parsed), S_OK);
    EXPECT_EQ(parsed, kSample);
    ASSERT_EQ(GUIDFromString("E1E1F603-5464-11D1-B74D-00A0C909E2DC", &parsed), S_OK);
    EXPECT_EQ(parsed, kSample);
    EXPECT_EQ(kSample.Data1, 0xE1E1F603u);
    EXPECT_EQ(kSample.Data4[0], 0xB7u);
}

// Malformed texts give CO_E_CLASSSTRING and leave the output alone.
TEST(Guid, MalformedTextIsRejected)
{
    const char* cases[] = {
        "",                                        // empty
        "{E1E1F603-5464-11D1-B74D-00A0C909E2D}",   // one digit short
        "{E1E1F603-5464-11D1-B74D-00A0C909E2DCX}", // one too many
        "{E1E1F603+5464-11D1-B74D-00A0C909E2DC}",  // wrong separator
        "{G1E1F603-5464-11D1-B74D-00A0C909E2DC}",  // not hex
        "(E1E1F603-5464-11D1-B74D-00A0C909E2DC)",  // wrong brackets
    };
    for (const char* text : cases)
    {
        GUID out = kSample;
        EXPECT_EQ(GUIDFromString(text, &out), CO_E_CLASSSTRING) << text;
        EXPECT_EQ(out, kSample) << text;
    }
}

TEST(Guid, NewGuidsDiffer)
{
    EXPECT_NE(NewGuid(), NewGuid());
    EXPECT_EQ(NewGuid().Data3 >> 12, 4);
}

TEST(HResult, CodesAndNames)
{
    EXPECT_EQ(static_cast<unsigned>(E_UNEXPECTED), 0x8000FFFFu);
    EXPECT_EQ(static_cast<unsigned>(E_INVALIDARG), 0x80070057u);
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(RPC_E_SERVERCALL_RETRYLATER));
    EXPECT_HR(RPC_E_CALL_REJECTED, RPC_E_CALL_REJECTED);
    EXPECT_EQ(HResultText(RPC_E_CALL_REJECTED), "RPC_E_CALL_REJECTED");
    EXPECT_EQ(HResultText(static_cast<HRESULT>(0x8004200Cu)), "0x8004200C");
    EXPECT_EQ(HRESULT_FROM_WIN32(1747), RPC_S_UNKNOWN_AUTHN_SERVICE_HR);
}
} // namespace
