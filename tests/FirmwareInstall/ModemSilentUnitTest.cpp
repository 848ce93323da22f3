// A headend modem whose unit stops answering, beside another thread's writer. The scriptable test unit serves
// the modem's configuration program on 127.135.0.2 and stays silent on the telemetry frequency; the modem is
// filed below that unit in this process's central database and reached through the outside modem driver.
// The telemetry change runs as the modem manager runs it: its first step in one update transaction, the
// modem's calls outside any, its last step in another. While the put waits out the driver's 25-second
// time-out, a writer on another thread commits at once: no write lock is held across the wait.
#include "ControlUnitSite.h"

#include "Server/ZPServer/ElementServer/NetworkElement/ElementTypes.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Com/ClassRegistry.h"
#include "Com/ThreadWait.h"
#include "ObjectStore/Dictionary.h"

#include "BRENMARSHLibRecords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;

constexpr const char* kSilentUnitAddress = "127.135.0.2";
constexpr USHORT kModemIoPort = 2;
constexpr std::uint32_t kPutTelemetryFrequency = 5;
constexpr HRESULT kModemCommFailure = static_cast<HRESULT>(0x80044016u);

class SilentUnitModemTest : public ControlUnitSiteTest
{
protected:
    void SetUp() override
    {
        ControlUnitSiteTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_ZDA_MODULE)) << zp::com::ActivationErrorText();
        StartManager();
    }

    // A modem on the unit's IO port, filed below it.
    LONG FileModem(int unit)
    {
        LONG uid = 0;
        Update(
            [&](Transaction& tx)
            {
                CZDA* modem = tx.New<CZDA>(tx, m_database);
                modem->m_deviceId = kModemIoPort;
                modem->m_parentConnected = 1;
                uid = modem->get_uid();
                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, modem);
            });
        EXPECT_EQ(0, m_hierarchy->HierarchyAdd(uid, unit));
        return uid;
    }
    // `body` in an update transaction of this thread.
    void Update(const std::function<void(Transaction&)>& body)
    {
        DatabasePtr db;
        ASSERT_HR(S_OK, open_database(m_database, false, db));
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "test_update", body));
        close_database(db);
    }
    void WithModem(LONG uid, const std::function<void(Transaction&, CZDA&)>& body)
    {
        Update(
            [&](Transaction& tx)
            {
                auto* modem = dynamic_cast<CZDA*>(find_element(tx, uid));
                ASSERT_NE(nullptr, modem) << uid;
                body(tx, *modem);
            });
    }
};

TEST_F(SilentUnitModemTest, AWriterCommitsAtOnceWhileATelemetryPutWaitsOnTheSilentUnit)
{
    using Clock = std::chrono::steady_clock;
    ASSERT_NO_FATAL_FAILURE(StartTestUnit(kSilentUnitAddress, {"ZDACFGSVR"}));
    const int unit = AddUnit(kSilentUnitAddress);
    store_connection_state(unit, 1);
    const LONG modem = FileModem(unit);
    m_unit.Silent("ZDACFGSVR", kPutTelemetryFrequency);
    const long callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();

    std::atomic<bool> waiting{false};
    double writeMs = -1;
    std::thread writer(
        [&]
        {
            while (!waiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the put is in flight
            const auto t0 = Clock::now();
            WithUnit(unit, [](Transaction&, CQNB& u) { u.m_general.m_lastUser = std::string("keeper"); });
            writeMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        });

    B::ZDAHARDWAREPROP telemetry{};
    telemetry.telemetryFreq = 52.5;
    TelemetryStep step;
    WithModem(modem, [&](Transaction& tx, CZDA& m) { m.begin_telemetry(tx, telemetry, step); });
    ASSERT_TRUE(step.unitCall) << "the telemetry change ended before the unit was called: 0x" << std::hex
                               << step.answer;
    waiting = true;
    const auto t0 = Clock::now();
    CZDA::run_telemetry(step);
    const double waitSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    HRESULT hr = E_UNEXPECTED;
    DATE modified = 0;
    const std::string user = "operator";
    WithModem(modem, [&](Transaction& tx, CZDA&) { hr = CZDA::end_telemetry(tx, step, &modified, &user); });
    writer.join();

    EXPECT_GE(waitSeconds, 5.0) << "the put did not wait for the silent unit";
    EXPECT_HR(kModemCommFailure, hr);
    // A held write lock would keep the writer for the rest of the unit's time-out.
    EXPECT_GE(writeMs, 0.0);
    EXPECT_LT(writeMs, 2000.0);
    EXPECT_EQ(callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
        << "a modem call ran inside an update transaction";
    // Nothing the modem did not take was stored.
    WithModem(modem,
              [&](Transaction&, CZDA& m)
              {
                  EXPECT_EQ(0.0, m.m_hardware.m_telemetryFrequency);
                  EXPECT_EQ(0u, m.m_hardware.m_telemetryVersion);
              });
}
} // namespace
} // namespace zp::server::test
