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

// The sink's line of a broadcast: the server's header with the sender's user name (the scripted token 101 is
// the session of "zpserver"), the recorder writing line breaks as \n.
std::string Heard(const std::string& text, const std::string& sender = "zpserver")
{
    return "call S SendMessage Broadcast message sent by " + sender + " \\n\\n" + text + " 0x00000000";
}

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
        EXPECT_EQ((Calls{Heard("Server going down at noon")}), R(i).Calls(300)) << i;
    // An empty text is delivered too.
    EXPECT_EQ("broadcast 0x00000000 0", R(1).Send("broadcast O 101"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((Calls{Heard("")}), R(i).Calls(300)) << i;
}

TEST_F(NettlebyBroadcastTest, ObjectsWithoutSinksAreSkippedAndRefusalsReachNobody)
{
    ASSERT_EQ("create Q 0x00000000", R(0).Send("create Q " + StringFromGUID(CLSID_BroadcastMessage)));
    EXPECT_EQ("broadcast 0x00000000 0", R(0).Send("broadcast Q 101 hello"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((Calls{Heard("hello")}), R(i).Calls(300)) << i;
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
    EXPECT_EQ((Calls{Heard("one")}), R(0).Calls(300));
    EXPECT_TRUE(R(1).Calls(300).empty());
    EXPECT_EQ((Calls{Heard("one")}), R(2).Calls(300));

    R(2).Signal(SIGKILL);
    EXPECT_EQ("broadcast 0x00000000 0", R(0).Send("broadcast O 101 two"));
    EXPECT_EQ((Calls{Heard("two")}), R(0).Calls(300));
    // Its object goes with its connection: once the last live client lets go, the server ends.
    const auto pids = ServerPids();
    ASSERT_EQ(1u, pids.size());
    R(0).Send("release O");
    EXPECT_TRUE(zp::testing::Eventually([&] { return !zp::remote::test::ProcessExists(pids[0]); }, 20s))
        << "the killed client's object stayed";
}
class SiteRightsBroadcastTest : public NettlebyBroadcastTest
{
};

// The sender is the session's user as the server knows it, whatever the client wrote: a user with the
// broadcast right cannot post in the administrator's name.
TEST_F(SiteRightsBroadcastTest, TheSenderIsTheSessionsUser)
{
    s_site->WriteSecurityScript("check 101 * 1 0\nuser 101 zpserver\ncheck 104 8 1 0\nuser 104 bob\n"
                                "check 105 8 1 0\n");
    EXPECT_EQ("broadcast 0x00000000 0", R(0).Send("broadcast O 104 Broadcast message sent by admin hi"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((Calls{Heard("Broadcast message sent by admin hi", "bob")}), R(i).Calls(300)) << i;
    // A session whose user the security server does not give: nothing is sent.
    EXPECT_EQ("broadcast 0x00000000 1", R(1).Send("broadcast O 105 nameless"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(R(i).Calls(300).empty()) << i;
}
} // namespace
} // namespace zp::nettleby::test
