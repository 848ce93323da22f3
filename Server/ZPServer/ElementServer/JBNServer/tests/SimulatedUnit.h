// A headless Brackwater for the tests that drive the real JBN1 classes (test code only).
#pragma once

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Registry/RegistryKey.h"

#include "ChildProcess.h"
#include "FreePort.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zp::server::testing
{
// A headless Brackwater (the program `exe`) on `address` with a port mapper of its own on a free port there,
// booted, with a JBN1 card in slot 3; this process's drivers and the driver library (its registry value,
// read by its own copy) told the port. Fails the test when the simulator does not come up.
inline void StartSimulatedUnit(const char* exe, const zp::testing::ScratchDir& scratch, const char* address,
                               std::unique_ptr<zp::testing::CChildProcess>& simulator,
                               std::uint16_t& portMapper)
{
    portMapper = zp::testing::FreePortOn(address);
    ASSERT_NE(0, portMapper);
    zp::device::SetDevicePortMapperPort(portMapper);
    zp::reg::CRegistryKey device;
    ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey,
                                                           KEY_ALL_ACCESS, device));
    ASSERT_EQ(ERROR_SUCCESS, device.WriteDword(zp::device::kPortMapperValue, portMapper));
    simulator = std::make_unique<zp::testing::CChildProcess>(
        exe,
        std::vector<std::string>{"--headless", "--boot", "--address", address, "--portmapper-port",
                                 std::to_string(portMapper), "--firmware", (scratch / "Firmware").string()},
        scratch.path(), false);
    ASSERT_TRUE(simulator->Started()) << "Brackwater could not be started: " << exe;
    const std::string ready = simulator->ReadLine(20000);
    ASSERT_EQ(0u, ready.rfind("ok on line at", 0)) << "Brackwater did not come up: \"" << ready << "\"";
    ASSERT_EQ("ok", simulator->Command("slot 3 detected 2"));
}

// Ends the simulator of StartSimulatedUnit (when it runs) and forgets its port.
inline void StopSimulatedUnit(std::unique_ptr<zp::testing::CChildProcess>& simulator)
{
    if (simulator)
    {
        (void)simulator->Command("quit");
        (void)simulator->Wait(5000);
        simulator.reset();
    }
    zp::device::SetDevicePortMapperPort(0);
}
} // namespace zp::server::testing
