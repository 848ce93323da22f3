// The notification server's mail through IceGrid to a real SMTP server (the sink): notices, the test mail,
// the identity fixed by the first mail, failures, safe headers, and the mail thread.
#include "NettlebySite.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Interfaces/Slice/CallKey.h"
#include "Server/SideServer/Ping.h"
#include "Server/ZPNettleby/SMTPMailer.h"

#include "ZpTesting.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace zp::nettleby::test
{
namespace
{
using namespace std::chrono_literals;
using zp::testing::ReceivedMail;

// Gives each test its own SMTP sink and points the mail settings at it. The sending helpers check
// that the call itself succeeded and return the server's code, so a test can compare that code in
// one line.
class NettlebyMailTest : public NettlebyTest
{
protected:
    void SetUp() override
    {
        NettlebyTest::SetUp();
        m_sink = NewSink();
        // Without a port the sink can be given no mail, so the set-up stops before the port goes
        // into the settings.
        ASSERT_NE(0, m_sink->Port());
        UseSink(*m_sink);
        // Token 101 passes every check as zpserver, 102 is refused everywhere with code 30, and
        // 103 passes check 0 alone. Tests that need other sessions or hidden users replace the
        // whole script.
        s_site->WriteSecurityScript(
            "check 101 * 1 0\nuser 101 zpserver\ncheck 102 * 0 30\ncheck 103 0 1 0\ncheck 103 * 0 0\n");
    }

    // Sends a notice to address-book keys. A negative size means the true number of keys; a test
    // passes another one to make the count disagree with the sequence.
    int Send(const std::vector<std::string>& keys, const std::string& text, int size = -1, int token = kAdmin)
    {
        N::AddressInfoSeq seq;
        for (const auto& k : keys)
            seq.push_back({k});
        int rc = -1;
        EXPECT_EQ(S_OK, Messages()->SendMessage(token, size < 0 ? static_cast<int>(seq.size()) : size, seq,
                                                text, rc));
        return rc;
    }
    // Sends a unit's notice in the central server's session. uid is the unit for which the
    // security server is asked whether a user is hidden.
    int Relevant(const std::vector<std::string>& keys, const std::string& text, int uid = 40)
    {
        N::AddressInfoSeq seq;
        for (const auto& k : keys)
            seq.push_back({k});
        int rc = -1;
        EXPECT_EQ(S_OK, Messages()->SendMessageToRelevantUsers(uid, kAdmin, static_cast<int>(seq.size()), seq,
                                                               text, rc));
        return rc;
    }
    // Takes label and address straight from the test, so the recipient need not be in the address
    // book.
    int TestMail(const std::string& label, const std::string& address, int token = kAdmin)
    {
        int rc = -1;
        EXPECT_EQ(S_OK, Messages()->SendTestMessage(token, {label, address}, rc));
        return rc;
    }
    // The next mail: a marker notice sent after the calls before it shows that they mailed nothing.
    ReceivedMail Only(std::size_t count = 1)
    {
        // count is the total since the sink was made, not the number of new mails: after one mail,
        // the next is fetched with Only(2). The last one is returned, or a blank one if none came,
        // so that a test fails on its comparisons and not on an empty vector.
        auto mails = m_sink->WaitForMails(count);
        EXPECT_EQ(count, mails.size());
        return mails.empty() ? ReceivedMail{} : mails.back();
    }
};

TEST_F(NettlebyMailTest, ANoticeGoesToTheResolvedEntries)
{
    ASSERT_EQ("1", Add("Operator One", "one@example.test"));
    const std::string text = "QNB 12 is offline\r\nSeverity: major\r\n";
    // Key 7 does not exist and is dropped without an error, while the repeated key 1 is kept
    // twice. Three keys therefore give two recipients, both the same address.
    EXPECT_EQ(CALL_OK, Send({"1", "7", "1"}, text));
    const ReceivedMail mail = Only();
    EXPECT_EQ((std::vector<std::string>{"one@example.test", "one@example.test"}), mail.recipients);
    EXPECT_EQ("Event Notification", mail.Header("Subject"));
    EXPECT_EQ("donotreply@example.test", mail.sender);
    EXPECT_EQ("<donotreply@example.test>", mail.Header("From"));
    EXPECT_EQ("\"Operator One\" <one@example.test>, \"Operator One\" <one@example.test>", mail.Header("To"));
    EXPECT_EQ(text, mail.body);
    // The server greets the mail host with the computer's own name, not with the domain from the
    // mail settings.
    EXPECT_EQ(zp::server::ComputerName(), mail.ehlo);
    EXPECT_EQ("1.0", mail.Header("MIME-Version"));
    EXPECT_EQ("text/plain; charset=UTF-8", mail.Header("Content-Type"));
    EXPECT_FALSE(mail.Header("Date").empty());
    EXPECT_FALSE(mail.Header("Message-ID").empty());
}

class SiteRightsRelevantMailTest : public NettlebyMailTest
{
};

// A unit's notice to the relevant users is the central server's to send: another session, whatever its
// rights, is refused and mails nothing from the system's address; the service account's session mails.
TEST_F(SiteRightsRelevantMailTest, OnlyTheCentralServerMailsAUnitsNotice)
{
    // Token 104 has the same rights as 101 but belongs to bob, 103 has no user line, and 999 has
    // no line at all. With equal rights, only the user can tell 104 from 101.
    s_site->WriteSecurityScript("check 101 * 1 0\nuser 101 zpserver\ncheck 104 * 1 0\nuser 104 bob\n"
                                "check 103 0 1 0\ncheck 102 * 0 30\n");
    ASSERT_EQ("1", Add("Operator One", "one@example.test"));
    const struct
    {
        const char* who;
        int token, code;
    } rows[] = {
        {"a user with every right", 104, CALL_NO_PERMISSION},
        {"a session without a user", 103, CALL_NO_PERMISSION},
        {"no session", 999, CALL_NO_PERMISSION},
        {"the central server's session", kAdmin, CALL_OK},
    };
    for (const auto& r : rows)
    {
        int rc = -1;
        // The row's name is also the text of the notice, so the body of a mail that arrives tells
        // which row sent it.
        EXPECT_EQ(S_OK, Messages()->SendMessageToRelevantUsers(40, r.token, 1, {{"1"}}, r.who, rc)) << r.who;
        EXPECT_EQ(r.code, rc) << r.who;
    }
    // The allowed row comes last, so a mail from a refused row would have been queued before it
    // and would be the one seen here.
    EXPECT_EQ("the central server's session\r\n", Only().body) << "the refused calls mailed nothing";
}

TEST_F(NettlebyMailTest, NothingResolvedMailsNothing)
{
    Add("a", "a@example.test");
    // size limits how many keys are read: with 0 the valid key is ignored, and the call still
    // answers CALL_OK.
    EXPECT_EQ(CALL_OK, Send({"1"}, "size 0", 0));
    EXPECT_EQ(CALL_OK, Send({"9"}, "unknown key"));
    EXPECT_EQ(CALL_NO_PERMISSION, Send({"1"}, "viewer", -1, kViewer));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, Send({"1"}, "logged off", -1, kLoggedOff));
    EXPECT_EQ(CALL_NO_PERMISSION, TestMail("x", "a@example.test", kViewer));
    // A size larger than the keys that came is bounded by them.
    EXPECT_EQ(CALL_OK, Send({"1"}, "marker", 5));
    EXPECT_EQ("marker\r\n", Only().body);
    // Gives a stray mail time to arrive after the marker before the final count.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(1u, m_sink->Mails().size());
}

TEST_F(NettlebyMailTest, RelevantUsersLeaveOutTheHiddenOnes)
{
    for (const char* l : {"a", "b", "c"})
        Add(l, std::string(l) + "@example.test");
    // A hidden line names a key and then the units for which it is hidden. For unit 40 all three
    // are left out, so nothing is mailed; for unit 41 only key 3 is, which leaves a and b.
    s_site->WriteSecurityScript(
        "check 101 * 1 0\nuser 101 zpserver\nhidden 1 40\nhidden 2 40\nhidden 3 40 41\n");
    EXPECT_EQ(CALL_OK, Relevant({"1", "2", "3"}, "all hidden"));
    EXPECT_EQ(CALL_OK, Relevant({"1", "2", "3"}, "unit 41", 41));
    const ReceivedMail mail = Only();
    EXPECT_EQ("unit 41\r\n", mail.body);
    EXPECT_EQ((std::vector<std::string>{"a@example.test", "b@example.test"}), mail.recipients);
    // The key goes to the security server as the user name, with the caller's token and the unit.
    s_site->ClearSecurityCalls();
    EXPECT_EQ(CALL_OK, Relevant({"3", "1"}, "again", 41));
    const auto calls = s_site->SecurityCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "IsQNBHiddenForUser 101 3"), calls.end());
    EXPECT_EQ((std::vector<std::string>{"a@example.test"}), Only(2).recipients);
}

