// The test object of the remoting tests: ITestCalls and ITestFiltered over one shared state, and the
// message filter the test server registers. Test code only.
#pragma once

#include "Com/Guid.h"
#include "Remote/MessageFilter.h"
#include "Remote/ServerObjects.h"

namespace zp::remote::test
{
inline constexpr CLSID CLSID_TestA = MakeGuid("{5A0E0001-7E57-4C1A-9E11-0000000000A1}");
inline constexpr CLSID CLSID_TestB = MakeGuid("{5A0E0001-7E57-4C1A-9E11-0000000000B2}");
inline constexpr CLSID CLSID_TestMta = MakeGuid("{5A0E0001-7E57-4C1A-9E11-0000000000C3}");
inline constexpr CLSID CLSID_TestFront = MakeGuid("{5A0E0001-7E57-4C1A-9E11-0000000000D4}");

// Makes one test object (facets "ITestCalls" and "ITestFiltered").
HRESULT MakeTestObject(CObjectFacets& made);

// Makes one forwarding object: a twin of CLSID_TestB in its own process, ITestCalls forwarded to it, with
// Sleep answered E_NOTIMPL by the front itself.
HRESULT MakeFrontObject(CObjectFacets& made);

// How many sinks all live test objects hold.
int LiveSinkCount();

// Refuses ITestFiltered with "retry later" while the apartment waits on an outgoing call; retries its own
// refused calls every 50 ms for up to retryLimitMs.
class CTestMessageFilter final : public IMessageFilter
{
public:
    explicit CTestMessageFilter(DWORD retryLimitMs = 10000) : m_retryLimitMs(retryLimitMs) {}
    DWORD HandleInComingCall(DWORD dwCallType, DWORD dwTickCount,
                             const INTERFACEINFO* pInterfaceInfo) override;
    DWORD RetryRejectedCall(DWORD dwTickCount, DWORD dwRejectType) override;
    DWORD MessagePending(DWORD, DWORD) override { return PENDINGMSG_WAITNOPROCESS; }

private:
    DWORD m_retryLimitMs;
};
} // namespace zp::remote::test
