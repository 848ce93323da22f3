// The central server's stand-in cases run against the real side servers: the same site, with the descriptor
// (RealServers) naming the side server's own manifest line in place of its stand-in, the same calls with a
// real login's token, and the real outcome checked: the alarms stored and delivered to a subscribed client,
// the events stored, the notice mailed through an SMTP sink.
#include "StandInSite.h"

#include "LathmereTestSupport.h"
#include "Server/ZPNettleby/NettlebyIds.h"

#include "Remote/Modal.h"
#include "SmtpSinkProcess.h"
#include "ZpTesting.h"

#include "LATHMERELib.h"
#include "NETTLEBYLib.h"
#include "RecorderProcess.h"
#include "SEDGEFALLLib.h"

#include <gmock/gmock.h>

#include <chrono>
#include <set>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using zp::remote::Modal;
namespace A = Zephrin::Sedgefall;
namespace N = Zephrin::Nettleby;

// The central server's account, whose group holds every right the central server asks for.
constexpr const char* kServerUser = "zpserver";
constexpr const char* kServerPassword = "serverpw";

// The recorder's call lines until count came (or a long time passed).
std::vector<std::string> CallsUntil(zp::sideserver::test::CRecorderProcess& r, std::size_t count)
{
    std::vector<std::string> calls;
    for (int i = 0; i < 300 && calls.size() < count; ++i)
    {
        auto more = r.Calls(100);
        calls.insert(calls.end(), more.begin(), more.end());
    }
    return calls;
}

class SedgefallCentralTest : public StandInTest
{
protected:
    std::vector<std::string> RealServers() const override { return {ShippedManifestLine("Sedgefall")}; }
};

// SideServerStandInTest.AlarmIdsRiseAndCheckAlarmsZeroesTheUnknown against Sedgefall.
TEST_F(SedgefallCentralTest, AlarmIdsRiseAndCheckAlarmsZeroesTheUnknown)
{
    const int token = Login(kServerUser, kServerPassword);
    zp::testing::ScratchDir dir;
    zp::sideserver::test::CRecorderProcess client(dir.path(), kBin + "/zp_sedgefall_recorder");
    ASSERT_TRUE(client.Started());
    ASSERT_EQ("create R 0x00000000", client.Send("create R " + StringFromGUID(CLSID_AlarmManager)));
    client.Send("sink R alarms");
    ASSERT_THAT(client.Send("advise R IAlarmUpdate R"), StartsWith("advise R 0x00000000"));
    ASSERT_EQ("security 0x00000000", client.Send("security R " + std::to_string(token)));

    auto alarms = MakeAs<A::IAlarmManagerPrx>(CLSID_AlarmManager, "IAlarmManager");
    auto sync = MakeAs<A::IAlarmSyncPrx>(CLSID_AlarmManager, "IAlarmSync");
    ASSERT_TRUE(alarms && sync);
    const A::ALARMINFO info{40, A::ALARMS_MAJOR, "QNB 1", A::EVENT_QNB_ONLINE_OFFLINE, 36000.0, 1};
    int first = 0, second = 0;
    EXPECT_HR(S_OK, Modal([&] { return alarms->NewAlarm(info, token, first); }));
    EXPECT_HR(S_OK, Modal([&] { return alarms->NewAlarm(info, token, second); }));
    EXPECT_EQ(1, first);
    EXPECT_EQ(2, second);

    A::IdSeq checked;
    short count = 0;
    EXPECT_HR(S_OK, Modal([&] { return sync->CheckAlarms(token, 40, {1, 2}, 2, checked, count); }));
    EXPECT_EQ((A::IdSeq{1, 2}), checked);
    EXPECT_HR(static_cast<HRESULT>(0x00042207),
              Modal(
                  [&] {
                      return sync->CheckAlarms(token, 40, {2, 9, 1}, 3, checked, count);
                  }));
    EXPECT_EQ((A::IdSeq{2, 0, 1}), checked);
    EXPECT_EQ(3, count);
    EXPECT_HR(static_cast<HRESULT>(0x00042207),
              Modal([&] { return sync->CheckAlarms(token, 41, {1}, 1, checked, count); }));
    EXPECT_EQ((A::IdSeq{0}), checked);

    // Delivered to the subscribed client, and both stored (the checks removed nothing).
    EXPECT_THAT(CallsUntil(client, 2), ElementsAre("call R NewAlarm 1 40 0 1 4 4 QNB 1 0x00000000",
                                                   "call R NewAlarm 2 40 0 1 4 4 QNB 1 0x00000000"));
    EXPECT_EQ("sendactive 0x00000000", client.Send("sendactive R " + std::to_string(token)));
    EXPECT_THAT(CallsUntil(client, 2), ElementsAre("call R ActiveAlarm 1 40 0 1 4 4 QNB 1 0x00000000",
                                                   "call R ActiveAlarm 2 40 0 1 4 4 QNB 1 0x00000000"));
}