TEST_F(NettlebyMailTest, AnAdditionIsServedWhileTheSecurityServerIsAsked)
{
    Add("a", "a@example.test");
    Add("b", "b@example.test");
    // Each question about a hidden user now takes 1500 ms, which keeps the notice busy long enough
    // to add an address meanwhile.
    s_site->WriteSecurityScript("check 101 * 1 0\nuser 101 zpserver\nhiddendelay 1500\n");
    // Both proxies are fetched before the clock matters, so that creating an object takes no part
    // in the timing.
    auto messages = Messages();
    auto book = Book();
    // launch::async forces a real thread. A deferred task would not start until get() and nothing
    // would overlap.
    auto notice = std::async(
        std::launch::async,
        [&]
        {
            int rc = -1;
            EXPECT_EQ(S_OK, messages->SendMessageToRelevantUsers(40, kAdmin, 2, {{"1"}, {"2"}}, "slow", rc));
            return rc;
        });
    // Long enough for the notice to reach the security server, and well inside its 1500 ms delay.
    std::this_thread::sleep_for(300ms);
    N::ADDRESS_INFO info;
    int rc = -1;
    EXPECT_EQ(S_OK, book->AddAddress(kAdmin, {"c", "c@example.test"}, info, rc));
    EXPECT_EQ(CALL_OK, rc);
    EXPECT_EQ("3", info.bstrUserName);
    // A wait of 0 ms only polls. A timeout here means the notice was still running when the
    // addition had already returned, so the book is not locked while the security server is asked.
    EXPECT_EQ(std::future_status::timeout, notice.wait_for(0ms)) << "the addition waited for the notice";
    EXPECT_EQ(CALL_OK, notice.get());
    EXPECT_EQ((std::vector<std::string>{"a@example.test", "b@example.test"}), Only().recipients);
}

