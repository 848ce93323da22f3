// The element managers' fixture for the port's data connections (live, analyzer, demodulator): the port
// fixture with COM on the test's thread and the server's address 127.0.0.1, the recording fake drivers
// registered and reset, the hierarchy and internal-event recorders, a test interface cache holding the
// permission fake and an event log of the test process that records every entry, and what the families
// share of their control unit: its element, its firmware and address, data ports, and the real JBN1 library
// against the scriptable test unit with a pusher playing the card's data socket.
#pragma once

#include "ElementManagerFixture.h"
#include "FakeDrivers.h"
#include "PortTestSupport.h"
#include "RecordingEventLog.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Com/ClassRegistry.h"
#include "Com/ThreadWait.h"
#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/TestUnit/CTestDataPusher.h"
#include "Drivers/TestUnit/CTestUnit.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Remote/ServerObjects.h"

#include <gtest/gtest.h>
#include <Ice/Proxy.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zp::server::testing
{
class DataFamilyTest : public PortTest
{
protected:
    void SetUp() override
    {
        PortTest::SetUp();
        if (HasFatalFailure())
            return;
        BeginDriverTest(m_scratch, "127.0.0.1");
        if (HasFatalFailure())
            return;
        ASSERT_HR(S_OK, zp::testing::RegisterFakeDrivers()) << zp::com::ActivationErrorText();
        set_element_hierarchy_update(std::make_shared<CRecordingHierarchyUpdate>(m_hierarchy));
        set_internal_event_recorder([](const std::string&, int, LONG, LONG) {});
        zp::testing::FakeDrivers::Reset();

        zp::remote::CObjectFacets log;
        log.facets["ILogEvent"] = m_log;
        m_logObject = zp::remote::ExportObject(std::move(log));
        ASSERT_NE(nullptr, m_logObject);
        m_cache = std::make_unique<CServerInterfaceCache>(
            std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>>{
                {SLOT_CHECK_PERMISSION, m_permissionObject->ice_facet("ICheckPermission")},
                {SLOT_LOG_EVENT, m_logObject->ice_facet("ILogEvent")}});
        set_interface_cache(m_cache.get());
    }
    void TearDown() override
    {
        // Driver objects go before COM ends and before their unit.
        m_pusher.Close();
        ReleaseDriverObjects();
        m_testUnit.Stop();
        zp::device::SetDevicePortMapperPort(0);
        zp::driver::SetCallTimeoutForTesting(0);
        set_interface_cache(nullptr);
        m_cache.reset();
        if (m_logObject)
            zp::remote::UnexportObject(m_logObject);
        set_internal_event_recorder(nullptr);
        set_element_hierarchy_update(nullptr);
        EndDriverTest();
        PortTest::TearDown();
    }

    // Whether the event log got the connection-failure entry of the driver interface `name`.
    bool FailureReported(const std::string& name)
    {
        for (const auto& e : m_log->Events())
            if (e.text == "Connection failed trying to reach " + name + ".")
                return true;
        return false;
    }

    // The family's driver objects let go (its process-wide maps emptied).
    virtual void ReleaseDriverObjects() = 0;

    void SetUnitFirmware(const std::string& revision)
    {
        ASSERT_HR(S_OK, With(m_unit, [&](Transaction&, CNetworkElement& e)
                             { dynamic_cast<CQNB&>(e).m_hardware.set_software_revision(revision); }));
    }
    void SetUnitAddress(const std::string& address)
    {
        ASSERT_HR(S_OK, With(m_unit, [&](Transaction&, CNetworkElement& e)
                             { dynamic_cast<CQNB&>(e).set_ip_address(address); }));
    }
    // An enabled port of `card` with its number, then `set` on it.
    LONG AddDataPort(LONG card, LONG number, const std::function<void(CJBNPort&)>& set = {})
    {
        return AddElement<CJBNPort>(card,
                                    [&](CJBNPort& p)
                                    {
                                        p.m_portNumber = number;
                                        p.m_status.m_enabled = 1;
                                        if (set)
                                            set(p);
                                    });
    }
    // The real JBN1 library, the test unit serving the card's `program` on `address` as the unit's address;
    // a call time-out of `timeoutSeconds` (0: the driver's own) for a unit that goes silent.
    void StartUnit(const char* address, const char* program, int timeoutSeconds = 0)
    {
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_JBN1_MODULE)) << zp::com::ActivationErrorText();
        ASSERT_HR(S_OK, m_testUnit.Start(address, 0, {program}));
        zp::device::SetDevicePortMapperPort(m_testUnit.PortMapperPort());
        zp::driver::SetCallTimeoutForTesting(timeoutSeconds);
        m_unitAddress = address;
        SetUnitAddress(address);
    }

    LONG m_unit = 0;
    LONG m_card = 0;
    CTestUnit m_testUnit;
    CTestDataPusher m_pusher;
    std::string m_unitAddress; // the data socket takes the unit's connection only from there
    zp::testing::ScratchDir m_scratch;
    std::shared_ptr<CRecordingLog> m_log = std::make_shared<CRecordingLog>();
    std::shared_ptr<Ice::ObjectPrx> m_logObject;
    std::unique_ptr<CServerInterfaceCache> m_cache;
};

// A suite whose unit calls all run outside update transactions: the count of blocking calls made while one
// is open does not grow across each of its tests.
template <class Base> class NoUnitCallInUpdateTransaction : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        m_callsInUpdateTransactions = zp::com::BlockingCallsInUpdateTransactions();
    }
    void TearDown() override
    {
        EXPECT_EQ(m_callsInUpdateTransactions, zp::com::BlockingCallsInUpdateTransactions())
            << "a unit call ran while an update transaction was open";
        Base::TearDown();
    }

private:
    long m_callsInUpdateTransactions = 0;
};
} // namespace zp::server::testing