class LathmereCentralTest : public StandInTest
{
protected:
    std::vector<std::string> RealServers() const override { return {ShippedManifestLine("Lathmere")}; }
};

// The event log's part of SideServerStandInTest.EachRecordsItsCallsInOrder against Lathmere: both events
// stored in order (the internal event's severity 3 within the site's level, set to 3 here).
TEST_F(LathmereCentralTest, EachRecordsItsCallsInOrder)
{
    const auto set = zp::remote::test::RunCommand(
        Quoted(kBin + "/zp-reg") +
        " set 'HKLM\\Software\\Kestrow\\YD\\Server' Severity_Level_Action dword 3");
    ASSERT_EQ(0, set.status) << set.output;
    const int token = Login(kServerUser, kServerPassword);
    auto log = MakeAs<Zephrin::Lathmere::ILogEventPrx>(CLSID_LogEvent, "ILogEvent");
    ASSERT_TRUE(log);
    int result = -1;
    EXPECT_HR(S_OK, Modal([&] { return log->LogEvent(token, 36000.5, 12, "first", 0x1000, result); }));
    EXPECT_EQ(0, result);
    EXPECT_HR(S_OK,
              Modal([&] { return log->LogInternalEvent(token, 36000.5, 12, "second", 0x10000, 3, result); }));
    EXPECT_EQ(0, result);

    const std::string database = (m_site->Path() / "databases" / "ZPEvent.db").string();
    std::vector<zp::lathmere::test::StoredEvent> events;
    EXPECT_TRUE(zp::testing::Eventually(
        [&] { return (events = zp::lathmere::test::StoredEvents(database)).size() >= 2; }, 30s));
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("first", events[0].text);
    EXPECT_EQ(36000.5, events[0].date);
    EXPECT_EQ(12, events[0].source);
    EXPECT_EQ(0x1000, events[0].type);
    EXPECT_EQ(0, events[0].internal);
    EXPECT_EQ("second", events[1].text);
    EXPECT_EQ(0x10000, events[1].type);
    EXPECT_EQ(1, events[1].internal);
    EXPECT_EQ(events[0].uid + 1, events[1].uid);
}

class NettlebyCentralTest : public StandInTest
{
protected:
    std::vector<std::string> RealServers() const override { return {ShippedManifestLine("Nettleby")}; }
};

// The notification server's part of SideServerStandInTest.EachRecordsItsCallsInOrder against Nettleby: the
// notice to the entries "1" and "A" (the tenth) of the address book is mailed through the SMTP sink.
TEST_F(NettlebyCentralTest, EachRecordsItsCallsInOrder)
{
    const int token = Login(kServerUser, kServerPassword);
    zp::testing::ScratchDir dir;
    zp::testing::CSmtpSinkProcess sink(dir.path() / "smtp", 0, "127.0.48.5");
    ASSERT_NE(0, sink.Port()) << "the SMTP sink (python3-aiosmtpd) did not start";
    auto book = MakeAs<N::IAddressListServerPrx>(zp::nettleby::CLSID_AddressListServer, "IAddressListServer");
    auto settings = MakeAs<N::IMailServerPropertiesPrx>(zp::nettleby::CLSID_MailServerProperties,
                                                        "IMailServerProperties");
    auto mail = MakeAs<N::IMessageServerPrx>(CLSID_MessageServer, "IMessageServer");
    ASSERT_TRUE(book && settings && mail);
    int rc = -1;
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            return settings->SetProperties(
                                token, {"127.0.48.5", "example.test", static_cast<short>(sink.Port())}, rc);
                        }));
    ASSERT_EQ(0, rc);
    for (int i = 1; i <= 10; ++i)
    {
        N::ADDRESS_INFO key;
        ASSERT_HR(S_OK, Modal(
                            [&]
                            {
                                return book->AddAddress(token,
                                                        {"Entry " + std::to_string(i),
                                                         "entry" + std::to_string(i) + "@example.test"},
                                                        key, rc);
                            }));
        ASSERT_EQ(0, rc);
    }

    int result = -1;
    EXPECT_HR(S_OK,
              Modal(
                  [&] {
                      return mail->SendMessageToRelevantUsers(12, token, 2, {{"1"}, {"A"}}, "alarm", result);
                  }));
    EXPECT_EQ(0, result);
    const auto mails = sink.WaitForMails(1);
    ASSERT_EQ(1u, mails.size());
    EXPECT_EQ((std::vector<std::string>{"entry1@example.test", "entry10@example.test"}), mails[0].recipients);
    EXPECT_EQ("donotreply@example.test", mails[0].sender);
    EXPECT_EQ("Event Notification", mails[0].Header("Subject"));
    EXPECT_THAT(mails[0].body, StartsWith("alarm"));
}
} // namespace
} // namespace zp::server::test