TEST_F(NettlebyMailTest, TheTestMail)
{
    // No address has been added to the book, so the label and address can come only from the call.
    EXPECT_EQ(CALL_OK, TestMail("Admin", "admin@example.test"));
    const ReceivedMail mail = Only();
    EXPECT_EQ("Test Email Notification", mail.Header("Subject"));
    EXPECT_EQ("Test Message\r\n", mail.body);
    EXPECT_EQ((std::vector<std::string>{"admin@example.test"}), mail.recipients);
    EXPECT_EQ("\"Admin\" <admin@example.test>", mail.Header("To"));
    EXPECT_EQ("donotreply@example.test", mail.sender);
}

TEST_F(NettlebyMailTest, AFailedTestMailIsReported)
{
    int rc = -1;
    auto settings = Settings();
    // Nothing listens there.
    ASSERT_EQ(S_OK, settings->SetProperties(
                        kAdmin, {"127.0.48.1", "example.test", static_cast<short>(UnusedPort())}, rc));
    // Unlike a notice, the test mail is answered only after the delivery attempt, so the caller
    // learns of the failure.
    EXPECT_EQ(CALL_SEND_ERROR, TestMail("a", "a@example.test"));
    UseSink(*m_sink);
    // The server can be reached again but rejects the recipient, which gives the same code as no
    // connection at all.
    m_sink->Refuse("nobody");
    EXPECT_EQ(CALL_SEND_ERROR, TestMail("a", "nobody@example.test"));
    m_sink->Refuse("");
    m_sink->CloseConnections(true);
    EXPECT_EQ(CALL_SEND_ERROR, TestMail("a", "a@example.test"));
    m_sink->CloseConnections(false);
    // A line break that would add an SMTP command, a missing at sign, a space, and angle brackets:
    // each makes the call fail.
    for (const char* bad : {"a@example.test\r\nRCPT TO:<evil@example.test>", "no-at-sign", "a b@example.test",
                            "<a@example.test>"})
        EXPECT_EQ(CALL_SEND_ERROR, TestMail("a", bad)) << bad;
    // Covers every failure so far: none of them left a mail in the sink.
    EXPECT_TRUE(m_sink->Mails().empty());
    // The same mailer still works after all these failures.
    EXPECT_EQ(CALL_OK, TestMail("a", "a@example.test"));
    Only();
    // A failed notice still answers CALL_OK; the next one goes out.
    Add("n", "nobody@example.test");
    Add("a", "a@example.test");
    m_sink->Refuse("nobody");
    // The answer is given when the notice is queued, before the sink can refuse it, so the refusal
    // cannot show in the code.
    EXPECT_EQ(CALL_OK, Send({"1"}, "refused"));
    EXPECT_EQ(CALL_OK, Send({"2"}, "taken"));
    // The total is 2: the test mail above and this notice. The refused one in front did not block
    // the queue.
    EXPECT_EQ("taken\r\n", Only(2).body);
}

