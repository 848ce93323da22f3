// The performance history of the port manager in the element managers' fixture: a control unit with a
// card in slot 3 (range 5 to 65 MHz) and real port elements, IPerformanceDataView of one or more manager
// objects and PurgePerformance, against the fake JBN1ArchDat of the recording fake drivers (traces the
// test delivers into the driver's three request slots) and a recording event log.
#include "DataFamilyFixture.h"
#include "ElementManagerFixture.h"
#include "FakeArchiveDriver.h"
#include "FakeDrivers.h"
#include "PortTestSupport.h"
#include "RecordingEventLog.h"

#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerClasses.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManagerArchive.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Com/ThreadWait.h"
#include "ObjectStore/Database.h"
#include "Remote/Modal.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibPerformance.h"

#include <gtest/gtest.h>
#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zp::server::testing
{
namespace
{
using zp::testing::FakeArchiveDriver;
using zp::testing::FakeDrivers;

// A token in the tests' own rights table: SetUp grants it everything, so a call made with it that
// fails has failed for some other reason than permission.
constexpr LONG kViewer = 501;
constexpr LONG kPerfReader = 502; // may connect, may not purge
constexpr HRESULT kPerfNoSuchElement = static_cast<HRESULT>(0x80044020u);
constexpr HRESULT kPerfNoPermission = static_cast<HRESULT>(0x80044005u);
constexpr HRESULT kPerfNoServerAddress = static_cast<HRESULT>(0x80044012u);
constexpr HRESULT kNotLogged = static_cast<HRESULT>(0x80044018u);
constexpr HRESULT kNoConnection = static_cast<HRESULT>(0x80044022u);
constexpr HRESULT kNotConnected = static_cast<HRESULT>(0x80044023u);
constexpr HRESULT kPerfDisabled = static_cast<HRESULT>(0x80044024u);
constexpr HRESULT kBadArgument = static_cast<HRESULT>(0x80044028u);
constexpr HRESULT kPortHeld = static_cast<HRESULT>(0x80044310u);
// This and kEmptyTrace have the top bit clear, so SUCCEEDED() is true for both and only an exact
// comparison tells them from S_OK. Setting that bit gives a different answer: 0x80044313 is the
// end of a directory or of a series, while 0x00044313 means that the trace has not arrived yet.
constexpr HRESULT kNotArrived = static_cast<HRESULT>(0x00044313u);
constexpr HRESULT kEmptyTrace = static_cast<HRESULT>(0x00044315u);
constexpr HRESULT kPending = static_cast<HRESULT>(0x80044316u);
constexpr HRESULT kNoRequest = static_cast<HRESULT>(0x80044317u);
constexpr HRESULT kLocked = static_cast<HRESULT>(0x8004431Bu);
// The event type PurgeEvents looks for among the recorded log entries.
constexpr int kPurgeEventType = 0x10000000;

// One manager object of a viewer: its state and its performance methods.
struct PerformanceViewer
{
    // Must stay declared before `view`, which binds to *state. Members are initialised in
    // declaration order, so swapping the two would dereference a pointer that is not set yet.
    std::shared_ptr<CPortManagerState> state = std::make_shared<CPortManagerState>();
    CPerformanceDataView view{*state};
};

// Builds one unit, one card and two enabled ports before each test and undoes the process-wide
// registrations afterwards. The fake drivers, the archive driver map, the backup lock and the
// interface cache outlive a fixture object, so whatever a test changes there has to be put back.
class PerformanceViewTest : public PortTest
{
protected:
    void SetUp() override
    {
        // An ASSERT inside a called function leaves just that function, so HasFatalFailure is
        // asked after each set-up step whose failure would make the rest meaningless.
        PortTest::SetUp();
        if (HasFatalFailure())
            return;
        BeginDriverTest(m_scratch, "127.115.0.1");
        if (HasFatalFailure())
            return;
        ASSERT_HR(S_OK, zp::testing::RegisterFakeDrivers()) << zp::com::ActivationErrorText();
        set_internal_event_recorder([](const std::string&, int, LONG, LONG) {});
        // Clears the recorded calls and the injected failures, so the counts in a test start from
        // zero.
        FakeDrivers::Reset();
        m_rights.GrantAll(kViewer);
        // A purge asks for permission 1, which 0x40 does not include. This token therefore gets
        // through PSVConnect and is refused at PSVPurge.
        m_rights.Grant(kPerfReader, 0x40);
        register_performance_data_close();
        ExportLog();

        m_unit = AddUnit();
        // Slot and range come back in the driver's recorded arguments: SetFreqRange must receive 5
        // and 65, and Connect must name slot 3.
        m_card = AddElement<CJBN>(
            m_unit,
            [](CJBN& c)
            {
                c.m_hardware.set_model_number("JBN1");
                c.m_hardware.m_minFrequency = 5;
                c.m_hardware.m_maxFrequency = 65;
            },
            3);
        // Port numbers start at 0, so m_ports[n] is the port with number n. The ports start
        // enabled, because a disabled one answers kPerfDisabled before its connection is looked
        // at.
        for (LONG n = 0; n < 2; ++n)
            m_ports.push_back(AddElement<CJBNPort>(m_card,
                                                   [&](CJBNPort& p)
                                                   {
                                                       p.m_portNumber = n;
                                                       p.m_status.m_enabled = 1;
                                                   }));
    }
    void TearDown() override
    {
        // The map is static and holds the driver objects of open connections. A test that stopped
        // at a failed ASSERT may have left one there, which the next test would otherwise find.
        CJBNPort::s_archDriverMap.clear();
        // Takes back the lock a test may have set; left in place, it would make later purges
        // answer kLocked.
        set_backup_lock(BackupLockKind::Ports, {});
        register_family_close(PortFamily::Performance, {});
        // The global holds a plain pointer to the cache m_cache owns, so it is cleared before the
        // cache is destroyed.
        set_interface_cache(nullptr);
        m_cache.reset();
        // Null when SetUp stopped before ExportLog made the object.
        if (m_logObject)
            zp::remote::UnexportObject(m_logObject);
        set_internal_event_recorder(nullptr);
        EndDriverTest();
        PortTest::TearDown();
    }

    // The interface cache with the permission server and, unless `withLog` is false, the event log.
    void ExportLog(bool withLog = true)
    {
        // Replacing m_cache below destroys the old cache. Without this line the global would point
        // at a dead object until the new one is set.
        set_interface_cache(nullptr);
        // The log object is exported once and then reused. A derived fixture can therefore put its
        // own object in m_logObject and call this again to have it serve as the event log.
        if (!m_logObject)
        {
            zp::remote::CObjectFacets log;
            log.facets["ILogEvent"] = m_log;
            m_logObject = zp::remote::ExportObject(std::move(log));
            ASSERT_NE(nullptr, m_logObject);
        }
        std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>> slots{
            {SLOT_CHECK_PERMISSION, m_permissionObject->ice_facet("ICheckPermission")}};
        // Without this slot a purge cannot find the event log: it still erases the card's data,
        // but answers kNotLogged.
        if (withLog)
            slots.push_back({SLOT_LOG_EVENT, m_logObject->ice_facet("ILogEvent")});
        m_cache = std::make_unique<CServerInterfaceCache>(slots);
        set_interface_cache(m_cache.get());
    }

    // The port's stored connection word: 0 means the port is free, and while a connection is open
    // the word is that connection's key in s_archDriverMap.
    ULONG ArchWord(LONG uid)
    {
        // A start value that is not 0, so a read that failed cannot pass for a free port.
        ULONG word = 0xABCD;
        EXPECT_HR(S_OK, WithPort(uid, [&](Transaction&, CJBNPort& p) { word = p.m_archConnection; }));
        return word;
    }
    // The stored start of the port's performance history, which a purge moves to the current time
    // when the monitoring plan is enabled. The start value -7 is neither "not set" (0) nor a time,
    // so a failed read shows.
    LONG PsvTime(LONG uid)
    {
        LONG value = -7;
        EXPECT_HR(S_OK, WithPort(uid, [&](Transaction&, CJBNPort& p) { value = p.m_psvTime; }));
        return value;
    }
    void SetPlanEnabled(LONG uid, bool enabled)
    {
        ASSERT_HR(S_OK, WithPort(uid,
                                 [&](Transaction&, CJBNPort& p)
                                 {
                                     MONITORING_PLAN_HEADER_TAG header{};
                                     // The header is read, changed in one field and written back,
                                     // so the rest of the plan's header keeps its values.
                                     p.m_plan.get_header(header);
                                     header.enabled = enabled ? 1 : 0;
                                     p.m_plan.set_header(header);
                                 }));
    }
    // Counts in m_log alone. Where a fixture exports another log object in its place, the entries
    // go there and this stays at zero.
    std::size_t PurgeEvents()
    {
        std::size_t n = 0;
        for (const auto& e : m_log->Events())
            n += e.type == kPurgeEventType ? 1 : 0;
        return n;
    }
    // A viewer connected to `uid`, its connection open.
    void ConnectOpen(PerformanceViewer& viewer, LONG uid)
    {
        // S_OK from PSVConnect does not prove that the card was reached: a failed driver connect
        // also returns S_OK here and shows up in PSVCheckConnection. Both are needed before a test
        // may rely on an open connection.
        ASSERT_HR(S_OK, viewer.view.PSVConnect(kViewer, uid));
        ASSERT_HR(S_OK, viewer.view.PSVCheckConnection());
    }

    zp::testing::ScratchDir m_scratch;
    std::shared_ptr<CRecordingLog> m_log = std::make_shared<CRecordingLog>();
    std::shared_ptr<Ice::ObjectPrx> m_logObject;
    std::unique_ptr<CServerInterfaceCache> m_cache;
    LONG m_unit = 0;
    LONG m_card = 0;
    std::vector<LONG> m_ports;
};

TEST_F(PerformanceViewTest, ConnectReachesTheCardAndTheTracesPassThrough)
{
    PerformanceViewer viewer;
    ConnectOpen(viewer, m_ports[1]);
    // The whole list is compared, so the range must have been set exactly once for this connect.
    EXPECT_EQ(std::vector<std::string>{"5.000000,65.000000"},
              FakeDrivers::ArgsOf("IJBN1ArchDat.SetFreqRange"));
    ASSERT_EQ(1u, FakeDrivers::ArgsOf("IJBN1ArchDat.Connect").size());
    // The end of the arguments is slot 3, then port number 1, which belongs to m_ports[1].
    EXPECT_NE(std::string::npos, FakeDrivers::ArgsOf("IJBN1ArchDat.Connect")[0].find(",3,1"));

    // In each entry the first number is read back as Reserved, the fourth as EndTime and the last
    // as the number of points. The second entry thus gives 11, 300 and 5.
    FakeArchiveDriver::SetDirectory({{10, 1, 100, 200, 1, 1, 900, 4}, {11, 1, 200, 300, 1, 2, 900, 5}});
    JBN1ArchDirInfoStc entry{};
    ASSERT_HR(S_OK, viewer.view.PSVFindDirInfoFirst(0, &entry));
    EXPECT_EQ(10, entry.Reserved);
    // The same record goes in as the current position and comes out as the next entry. From entry
    // 10 the walk reaches entry 11, and one more step finds the end, which is a failure code and
    // not a success with an unchanged record.
    ASSERT_HR(S_OK, viewer.view.PSVFindDirInfoNext(&entry));
    EXPECT_EQ(300, entry.EndTime);
    EXPECT_HR(static_cast<HRESULT>(0x80044313u), viewer.view.PSVFindDirInfoNext(&entry));

    SHORT handle = 0;
    // A request just occupies the driver's slot and yields a handle. The trace exists once the
    // test delivers it, and the handle then fetches it.
    ASSERT_HR(S_OK, viewer.view.PSVReqSumTrace(100, 300, 2, &handle));
    JBN1ArchSumTraceStc sent{};
    sent.nDataValid = 1;
    sent.uNumDataPnts = 500;
    // The last of the 500 points is the one checked, so a copy that stopped short would fail.
    sent.dwStat[499] = -12.5;
    ASSERT_TRUE(FakeArchiveDriver::DeliverSum(sent));
    JBN1ArchSumTraceStc got{};
    ASSERT_HR(S_OK, viewer.view.PSVReadSumTrace(handle, &got));
    EXPECT_EQ(500, got.uNumDataPnts);
    EXPECT_EQ(-12.5, got.dwStat[499]);
}

TEST_F(PerformanceViewTest, RefusedConnectLeavesTheObjectOnItsOldPortAndNeverReachesTheOther)
{
    PerformanceViewer mine;
    PerformanceViewer other;
    ConnectOpen(mine, m_ports[0]);
    // After this the object remembers port 0 but has no open connection, the state in which a
    // refused connect to another port has to leave it.
    ASSERT_HR(S_OK, mine.view.PSVDisconnect());
    ConnectOpen(other, m_ports[1]);

    EXPECT_HR(kPortHeld, mine.view.PSVConnect(kViewer, m_ports[1]));
    EXPECT_EQ(m_ports[0], mine.state->remembered_uid());
    SHORT handle = 0;
    // These calls are judged by the remembered port 0, where nothing is open. Had the refused
    // connect switched the object to port 1, they would have acted on the other viewer's
    // connection.
    EXPECT_HR(kNotConnected, mine.view.PSVReqSumTrace(1, 2, 0, &handle));
    EXPECT_HR(kNotConnected, mine.view.PSVAbortMultTrace());
    EXPECT_HR(kNotConnected, mine.view.PSVPurge());
    EXPECT_HR(kNotConnected, mine.view.PSVDisconnect());
    // The zero counts show that the refusals came before the driver was called, so the other
    // viewer's card saw neither a request nor a purge.
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1ArchDat.ReqSumTrace"));
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1ArchDat.Purge"));
    EXPECT_HR(S_OK, other.view.PSVCheckConnection());
}

TEST_F(PerformanceViewTest, AFailedDriverStepFreesThePortForTheNextConnect)
{
    PerformanceViewer viewer;
    FakeDrivers::Fail("IJBN1ArchDat.Connect", static_cast<HRESULT>(0x80041002u));
    // The driver's failure is not the result of PSVConnect. It is reported by the check that
    // follows, and the port's word is back at 0 by then.
    EXPECT_HR(S_OK, viewer.view.PSVConnect(kViewer, m_ports[0]));
    EXPECT_HR(kNoConnection, viewer.view.PSVCheckConnection());
    EXPECT_EQ(0u, ArchWord(m_ports[0]));
    // Asking again gives the same answer: the failure is not used up by the first check.
    ASSERT_HR(kNoConnection, viewer.view.PSVCheckConnection());

    FakeDrivers::Reset();
    // The other early failure: no driver object can be created at all, so there is nothing to
    // connect. The outcome for the viewer and for the port has to be the same as with a failed
    // Connect.
    FakeArchiveDriver::FailCreation(true);
    PerformanceViewer second;
    EXPECT_HR(S_OK, second.view.PSVConnect(kViewer, m_ports[1]));
    EXPECT_HR(kNoConnection, second.view.PSVCheckConnection());
    EXPECT_EQ(0u, ArchWord(m_ports[1]));
    FakeArchiveDriver::FailCreation(false);
    PerformanceViewer third;
    // The port that just failed accepts a new viewer, and the one object alive is this viewer's,
    // so the failed attempts left none behind.
    ConnectOpen(third, m_ports[1]);
    EXPECT_EQ(1u, FakeArchiveDriver::Alive());
}

TEST_F(PerformanceViewTest, WithoutTheUnitsAddressNoConnectionIsMade)
{
    ASSERT_HR(S_OK, With(m_unit, [&](Transaction&, CNetworkElement& e)
                         { dynamic_cast<CQNB&>(e).set_ip_address(""); }));
    PerformanceViewer viewer;
    EXPECT_HR(S_OK, viewer.view.PSVConnect(kViewer, m_ports[0]));
    EXPECT_HR(kNoConnection, viewer.view.PSVCheckConnection());
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1ArchDat.Connect"));
    // A start value that is not 0, to show that this failure writes 0 to the output. A purge
    // refused by the backup lock behaves differently and leaves the caller's value as it was.
    LONG time = 99;
    EXPECT_HR(kPerfNoServerAddress, CPerformanceDataView::PurgePerformance(kViewer, m_ports[0], time));
    EXPECT_EQ(0, time);
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1ArchDat.Purge"));
}

TEST_F(PerformanceViewTest, AFreshObjectNamesNoPort)
{
    PerformanceViewer viewer;
    SHORT handle = 0;
    JBN1ArchDirInfoStc entry{};
    // Set to 5 to show that the size is cleared even when the call fails, so a caller does not go
    // on to allocate for a stale length.
    LONG size = 5;
    EXPECT_HR(kPerfNoSuchElement, viewer.view.PSVCheckConnection());
    EXPECT_HR(kPerfNoSuchElement, viewer.view.PSVReqSumTrace(1, 2, 0, &handle));
    EXPECT_HR(kPerfNoSuchElement, viewer.view.PSVFindDirInfoFirst(0, &entry));
    EXPECT_HR(kPerfNoSuchElement, viewer.view.PSVGetMonitoringPlan({1, 0}, size, nullptr));
    EXPECT_EQ(0, size);
    // Disconnect is the exception: with no port ever named it answers "not connected" where the
    // other calls answer "no such element".
    EXPECT_HR(kNotConnected, viewer.view.PSVDisconnect());
}

TEST_F(PerformanceViewTest, ADisabledPortAnswersDisabledThoughItsConnectionIsOpen)
{
    PerformanceViewer viewer;
    ConnectOpen(viewer, m_ports[0]);
    // The port is disabled behind the viewer's back, with the driver connection left open. The
    // enabled flag is read again on each of the calls below, not just at connect.
    ASSERT_HR(S_OK, WithPort(m_ports[0], [](Transaction&, CJBNPort& p) { p.m_status.m_enabled = 0; }));
    EXPECT_HR(kPerfDisabled, viewer.view.PSVCheckConnection());
    SHORT handle = 0;
    EXPECT_HR(kPerfDisabled, viewer.view.PSVReqSumTrace(1, 2, 0, &handle));
}

TEST_F(PerformanceViewTest, RequestSlotsAndReads)
{
    PerformanceViewer viewer;
    ConnectOpen(viewer, m_ports[0]);
    SHORT sum = 0;
    SHORT other = 0;
    ASSERT_HR(S_OK, viewer.view.PSVReqSumTrace(1, 2, 0, &sum));
    // A second sum request is refused while the first is unread. `other` takes its output, so the
    // handle in `sum` stays usable for the reads below.
    EXPECT_HR(kPending, viewer.view.PSVReqSumTrace(1, 2, 0, &other));
    SHORT time = 0;
    // Goes through while the sum request is pending, because time traces have a slot of their own.
    EXPECT_HR(S_OK, viewer.view.PSVReqTimeTrace(1, 2, 900, 0, 30.0, &time));
    SHORT mult = 0;
    ASSERT_HR(S_OK, viewer.view.PSVReqMultTrace(1, 2, 900, 0, &mult));
    // The day window variant shares the slot of the plain multiple trace request, so it is refused
    // although no request of its own kind is pending.
    EXPECT_HR(kPending, viewer.view.PSVReqMultDayTimeWindowTrace(1, 2, 10, 20, 0, &other));

    JBN1ArchSumTraceStc trace{};
    // A marker that must be gone after the read: a trace that has not arrived still overwrites the
    // caller's record, with nDataValid 0.
    trace.nDataValid = 7;
    EXPECT_HR(kNotArrived, viewer.view.PSVReadSumTrace(sum, &trace));
    EXPECT_EQ(0, trace.nDataValid);
    // A number the object did not hand out is a bad argument, not a missing trace. The pending
    // request survives it, as the delivery and read below show.
    EXPECT_HR(kBadArgument, viewer.view.PSVReadSumTrace(static_cast<SHORT>(sum + 100), &trace));

    // A complete trace without points, and a series without traces whatever its points, are empty.
    JBN1ArchSumTraceStc empty{};
    empty.nDataValid = 1;
    ASSERT_TRUE(FakeArchiveDriver::DeliverSum(empty));
    EXPECT_HR(kEmptyTrace, viewer.view.PSVReadSumTrace(sum, &trace));
    // The read before this one took the trace and freed the slot, even though the trace was empty,
    // so the same handle now finds no request.
    EXPECT_HR(kNoRequest, viewer.view.PSVReadSumTrace(sum, &trace));
    JBN1ArchMultTraceStc series{};
    series.nDataValid = 1;
    // Zero traces beside 200 points: emptiness is decided by the number of traces for a series,
    // and by the number of points for a single trace.
    series.uNumTraces = 0;
    series.uNumDataPnts = 200;
    ASSERT_TRUE(FakeArchiveDriver::DeliverMult(series));
    JBN1ArchMultTraceStc read{};
    EXPECT_HR(kEmptyTrace, viewer.view.PSVReadMultTrace(mult, &read));

    // Past the series' last trace the card has nothing more: the driver's 0x8004100D is the end.
    FakeDrivers::Fail("IJBN1ArchDat.ReqMultTraceNext", static_cast<HRESULT>(0x8004100Du));
    SHORT next = 0;
    EXPECT_HR(static_cast<HRESULT>(0x80044313u), viewer.view.PSVReqMultTraceNext(&next));
}

TEST_F(PerformanceViewTest, BadArgumentsOfRequests)
{
    PerformanceViewer viewer;
    ConnectOpen(viewer, m_ports[0]);
    SHORT handle = 0;
    struct Case
    {
        const char* what;
        std::function<HRESULT()> call;
    };
    // The connection is open and the port enabled, so kBadArgument can come just from the values:
    // start 5 after stop 4, statistic 8, and a window from 30 to 20. The other tests pass
    // statistics 0, 1 and 2 without an error.
    const std::vector<Case> cases = {
        {"start after stop", [&] { return viewer.view.PSVReqSumTrace(5, 4, 0, &handle); }},
        {"statistic 8", [&] { return viewer.view.PSVReqSumTrace(1, 2, 8, &handle); }},
        {"window opens after it closes",
         [&] { return viewer.view.PSVReqMultDayTimeWindowTrace(1, 2, 30, 20, 0, &handle); }},
    };
    for (const Case& c : cases)
        EXPECT_HR(kBadArgument, c.call()) << c.what;
}

TEST_F(PerformanceViewTest, PurgePerformanceUnderTheBackupLockTouchesNothing)
{
    // The lock names the unit, and it covers the port through its place below that unit.
    set_backup_lock(BackupLockKind::Ports, {true, m_unit});
    LONG time = 1234;
    EXPECT_HR(kLocked, CPerformanceDataView::PurgePerformance(kViewer, m_ports[0], time));
    // The lock is tested before the output is written, so the caller's 1234 is still there.
    EXPECT_EQ(1234, time);
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1ArchDat.Purge"));
}

TEST_F(PerformanceViewTest, PurgePerformanceWithADisabledPlanLogsButKeepsTheStart)
{
    SetPlanEnabled(m_ports[0], false);
    LONG time = 55;
    // With the plan disabled the card is purged and the event logged as usual, but no new start is
    // stored and the caller gets 0 in place of 55.
    EXPECT_HR(S_OK, CPerformanceDataView::PurgePerformance(kViewer, m_ports[0], time));
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1ArchDat.Purge"));
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1ArchDat.Disconnect"));
    EXPECT_EQ(1u, PurgeEvents());
    EXPECT_EQ(0, PsvTime(m_ports[0]));
    EXPECT_EQ(0, time);
}

TEST_F(PerformanceViewTest, PurgePerformanceWithoutTheEventServerStoresTheNewStart)
{
    SetPlanEnabled(m_ports[0], true);
    ExportLog(false);
    // Taken before the call and in whole seconds, so the stored start can equal it but not lie
    // before it.
    const LONG before = static_cast<LONG>(std::time(nullptr));
    LONG time = 0;
    // The answer is a failure code although the purge took place, so a caller cannot read it as
    // "nothing was erased": the new start is both returned and stored.
    EXPECT_HR(kNotLogged, CPerformanceDataView::PurgePerformance(kViewer, m_ports[0], time));
    EXPECT_GE(time, before);
    EXPECT_EQ(time, PsvTime(m_ports[0]));
}

// The purge's result is its first failure: a Disconnect the card did not answer after a good Purge.
TEST_F(PerformanceViewTest, APurgeWhoseDisconnectFailsAnswersThatFailure)
{
    FakeDrivers::Fail("IJBN1ArchDat.Disconnect", static_cast<HRESULT>(0x8004200Cu));
    LONG time = 0;
    EXPECT_HR(static_cast<HRESULT>(0x80044016u),
              CPerformanceDataView::PurgePerformance(kViewer, m_ports[0], time));
    // The erasing itself ran, so the failure in the answer does not mean that the data are still
    // there.
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1ArchDat.Purge"));
}

TEST_F(PerformanceViewTest, PSVPurgeNeedsPermissionOneWithTheConnectsToken)
{
    SetPlanEnabled(m_ports[0], true);
    PerformanceViewer reader;
    ASSERT_HR(S_OK, reader.view.PSVConnect(kPerfReader, m_ports[0]));
    // PSVPurge has no token parameter; the one given to PSVConnect decides. The count below shows
    // that the refusal comes before the driver is called.
    EXPECT_HR(kPerfNoPermission, reader.view.PSVPurge());
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1ArchDat.Purge"));
    // The port has one holder at a time, so without this the second viewer would be refused with
    // kPortHeld.
    ASSERT_HR(S_OK, reader.view.PSVDisconnect());

    PerformanceViewer viewer;
    const LONG before = static_cast<LONG>(std::time(nullptr));
    ConnectOpen(viewer, m_ports[0]);
    EXPECT_HR(S_OK, viewer.view.PSVPurge());
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1ArchDat.Purge"));
    EXPECT_EQ(1u, PurgeEvents());
    EXPECT_GE(PsvTime(m_ports[0]), before);
}

TEST_F(PerformanceViewTest, TheFinalReleaseAbortsAndDisconnects)
{
    auto viewer = std::make_unique<PerformanceViewer>();
    ConnectOpen(*viewer, m_ports[0]);
    // Called directly, in place of the last remote reference going away. The viewer has not
    // disconnected, so the abort, the disconnect and the freed port are all the work of this call.
    viewer->state->final_release();
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1ArchDat.AbortMultTrace"));
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1ArchDat.Disconnect"));
    EXPECT_EQ(0u, ArchWord(m_ports[0]));
    EXPECT_TRUE(CJBNPort::s_archDriverMap.empty());
}
// The facet carries the records whole: every point of a 500-point trace, the directory entry handed back.
TEST_F(PerformanceViewTest, TheFacetCarriesWholeRecords)
{
    namespace B = Zephrin::Brenmarsh;
    zp::remote::CObjectFacets made;
    add_performance_data_facet(made, std::make_shared<CPortManagerState>());
    // The servant is called in process, without a proxy. What is checked is the conversion between
    // the driver's fixed arrays and the interface's sequences.
    auto servant = std::dynamic_pointer_cast<B::IPerformanceDataView>(made.facets["IPerformanceDataView"]);
    ASSERT_NE(nullptr, servant);
    const Ice::Current current{};
    ASSERT_HR(S_OK, servant->PSVConnect(kViewer, m_ports[0], current));
    ASSERT_HR(S_OK, servant->PSVCheckConnection(current));

    FakeArchiveDriver::SetDirectory({{10, 1, 100, 200, 1, 1, 900, 4}, {11, 1, 200, 300, 1, 2, 900, 5}});
    B::ArchDirInfo_t first;
    ASSERT_HR(S_OK, servant->PSVFindDirInfoFirst(0, first, current));
    B::ArchDirInfo_t next;
    // Here the current entry and the next are separate records. The servant has to find its place
    // from the entry handed in, which it can do just if the conversion kept the fields the walk
    // needs.
    ASSERT_HR(S_OK, servant->PSVFindDirInfoNext(first, next, current));
    EXPECT_EQ(11, next.reserved);
    EXPECT_EQ(5, next.numDataPoints);

    short handle = 0;
    ASSERT_HR(S_OK, servant->PSVReqSumTrace(100, 300, 1, handle, current));
    JBN1ArchSumTraceStc sent{};
    sent.nDataValid = 1;
    sent.uNumDataPnts = 500;
    for (int k = 0; k < 500; ++k)
    {
        // Values that differ from point to point, so a shifted or repeated copy would show: the
        // last one is 499 * 0.5 = 249.5.
        sent.dwStat[k] = k * 0.5;
        sent.dwFreq[k] = 5 + k * 0.1;
    }
    ASSERT_TRUE(FakeArchiveDriver::DeliverSum(sent));
    B::ArchSumTrace_t trace;
    ASSERT_HR(S_OK, servant->PSVReadSumTrace(handle, trace, current));
    ASSERT_EQ(500u, trace.stat.size());
    ASSERT_EQ(500u, trace.freq.size());
    EXPECT_EQ(249.5, trace.stat[499]);
    EXPECT_EQ(500, trace.numDataPnts);
    ASSERT_HR(S_OK, servant->PSVDisconnect(current));
}
// Notification code 7 drops the connection without a disconnect; a class-12 request purges the card.
TEST_F(PerformanceViewTest, TheReleaseNoticeDropsTheConnectionAndAClass12RequestPurges)
{
    PerformanceViewer viewer;
    ConnectOpen(viewer, m_ports[0]);
    ASSERT_HR(S_OK, WithPort(m_ports[0], [](Transaction& tx, CJBNPort& p)
                             { (void)p.handle_device_event(tx, kReleaseConnectionsCode, nullptr); }));
    EXPECT_EQ(0u, ArchWord(m_ports[0]));
    EXPECT_TRUE(CJBNPort::s_archDriverMap.empty());
    // The word and the map entry are gone and the object is released, yet the card was sent no
    // disconnect.
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1ArchDat.Disconnect"));
    EXPECT_EQ(0u, FakeArchiveDriver::Alive());

    SetPlanEnabled(m_ports[0], true);
    // release() hands the request over as a plain pointer, so this side no longer owns it. The
    // handler's own result is ignored, and the purge is judged by its effects below. No viewer is
    // connected at this point.
    ASSERT_HR(S_OK, WithPort(m_ports[0],
                             [](Transaction& tx, CJBNPort& p)
                             {
                                 (void)p.handle_device_event(
                                     tx, kElementEventCode,
                                     p.make_request(tx, kPortArchivePurgeClass, 2).release());
                             }));
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1ArchDat.Purge"));
    EXPECT_EQ(1u, PurgeEvents());
    EXPECT_GT(PsvTime(m_ports[0]), 0);
}

// The archive driver calls the fakes saw while an update transaction was open. The card's range is set on
// the object before it connects; that call stays with the driver.
std::vector<std::string> ArchiveCallsInUpdateTransactions()
{
    // Collects method names, so a failed comparison with the empty list prints which calls were
    // made inside a transaction.
    std::vector<std::string> inTransactions;
    for (const auto& call : FakeDrivers::Calls())
        if (call.inUpdateTransaction && call.method.starts_with("IJBN1ArchDat.") &&
            call.method != "IJBN1ArchDat.SetFreqRange")
            inTransactions.push_back(call.method);
    return inTransactions;
}

// A call that timed out leaves the driver object out of step: it is released at once (no Disconnect), the
// viewer's connection stays open, and its next call connects a new object that serves it.
class SilentUnitArchiveRenewTest : public NoUnitCallInUpdateTransaction<PerformanceViewTest>
{
protected:
    // The fakes answer at once: their record tells whether an update transaction was open at each call.
    void TearDown() override
    {
        // Read before the base fixture ends the driver test, while the record of calls is still
        // the test's own.
        EXPECT_EQ(std::vector<std::string>{}, ArchiveCallsInUpdateTransactions());
        NoUnitCallInUpdateTransaction<PerformanceViewTest>::TearDown();
    }
    // The viewer's connection open on the first port and its object retired by a request that timed out;
    // the request's handle.
    SHORT RetireByATimedOutRequest(PerformanceViewer& viewer)
    {
        ConnectOpen(viewer, m_ports[0]);
        SHORT handle = 0;
        // The injected failure stays in force after this helper returns. A test that wants a sum
        // trace served afterwards has to set the method back to S_OK first.
        FakeDrivers::Fail("IJBN1ArchDat.ReqSumTrace", static_cast<HRESULT>(0x8004200Cu));
        EXPECT_HR(static_cast<HRESULT>(0x80044016u), viewer.view.PSVReqSumTrace(100, 300, 2, &handle));
        EXPECT_EQ(0u, FakeArchiveDriver::Alive());
        return handle;
    }
};

TEST_F(SilentUnitArchiveRenewTest, ATimedOutObjectIsReleasedAndTheNextCallConnectsANewOne)
{
    PerformanceViewer viewer;
    ConnectOpen(viewer, m_ports[0]);
    // Kept to compare with the word after the renewal, which has to be a different one.
    const ULONG first = ArchWord(m_ports[0]);
    SHORT handle = 0;
    FakeDrivers::Fail("IJBN1ArchDat.ReqSumTrace", static_cast<HRESULT>(0x8004200Cu));
    EXPECT_HR(static_cast<HRESULT>(0x80044016u), viewer.view.PSVReqSumTrace(100, 300, 2, &handle));
    EXPECT_EQ(0u, FakeArchiveDriver::Alive());
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1ArchDat.Disconnect"));
    // The loss of the driver object is hidden from the viewer: its connection still counts as open
    // and it need not call PSVConnect again.
    EXPECT_HR(S_OK, viewer.view.PSVCheckConnection());

    // Injecting S_OK lifts the failure, so the same request now succeeds. It is the request that
    // makes the second Connect, not the check before it.
    FakeDrivers::Fail("IJBN1ArchDat.ReqSumTrace", S_OK);
    ASSERT_HR(S_OK, viewer.view.PSVReqSumTrace(100, 300, 2, &handle));
    EXPECT_EQ(2u, FakeDrivers::Count("IJBN1ArchDat.Connect"));
    EXPECT_EQ(1u, FakeArchiveDriver::Alive());
    EXPECT_NE(first, ArchWord(m_ports[0]));
    JBN1ArchSumTraceStc sent{};
    sent.nDataValid = 1;
    sent.uNumDataPnts = 500;
    ASSERT_TRUE(FakeArchiveDriver::DeliverSum(sent));
    JBN1ArchSumTraceStc got{};
    EXPECT_HR(S_OK, viewer.view.PSVReadSumTrace(handle, &got));
    EXPECT_EQ(500, got.uNumDataPnts);

    EXPECT_HR(S_OK, viewer.view.PSVDisconnect());
    // The one Disconnect belongs to the second object; the first was released without any.
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1ArchDat.Disconnect"));
    EXPECT_EQ(0u, FakeArchiveDriver::Alive());
}

// A read of a retired connection finds nothing and connects nothing (it runs in a read transaction); the
// directory look-up that follows is a request: it connects the new object, and the walk goes on.
TEST_F(SilentUnitArchiveRenewTest, AReadFindsNothingAndTheNextLookUpConnectsANewObject)
{
    PerformanceViewer viewer;
    const SHORT handle = RetireByATimedOutRequest(viewer);
    JBN1ArchSumTraceStc got{};
    // The handle of the lost request gives the "empty trace" success code, not an error. The
    // Connect count stays at 1, so the read renewed nothing.
    EXPECT_HR(static_cast<HRESULT>(0x00044315u), viewer.view.PSVReadSumTrace(handle, &got));
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1ArchDat.Connect"));

    FakeArchiveDriver::SetDirectory({{10, 1, 100, 200, 1, 1, 900, 4}, {11, 1, 200, 300, 1, 2, 900, 5}});
    JBN1ArchDirInfoStc info{};
    ASSERT_HR(S_OK, viewer.view.PSVFindDirInfoFirst(0, &info));
    EXPECT_EQ(10, info.Reserved);
    EXPECT_EQ(2u, FakeDrivers::Count("IJBN1ArchDat.Connect"));
    EXPECT_EQ(1u, FakeArchiveDriver::Alive());
    // The walk continues on the object the first look-up connected: the Connect count is 2 before
    // this call and still 2 after it.
    ASSERT_HR(S_OK, viewer.view.PSVFindDirInfoNext(&info));
    EXPECT_EQ(300, info.EndTime);
    EXPECT_EQ(2u, FakeDrivers::Count("IJBN1ArchDat.Connect"));
    EXPECT_HR(S_OK, viewer.view.PSVCheckConnection());
    EXPECT_HR(S_OK, viewer.view.PSVDisconnect());
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1ArchDat.Disconnect"));
    EXPECT_EQ(0u, FakeArchiveDriver::Alive());
}

// A connection closed while the renewal's connect waits on the unit is not opened again: the new object is
// disconnected and the port's connection stays free.
TEST_F(SilentUnitArchiveRenewTest, ARenewalWhoseConnectionClosedMeanwhileDisconnectsTheNewObject)
{
    PerformanceViewer viewer;
    (void)RetireByATimedOutRequest(viewer);

    // The renewal is taken through its steps by hand, so the disconnect can be placed between
    // them: begin in a transaction, connect outside one, end in a transaction, undo outside one.
    // `renewal` carries the new object from step to step.
    CJBNPort::ArchConnect renewal;
    zp::com::ComPtr<IJBN1ArchDat> driver;
    HRESULT begun = E_FAIL;
    ASSERT_HR(S_OK, WithPort(m_ports[0], [&](Transaction& tx, CJBNPort& p)
                             { begun = p.arch_request_begin(tx, driver, renewal); }));
    ASSERT_HR(S_OK, begun);
    // S_OK with an object in `renewal` means that the request cannot run yet and that the caller
    // has to connect this object first.
    ASSERT_TRUE(renewal.object);
    // While the renewal is under way the connection does not count as open, in contrast to the
    // time between the time-out and the next request.
    EXPECT_HR(kNotConnected, viewer.view.PSVCheckConnection());

    (void)viewer.view.PSVDisconnect();
    // The unit answers after the viewer has gone, so a connected object now exists for a
    // connection that nobody holds.
    CJBNPort::archive_connect_unit(renewal);
    HRESULT ended = E_FAIL;
    ASSERT_HR(S_OK, WithPort(m_ports[0], [&](Transaction& tx, CJBNPort& p)
                             { ended = p.arch_renew_end(tx, renewal, driver); }));
    // The end step finds the connection closed and refuses to store the object. `driver` stays
    // empty, so the request cannot go out on it.
    EXPECT_HR(kNoConnection, ended);
    EXPECT_FALSE(driver);
    CJBNPort::archive_connect_undo(renewal, ended);
    // Drops the last reference held here; the count of living objects below would otherwise still
    // include the new one.
    renewal = {};
    EXPECT_EQ(2u, FakeDrivers::Count("IJBN1ArchDat.Connect"));
    // Of the two objects connected, the first was lost to the time-out, so this one Disconnect is
    // the undo of the second.
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1ArchDat.Disconnect"));
    EXPECT_EQ(0u, FakeArchiveDriver::Alive());
    EXPECT_EQ(0u, ArchWord(m_ports[0]));
    EXPECT_TRUE(CJBNPort::s_archDriverMap.empty());
}

// The same with the purge's own object: a purge that timed out is not followed by a Disconnect, which
// would not reach the card; the object is released and the failure answered.
TEST_F(SilentUnitArchiveRenewTest, APurgeThatTimedOutSkipsTheDisconnect)
{
    FakeDrivers::Fail("IJBN1ArchDat.Purge", static_cast<HRESULT>(0x8004200Cu));
    LONG time = 0;
    EXPECT_HR(static_cast<HRESULT>(0x80044016u),
              CPerformanceDataView::PurgePerformance(kViewer, m_ports[0], time));
    // One attempt: a purge that timed out is not repeated on a new object.
    EXPECT_EQ(1u, FakeDrivers::Count("IJBN1ArchDat.Purge"));
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1ArchDat.Disconnect"));
    EXPECT_EQ(0u, FakeArchiveDriver::Alive());
}

// No archive call reaches the card inside an update transaction: the connect, the requests, the purge
// through the connection, the disconnect and the purge on an object of its own commit what they write
// before the driver is called and store its outcome after.
using SilentUnitArchiveTransactionTest = PerformanceViewTest;

TEST_F(SilentUnitArchiveTransactionTest, TheDriverIsCalledOutsideEveryUpdateTransaction)
{
    SetPlanEnabled(m_ports[0], true);
    PerformanceViewer viewer;
    ConnectOpen(viewer, m_ports[0]);
    ASSERT_EQ(1u, CJBNPort::s_archDriverMap.size());
    // The map's key and the port's stored word are the same number, which is how a later call
    // finds the driver object of the port.
    EXPECT_EQ(CJBNPort::s_archDriverMap.begin()->first, ArchWord(m_ports[0]));
    SHORT handle = 0;
    ASSERT_HR(S_OK, viewer.view.PSVReqSumTrace(100, 300, 2, &handle));
    JBN1ArchSumTraceStc sent{};
    sent.nDataValid = 1;
    sent.uNumDataPnts = 500;
    ASSERT_TRUE(FakeArchiveDriver::DeliverSum(sent));
    JBN1ArchSumTraceStc got{};
    EXPECT_HR(S_OK, viewer.view.PSVReadSumTrace(handle, &got));
    EXPECT_EQ(500, got.uNumDataPnts);
    EXPECT_HR(S_OK, viewer.view.PSVAbortMultTrace());
    EXPECT_HR(S_OK, viewer.view.PSVPurge());
    EXPECT_NE(0, PsvTime(m_ports[0]));
    EXPECT_HR(S_OK, viewer.view.PSVDisconnect());
    EXPECT_EQ(0u, ArchWord(m_ports[0]));
    EXPECT_TRUE(CJBNPort::s_archDriverMap.empty());
    LONG time = 0;
    EXPECT_HR(S_OK, CPerformanceDataView::PurgePerformance(kViewer, m_ports[0], time));
    // The returned start and the stored one agree, although the value is stored after the driver
    // has answered.
    EXPECT_EQ(PsvTime(m_ports[0]), time);
    EXPECT_EQ(2u, PurgeEvents());
    // One connect is the viewer's and one belongs to PurgePerformance, which uses an object of its
    // own. The same two roads give two purges, two disconnects and two log entries.
    EXPECT_EQ(2u, FakeDrivers::Count("IJBN1ArchDat.Connect"));
    EXPECT_EQ(2u, FakeDrivers::Count("IJBN1ArchDat.Purge"));
    EXPECT_EQ(2u, FakeDrivers::Count("IJBN1ArchDat.Disconnect"));

    EXPECT_EQ(std::vector<std::string>{}, ArchiveCallsInUpdateTransactions());
}
// The purges' entries reach the event log with no frame open: while LogEvent waits, another thread takes the
// central database's write lock at once (the call's own thread would join an open frame, as the pump
// dispatches LogEvent on it), and no outgoing call is counted inside an update transaction. With the event
// log unreachable the answer stays 0x80044018 and the new start is stored all the same.
class CWriteLockProbeLog final : public CQuietLogBase
{
public:
    explicit CWriteLockProbeLog(std::string path) : m_path(std::move(path)) {}
    int LogEvent(int, double, int, std::string, int, int& result, const Ice::Current&) override
    {
        // Stays a failure if the database cannot be opened, so a probe that did not get as far as
        // the lock is recorded as "not taken".
        HRESULT hr = E_FAIL;
        std::thread other(
            [&]
            {
                zp::objectstore::DatabaseOptions options;
                // Bounds the wait. The purge is itself waiting for LogEvent to return, so if it
                // held the write lock, neither side could go on; with the limit the probe gives up
                // after 300 ms and the test fails instead of hanging.
                options.m_busyWaitMilliseconds = 300;
                std::shared_ptr<zp::objectstore::Database> db;
                hr = zp::objectstore::Database::Open(m_path, zp::objectstore::OpenMode::Update, db, options);
                if (SUCCEEDED(hr))
                {
                    // An empty transaction is enough, since what is tested is whether an update
                    // transaction can be opened and committed at all.
                    hr = ZP_UPDATE_TRANSACTION(*db, "test_write_lock_during_log", [](Transaction&) {});
                    db->Close();
                }
            });
        // Keeps the purge waiting in LogEvent for as long as the probe runs, and makes `hr`
        // readable here without a lock.
        other.join();
        std::lock_guard lock(m_mutex);
        m_lockTaken.push_back(hr == S_OK);
        result = 0;
        return S_OK;
    }
    // Per LogEvent, whether the write lock was taken while it waited.
    std::vector<bool> LockTaken()
    {
        std::lock_guard lock(m_mutex);
        return m_lockTaken;
    }

private:
    std::string m_path;
    std::mutex m_mutex;
    std::vector<bool> m_lockTaken;
};

class EventRoadArchivePurgeTest : public NoUnitCallInUpdateTransaction<PerformanceViewTest>
{
protected:
    void SetUp() override
    {
        NoUnitCallInUpdateTransaction<PerformanceViewTest>::SetUp();
        if (HasFatalFailure())
            return;
        // Swaps the recording log for the probe. m_logObject must hold the new object before
        // ExportLog runs, because that function reuses whatever it finds there.
        zp::remote::UnexportObject(m_logObject);
        zp::remote::CObjectFacets log;
        log.facets["ILogEvent"] = m_probe;
        m_logObject = zp::remote::ExportObject(std::move(log));
        ASSERT_NE(nullptr, m_logObject);
        ExportLog();
    }

    // Initialised when the fixture is constructed, before SetUp runs, so DatabasePath() must not
    // depend on anything SetUp creates.
    std::shared_ptr<CWriteLockProbeLog> m_probe = std::make_shared<CWriteLockProbeLog>(DatabasePath());
};

TEST_F(EventRoadArchivePurgeTest, ThePurgesLogWithNoWriteLockHeldAndAnUnreachableLogStaysTheAnswer)
{
    SetPlanEnabled(m_ports[0], true);
    SetPlanEnabled(m_ports[1], true);
    PerformanceViewer viewer;
    ConnectOpen(viewer, m_ports[0]);
    LONG time = 0;
    struct Case
    {
        const char* what;
        LONG port;
        std::function<HRESULT()> purge;
    };
    // The two roads use different ports: the viewer holds port 0, and PurgePerformance works on
    // port 1 with a connection of its own.
    const Case cases[] = {
        {"PSVPurge", m_ports[0], [&] { return viewer.view.PSVPurge(); }},
        {"PurgePerformance", m_ports[1],
         [&] { return CPerformanceDataView::PurgePerformance(kViewer, m_ports[1], time); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The pass before ended with the log withdrawn, so it is put back for each case.
        ExportLog(true);
        // The probe collects over both cases, so each is measured by its growth: exactly one more
        // entry after a purge that logs.
        const std::size_t before = m_probe->LockTaken().size();
        const long outgoing = zp::com::OutgoingCallsInUpdateTransactions();
        EXPECT_HR(S_OK, c.purge());
        EXPECT_EQ(outgoing, zp::com::OutgoingCallsInUpdateTransactions()) << "a call inside an update frame";
        const std::vector<bool> taken = m_probe->LockTaken();
        ASSERT_EQ(before + 1, taken.size());
        EXPECT_TRUE(taken.back()) << "the write lock is held across LogEvent";

        ExportLog(false);
        const std::size_t purges = FakeDrivers::Count("IJBN1ArchDat.Purge");
        const LONG start = static_cast<LONG>(std::time(nullptr));
        EXPECT_HR(kNotLogged, c.purge());
        EXPECT_EQ(purges + 1, FakeDrivers::Count("IJBN1ArchDat.Purge"));
        // Still one entry more than at the start, so the second purge did not reach the log, while
        // the driver count above shows that it did reach the card.
        EXPECT_EQ(before + 1, m_probe->LockTaken().size());
        EXPECT_GE(PsvTime(c.port), start);
    }
    // `time` was last written by the purge that could not log, and it still matches what that
    // purge stored.
    EXPECT_EQ(PsvTime(m_ports[1]), time);
    EXPECT_HR(S_OK, viewer.view.PSVDisconnect());
}
// PSVPurge through the port manager's real interface: the purge asks permission 1 with the token PSVConnect
// kept (it takes no token of its own). A viewer that may connect but not purge is refused and nothing is
// erased; one that may do both purges.
class OutsideFaultsPerformancePurgeTest : public PerformanceViewTest
{
};

TEST_F(OutsideFaultsPerformancePurgeTest, PSVPurgeAsksPermissionOneThroughTheInterface)
{
    SetPlanEnabled(m_ports[0], true);
    struct Row
    {
        const char* name;
        LONG token;
        HRESULT purge;
        std::size_t purged;
    };
    const Row rows[] = {
        {"may connect, may not purge", kPerfReader, kPerfNoPermission, 0},
        {"may do both", kViewer, S_OK, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Starts the driver counts again for each row, so `purged` is the number for that row
        // alone.
        FakeDrivers::Reset();
        zp::remote::CObjectFacets made;
        // A fresh port manager per row, reached through an exported object and a proxy, so the
        // token has to be kept in the object between two remote calls.
        ASSERT_HR(S_OK, make_jbn_port_manager(made));
        const auto object = zp::remote::ExportObject(std::move(made));
        ASSERT_NE(nullptr, object);
        const auto view = Ice::uncheckedCast<Zephrin::Brenmarsh::IPerformanceDataViewPrx>(
            object->ice_facet("IPerformanceDataView"));
        ASSERT_HR(S_OK, zp::remote::Modal([&] { return view->PSVConnect(row.token, m_ports[0]); }));
        // Connecting asks for permission too. The count taken here is the index of the first
        // question the purge asks, and the check before Asked()[before] makes sure that such an
        // entry exists.
        const std::size_t before = m_rights.Calls();
        EXPECT_HR(row.purge, zp::remote::Modal([&] { return view->PSVPurge(); }));
        ASSERT_LT(before, m_rights.Calls());
        EXPECT_EQ((std::pair<LONG, DWORD>{row.token, 1}), m_rights.Asked()[before]);
        EXPECT_EQ(row.purged, FakeDrivers::Count("IJBN1ArchDat.Purge"));
        // Both rows use port 0. Left connected, the first row's object would make the second row's
        // connect fail with kPortHeld.
        EXPECT_HR(S_OK, zp::remote::Modal([&] { return view->PSVDisconnect(); }));
        zp::remote::UnexportObject(object);
    }
}
} // namespace
} // namespace zp::server::testing
