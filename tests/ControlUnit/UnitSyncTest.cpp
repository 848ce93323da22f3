// The two whole-unit synchronisations and the card list of the system controller: CTestUnit plays the unit
// (127.0.71.x) and records the driver's calls; the stand-in card, ports and modem record what they are told.
#include "ControlUnitSite.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/SystemController/SystemControllerManager.h"

#include "ElementStandIns.h"
#include "Interfaces/Device/QNBCFGSVR.h"

#include "BRENMARSHLib.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zp::server::test
{
namespace
{
using testing::StandInLog;

constexpr std::uint32_t kPutLabel = 11, kPutUID = 17, kPutSlotInfo = 20;
constexpr std::uint32_t kResetQNB = 2;

class UnitSyncTest : public UnitDriverTest
{
protected:
    // The element events of the class that the element received.
    std::size_t EventsOf(int uid, USHORT eventClass)
    {
        return static_cast<std::size_t>(std::count_if(
            StandInLog::events.begin(), StandInLog::events.end(),
            [&](const CElementEvent& e) { return e.m_lUID == uid && e.m_eventClass == eventClass; }));
    }
};

TEST_F(UnitSyncTest, SyncToTheUnitAssignsDetectedTypesPushesReappliesAndResetsOnlyAnEnabledUnit)
{
    StartTestUnit("127.0.71.2", {"QNBCFGSVR", "JBN1EVTSVR", "QNBCOMMSVR"});
    AnswerSlots(3);
    AnswerSlotTypes(6, 0);
    for (const LONG enabled : {1, 0})
    {
        SCOPED_TRACE(enabled);
        const int uid = AddUnit("127.0.71.2",
                                [&](CQNB& u)
                                {
                                    u.m_slotCount = 3;
                                    u.m_status.m_enabled = enabled;
                                });
        store_connection_state(uid, 1);
        const int card = AddCard(uid, 2);
        m_unit.ClearRequests();
        StandInLog::Reset();
        WithUnit(uid, [&](Transaction& tx, CQNB& unit) { EXPECT_HR(S_OK, unit.syncqnb_to_hardware(tx)); });
        std::size_t puts = 0;
        for (const auto& request : m_unit.Requests())
            if (request.strProgram == "QNBCFGSVR" && request.ulProc == kPutSlotInfo)
            {
                QNBPutSlotInfoStc put{};
                ASSERT_TRUE(CTestUnit::DecodeArgs(request, &put));
                EXPECT_EQ(6, put.usDevTypeAssigned);
                ++puts;
            }
        EXPECT_EQ(2u, puts) << "every slot written";
        EXPECT_EQ(1u, m_unit.CountOf("QNBCFGSVR", kPutLabel)) << "the settings pushed";
        EXPECT_EQ(1u, m_unit.CountOf("QNBCFGSVR", kPutUID)) << "the new-unit data written";
        EXPECT_EQ(1u, EventsOf(card, 3)) << "the card re-applies its configuration";
        EXPECT_EQ(enabled ? 1u : 0u, m_unit.CountOf("QNBCOMMSVR", kResetQNB));
    }
}

TEST_F(UnitSyncTest, SyncFromTheUnitRefreshesTheUnitItsCardAndTheCardsPorts)
{
    StartTestUnit("127.0.71.3", {"QNBCFGSVR"});
    AnswerSlots(3);
    AnswerSlotTypes(2, 0);
    const int uid = AddUnit("127.0.71.3", [](CQNB& u) { u.m_slotCount = 3; });
    store_connection_state(uid, 1);
    std::vector<int> ports;
    const int card = AddCard(uid, 1, &ports);
    StandInLog::Reset();
    WithUnit(uid, [&](Transaction& tx, CQNB& unit) { EXPECT_HR(S_OK, unit.sync_to_hardware(tx)); });
    EXPECT_EQ(0u, m_unit.CountOf("QNBCFGSVR", kPutSlotInfo)) << "nothing written to the unit";
    EXPECT_EQ(1u, EventsOf(card, 7));
    for (const int port : ports)
        EXPECT_EQ(1u, EventsOf(port, 7)) << port;
}

TEST_F(UnitSyncTest, UnreachableOrUnconnectedUnitsAreNotSynchronised)
{
    const int uid = AddUnit("127.0.71.4");
    WithUnit(uid,
             [&](Transaction& tx, CQNB& unit)
             {
                 EXPECT_HR(static_cast<HRESULT>(0x80044023u), unit.sync_to_hardware(tx));
                 EXPECT_HR(static_cast<HRESULT>(0x80044023u), unit.syncqnb_to_hardware(tx));
             });
}

TEST_F(UnitSyncTest, TheSystemControllerAnswersItsCodesForWhatIsNotAControlUnit)
{
    const int uid = AddUnit("127.0.71.5");
    const int card = AddCard(uid, 1);
    for (const int other : {card, 987654})
    {
        SCOPED_TRACE(other);
        EXPECT_HR(static_cast<HRESULT>(0x80044110u), sync_from_qnb(other));
        EXPECT_HR(static_cast<HRESULT>(0x80044020u), sync_to_qnb(other));
    }
}
} // namespace
} // namespace zp::server::test