TEST_F(NettlebyMailTest, TheSenderIsFixedByTheFirstMail)
{
    int rc = -1;
    auto settings = Settings();
    // The domain is left empty, so the sender's domain has to come from the machine.
    ASSERT_EQ(S_OK,
              settings->SetProperties(kAdmin, {"127.0.0.1", "", static_cast<short>(m_sink->Port())}, rc));
    EXPECT_EQ(CALL_OK, TestMail("a", "a@example.test"));
    const std::string sender = "donotreply@" + MachineMailDomain();
    EXPECT_EQ(sender, Only().sender);
    // A new domain, server and port: the server and port count at once, the sender stays.
    auto second = NewSink();
    ASSERT_EQ(S_OK, settings->SetProperties(
                        kAdmin, {"127.0.0.1", "other.test", static_cast<short>(second->Port())}, rc));
    Add("a", "a@example.test");
    EXPECT_EQ(CALL_OK, Send({"1"}, "second"));
    auto mails = second->WaitForMails(1);
    ASSERT_EQ(1u, mails.size());
    EXPECT_EQ(sender, mails[0].sender);
    // The first sink still has only the test mail, so the notice went to the new server alone.
    EXPECT_EQ(1u, m_sink->Mails().size());
}

TEST_F(NettlebyMailTest, APortAbove32767IsStoredNegativeAndReached)
{
    // Only a port above 32767 turns negative in the signed 16-bit field. Port 40000, for example,
    // is stored as -25536, and the cast to uint16_t gives 40000 back.
    ASSERT_GT(m_sink->Port(), 32767) << "the system gave a low port; the case needs a high one";
    N::MAIL_SERVER_PROPERTIES mail;
    int rc = -1;
    EXPECT_EQ(S_OK, Settings()->GetProperties(kAdmin, mail, rc));
    EXPECT_LT(mail.iPort, 0);
    EXPECT_EQ(m_sink->Port(), static_cast<std::uint16_t>(mail.iPort));
    EXPECT_EQ(CALL_OK, TestMail("a", "a@example.test"));
    Only();
}

TEST_F(NettlebyMailTest, TypedTextsNeverBreakAHeader)
{
    // UTF-8 letters followed by a line break and a Bcc line: copied raw into the To header, the
    // label would start a header of its own.
    const std::string label = "J\xc3\xb6rg \xc3\x85str\xc3\xb6m\r\nBcc: evil@example.test";
    Add(label, "jorg@example.test");
    // Here the address holds the line break. An address cannot be encoded as a label can, so this
    // entry is dropped and the other two are still mailed.
    Add("Eve", "eve@example.test\r\nRCPT TO:<evil@example.test>");
    Add("Quote \"me\" \\", "q@example.test");
    EXPECT_EQ(CALL_OK, Send({"1", "2", "3"}, "text"));
    const ReceivedMail mail = Only();
    EXPECT_EQ((std::vector<std::string>{"jorg@example.test", "q@example.test"}), mail.recipients);
    // Searches the raw header block, because an injected line would not show up in the To header
    // itself.
    EXPECT_EQ(std::string::npos, mail.headers.find("Bcc")) << mail.headers;
    EXPECT_EQ(std::string::npos, mail.headers.find("evil")) << mail.headers;
    // One encoded entry (its folds unfolded) and one quoted one.
    std::string encoded = CSMTPMailer::EncodeDisplayName(label);
    // A long encoded name may be folded more than once, so the loop goes on until no fold is left.
    // Each fold of line break and space becomes a single space, to match how the sink gives the
    // header.
    for (std::size_t fold; (fold = encoded.find("\r\n ")) != std::string::npos;)
        encoded.replace(fold, 3, " ");
    // The plain ASCII name is quoted instead of encoded, with a backslash before each quote and
    // each backslash in it.
    EXPECT_EQ(encoded + " <jorg@example.test>, \"Quote \\\"me\\\" \\\\\" <q@example.test>",
              mail.Header("To"));
    EXPECT_EQ(0u, mail.Header("To").find("=?UTF-8?B?"));
}

