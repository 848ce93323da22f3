// Broadcast messages across processes: recorder clients, each with its BroadcastMessage object and a sink of
// IMessageOut; a broadcast from one reaches every live object's sinks, the sender's own included.
#include "NettlebySite.h"

#include "Server/ZPNettleby/NettlebyIds.h"

#include "RecorderProcess.h"
#include "ZpTesting.h"

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace zp::nettleby::test
{
namespace
{
using namespace std::chrono_literals;
using zp::sideserver::test::CRecorderProcess;
using Calls = std::vector<std::string>;

class NettlebyBroadcastTest : public NettlebyTest
{
protected:
    void SetUp() override
    {
        NettlebyTest::SetUp();
        for (int i = 0; i < 3; ++i)
        {
            auto r = std::make_unique<CRecorderProcess>(s_site->Path(), ZP_NETTLEBY_RECORDER);
            ASSERT_TRUE(r->Started());
            ASSERT_EQ("create O 0x00000000", r->Send("create O " + StringFromGUID(CLSID_BroadcastMessage)));
            ASSERT_EQ("sink S", r->Send("sink S message"));
            ASSERT_EQ("advise S 0x00000000 1", r->Send("advise O IMessageOut S"));
            m_recorders.push_back(std::move(r));
        }
    }
    void TearDown() override
    {
        m_recorders.clear();
        NettlebyTest::TearDown();
    }
    CRecorderProcess& R(int i) { return *m_recorders.at(static_cast<std::size_t>(i)); }

    std::vector<std::unique_ptr<CRecorderProcess>> m_recorders;
};

TEST_F(NettlebyBroadcastTest, EveryClientHearsIt)
{
    EXPECT_EQ("broadcast 0x00000000 0", R(0).Send("broadcast O 101 Server going down at noon"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((Calls{"call S SendMessage Server going down at noon 0x00000000"}), R(i).Calls(300)) << i;
    // An empty text is delivered too.
    EXPECT_EQ("broadcast 0x00000000 0", R(1).Send("broadcast O 101"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((Calls{"call S SendMessage  0x00000000"}), R(i).Calls(300)) << i;
}

TEST_F(NettlebyBroadcastTest, ObjectsWithoutSinksAreSkippedAndRefusalsReachNobody)
{
    ASSERT_EQ("create Q 0x00000000", R(0).Send("create Q " + StringFromGUID(CLSID_BroadcastMessage)));
    EXPECT_EQ("broadcast 0x00000000 0", R(0).Send("broadcast Q 101 hello"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((Calls{"call S SendMessage hello 0x00000000"}), R(i).Calls(300)) << i;
    EXPECT_EQ("broadcast 0x00000000 1", R(0).Send("broadcast O 103 not allowed"));
    EXPECT_EQ("broadcast 0x00000000 30", R(2).Send("broadcast O 102 logged off"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(R(i).Calls(300).empty()) << i;
}

TEST_F(NettlebyBroadcastTest, PingReachesOnlyThatObjectsSinks)
{
    EXPECT_EQ("ping 0x00000000", R(1).Send("ping O"));
    EXPECT_EQ((Calls{"call S Ping 0x00000000"}), R(1).Calls(300));
    EXPECT_TRUE(R(0).Calls(100).empty());
    EXPECT_TRUE(R(2).Calls(100).empty());
}

TEST_F(NettlebyBroadcastTest, ReleasedAndKilledClientsDropOut)
{
    R(1).Send("release O");
    EXPECT_EQ("broadcast 0x00000000 0", R(0).Send("broadcast O 101 one"));
    EXPECT_EQ((Calls{"call S SendMessage one 0x00000000"}), R(0).Calls(300));
    EXPECT_TRUE(R(1).Calls(300).empty());
    EXPECT_EQ((Calls{"call S SendMessage one 0x00000000"}), R(2).Calls(300));

    R(2).Signal(SIGKILL);
    EXPECT_EQ("broadcast 0x00000000 0", R(0).Send("broadcast O 101 two"));
    EXPECT_EQ((Calls{"call S SendMessage two 0x00000000"}), R(0).Calls(300));
    // Its object goes with its connection: once the last live client lets go, the server ends.
    const auto pids = ServerPids();
    ASSERT_EQ(1u, pids.size());
    R(0).Send("release O");
    EXPECT_TRUE(zp::testing::Eventually([&] { return !zp::remote::test::ProcessExists(pids[0]); }, 20s))
        << "the killed client's object stayed";
}
} // namespace
} // namespace zp::nettleby::test
