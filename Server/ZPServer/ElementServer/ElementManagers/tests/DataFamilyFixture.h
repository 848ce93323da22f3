// The element managers' fixture for the port's data connections (live, analyzer, demodulator): the port
// fixture with COM on the test's thread and the server's address 127.0.0.1, the recording fake drivers
// registered and reset, the hierarchy and internal-event recorders, and a test interface cache holding the
// permission fake and an event log of the test process that records every entry.
#pragma once

#include "ElementManagerFixture.h"
#include "FakeDrivers.h"
#include "PortTestSupport.h"
#include "RecordingEventLog.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"

#include "Com/ThreadWait.h"
#include "Remote/ServerObjects.h"

#include <gtest/gtest.h>
#include <Ice/Ice.h>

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
    // After the derived fixture has let its driver objects go.
    void TearDown() override
    {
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