TEST_F(NettlebyMailTest, ASlowMailServerHoldsNoOtherCall)
{
    Add("a", "a@example.test");
    // Stays in force to the end of the test, so it slows the queued notice further down as well.
    m_sink->Delay(2000);
    auto messages = Messages();
    auto book = Book();
    auto test = std::async(std::launch::async, [&] { return TestMail("a", "a@example.test"); });
    std::this_thread::sleep_for(300ms);
    N::ADDRESS_PROPERTIES props;
    int rc = -1;
    EXPECT_EQ(S_OK, book->GetAddressProperties(kAdmin, {"1"}, props, rc));
    EXPECT_EQ(CALL_OK, rc);
    // The test mail is still waiting for the sink when the address book has already answered, so
    // the server holds no common lock while it sends.
    EXPECT_EQ(std::future_status::timeout, test.wait_for(0ms)) << "the address-book call waited for the mail";
    EXPECT_EQ(CALL_OK, test.get());
    // A notice answers when it is queued; its mail comes later.
    EXPECT_EQ(CALL_OK, Send({"1"}, "queued"));
    // Still only the test mail: the call returned while the sink was delaying the notice.
    EXPECT_EQ(1u, m_sink->Mails().size());
    EXPECT_EQ("queued\r\n", Only(2).body);
}

TEST_F(NettlebyMailTest, QueuedMailKeepsTheProcessUntilItIsSent)
{
    Add("a", "a@example.test");
    // Start a process and learn it.
    int rc = -1;
    N::MAIL_SERVER_PROPERTIES mail;
    EXPECT_EQ(S_OK, Settings()->GetProperties(kAdmin, mail, rc));
    // The settings call above made sure a server is running. Exactly one process is required,
    // because pids[0] is watched from here on.
    const auto pids = ServerPids();
    ASSERT_EQ(1u, pids.size());
    m_sink->Delay(1500);
    EXPECT_EQ(CALL_OK, Send({"1"}, "last words"));
    // Drops the client's objects, so from here only the queued mail gives the process a reason to
    // stay.
    m_objects.clear();
    // Time for an idle process to go, yet well before the 1500 ms delay is over.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(zp::remote::test::ProcessExists(pids[0])) << "the process ended with mail in its queue";
    EXPECT_EQ("last words\r\n", Only().body);
    // Once the mail is out, the process must end by itself; a queue that kept its hold would leave
    // it running.
    EXPECT_TRUE(zp::testing::Eventually([&] { return !zp::remote::test::ProcessExists(pids[0]); }, 15s));
}

// The central server's outbox sends a row again after its restart: a keyed notice is mailed once, across a
// restart of the notification server too, and a call without a key is mailed as ever.
class EventRoadMailKeyTest : public NettlebyMailTest
{
protected:
    // The key is made of sender and row and travels in the call's context, beside the arguments.
    // Repeating the pair is what marks a call as sent again; the text plays no part.
    int Keyed(const std::string& sender, std::int64_t row, const std::string& text)
    {
        int rc = -1;
        EXPECT_EQ(S_OK, Messages()->SendMessageToRelevantUsers(40, kAdmin, 1, {{"1"}}, text, rc,
                                                               zp::callkey::context_of(sender, row)));
        return rc;
    }
    // The bodies of all mails so far in order of arrival; count is again a total, not the number
    // of new ones.
    std::vector<std::string> Bodies(std::size_t count)
    {
        std::vector<std::string> bodies;
        for (const ReceivedMail& mail : m_sink->WaitForMails(count))
            bodies.push_back(mail.body);
        return bodies;
    }
};

