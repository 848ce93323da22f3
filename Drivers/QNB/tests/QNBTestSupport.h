// What the QNB driver tests share: a scriptable test unit on an address of its own with the driver's
// port-mapper port pointed at it, and a short call time-out so that a silent unit is seen within seconds.
#pragma once

#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/TestUnit/CTestUnit.h"

#include "Com/Bstr.h"
#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/DeviceRpcClient.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace zp::qnb::testing
{
inline constexpr int kTestCallTimeoutSeconds = 2;

class UnitFixture : public ::testing::Test
{
protected:
    // The unit's address; each test program uses its own so that programs may run side by side.
    void StartUnit(const char* szAddress, std::initializer_list<const char*> programs)
    {
        m_address = szAddress;
        ASSERT_HR(S_OK, m_unit.Start(szAddress, 0, programs));
        zp::device::SetDevicePortMapperPort(m_unit.PortMapperPort());
        zp::driver::SetCallTimeoutForTesting(kTestCallTimeoutSeconds);
    }
    void TearDown() override
    {
        m_unit.Stop();
        zp::device::SetDevicePortMapperPort(0);
        zp::driver::SetCallTimeoutForTesting(0);
    }
    BSTR Address() { return (m_bstrAddress = zp::com::CBstr(m_address)).Get(); }

    CTestUnit m_unit;
    std::string m_address;
    zp::com::CBstr m_bstrAddress;
};

// The last request's argument of a procedure, decoded into record (free pointers with FreeBody).
inline bool LastArgs(const CTestUnit& unit, const char* program, std::uint32_t proc, void* record)
{
    const auto requests = unit.Requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (it->strProgram == program && it->ulProc == proc)
            return CTestUnit::DecodeArgs(*it, record);
    return false;
}
} // namespace zp::qnb::testing