TEST_F(EventRoadMailKeyTest, AKeyedNoticeSentAgainIsAnsweredAsTheFirstAndMailsNothing)
{
    ASSERT_EQ("1", Add("a", "a@example.test"));
    EXPECT_EQ(CALL_OK, Keyed("sender-1", 5, "row 5"));
    EXPECT_EQ(CALL_OK, Keyed("sender-1", 5, "row 5")) << "sent again";
    // Row 4 was never sent before, yet it is not mailed: once row 5 is taken, a lower row of the
    // same sender counts as taken too. A sender must therefore send its rows in rising order.
    EXPECT_EQ(CALL_OK, Keyed("sender-1", 4, "row 4")) << "a row sent before the last one taken";
    EXPECT_EQ(CALL_OK, Keyed("sender-1", 6, "row 6"));
    // The last row is kept for each sender separately, so row 5 of another sender is new.
    EXPECT_EQ(CALL_OK, Keyed("sender-2", 5, "another sender's row 5"));
    EXPECT_EQ(CALL_OK, Relevant({"1"}, "unkeyed"));
    EXPECT_EQ(CALL_OK, Relevant({"1"}, "unkeyed"));
    // Seven calls, five mails: the repeated row 5 and the late row 4 are missing, and both unkeyed
    // calls are there although their texts are the same.
    EXPECT_EQ((std::vector<std::string>{"row 5\r\n", "row 6\r\n", "another sender's row 5\r\n", "unkeyed\r\n",
                                        "unkeyed\r\n"}),
              Bodies(5));
    // A refused caller's keyed call takes nothing: the same key from the central server still mails.
    int rc = -1;
    // The caller is checked before the key is recorded. Otherwise a refused call would use up row
    // 7 and the central server's own notice would be lost.
    EXPECT_EQ(S_OK, Messages()->SendMessageToRelevantUsers(40, kLoggedOff, 1, {{"1"}}, "refused", rc,
                                                           zp::callkey::context_of("sender-1", 7)));
    EXPECT_NE(CALL_OK, rc);
    EXPECT_EQ(CALL_OK, Keyed("sender-1", 7, "row 7"));
    EXPECT_EQ("row 7\r\n", Bodies(6).back());
}

TEST_F(EventRoadMailKeyTest, WhatWasTakenSurvivesTheServersRestart)
{
    ASSERT_EQ("1", Add("a", "a@example.test"));
    EXPECT_EQ(CALL_OK, Keyed("sender-1", 9, "before"));
    // Waits for the mail before the restart, so the row is known to have been both taken and
    // delivered.
    EXPECT_EQ("before\r\n", Only().body);
    const auto before = ServerPids();
    ReleaseAll();
    // The same key now reaches a new process, which can know it only from what the old one stored.
    EXPECT_EQ(CALL_OK, Keyed("sender-1", 9, "before"));
    EXPECT_NE(before, ServerPids()) << "a new process";
    // An unkeyed marker: if the repeated row had been queued, it would come before the marker as
    // the second mail.
    EXPECT_EQ(CALL_OK, Relevant({"1"}, "marker"));
    EXPECT_EQ("marker\r\n", Only(2).body) << "the row taken before the restart mailed nothing";
}

// A security server without SecurityAdmin: nobody counts as hidden.
class NettlebyNoSecurityAdminTest : public NettlebyMailTest
{
protected:
    // Starts a site whose security server registers only the permission check and the session
    // class, so the server finds no object to ask about hidden users.
    static void SetUpTestSuite()
    {
        StartSite("Security zp_sideserver_security mta " + StringFromGUID(CLSID_SecurityPermissionCheck) +
                  " " + StringFromGUID(CLSID_SecuritySession) + "\n");
    }
};

TEST_F(NettlebyNoSecurityAdminTest, NobodyCountsAsHidden)
{
    Add("a", "a@example.test");
    // The script hides key 1 for unit 40, the unit Relevant uses by default. The mail still goes
    // out, because that line can never be asked for.
    s_site->WriteSecurityScript("check 101 * 1 0\nuser 101 zpserver\nhidden 1 40\n");
    EXPECT_EQ(CALL_OK, Relevant({"1"}, "to all"));
    EXPECT_EQ((std::vector<std::string>{"a@example.test"}), Only().recipients);
}
} // namespace
} // namespace zp::nettleby::test
