// Connection points across processes: recorder clients advise sinks on objects of the test server
// (single-threaded and multithreaded), fire, unadvise, fail, stall and die.
#include "Remote/Activation.h"

#include "EventSourceObject.h"
#include "RecorderProcess.h"
#include "TestSite.h"
#include "ZpTesting.h"

#include <gmock/gmock.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zp::sideserver::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zp::remote::test::CTestSite;

constexpr int kSinkTimeoutMs = 2000;

const std::string kEventsManifest =
    "EventsSta zp_sideserver_events_server sta " + StringFromGUID(CLSID_EventSourceSta) + "\n" +
    "EventsMta zp_sideserver_events_server mta " + StringFromGUID(CLSID_EventSourceMta) + "\n";

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// "advise A 0x00000000 3" -> 3
std::string CookieOf(const std::string& adviseLine)
{
    const auto words = Words(adviseLine);
    return words.size() == 4 ? words[3] : "?";
}

class SideServerConnectionPointTest : public ::testing::TestWithParam<const char*>
{
protected:
    static void SetUpTestSuite()
    {
        s_site = new CTestSite(
            kEventsManifest, {"Zephrin.IdleExit=3", "Zephrin.SinkTimeout=" + std::to_string(kSinkTimeoutMs)},
            "ssl");
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        ::setenv("ZP_SITE", s_site->Path().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete s_site;
        s_site = nullptr;
    }

    std::string Clsid() const
    {
        return StringFromGUID(std::string(GetParam()) == "Mta" ? CLSID_EventSourceMta : CLSID_EventSourceSta);
    }

    // A recorder with the object O and the sinks named, each advised in that order when advise is set.
    std::unique_ptr<CRecorderProcess> Recorder(const std::vector<std::string>& sinks = {},
                                               std::vector<std::string>* cookies = nullptr)
    {
        auto r = std::make_unique<CRecorderProcess>(m_dir.path());
        EXPECT_TRUE(r->Started()) << "recorder " ZP_EVENTS_RECORDER " did not start";
        EXPECT_EQ("create O 0x00000000", r->Send("create O " + Clsid()));
        for (const auto& sink : sinks)
        {
            EXPECT_EQ("sink " + sink, r->Send("sink " + sink + " events"));
            const auto line = r->Send("advise O ITestEvents " + sink);
            EXPECT_EQ("0x00000000", Words(line).at(2)) << line;
            if (cookies)
                cookies->push_back(CookieOf(line));
        }
        return r;
    }

    // No plain synchronous call on the server's apartment.
    static void ExpectNoSyncCalls(CRecorderProcess& r)
    {
        const auto words = Words(r.Send("counters O"));
        ASSERT_EQ(6u, words.size());
        EXPECT_EQ("0x00000000", words[1]);
        EXPECT_EQ("0", words[4]) << "synchronous calls on the server's apartment";
    }

    zp::testing::ScratchDir m_dir;
    static CTestSite* s_site;
};
CTestSite* SideServerConnectionPointTest::s_site = nullptr;

TEST_P(SideServerConnectionPointTest, AFreedSlotIsTakenByTheNextSinkAndFiredInSlotOrder)
{
    std::vector<std::string> cookies;
    auto r = Recorder({"A", "B"}, &cookies);
    ASSERT_EQ(2u, cookies.size());
    EXPECT_NE("0", cookies[0]);
    EXPECT_NE(cookies[0], cookies[1]);
    EXPECT_EQ("unadvise 0x00000000", r->Send("unadvise O ITestEvents " + cookies[0]));
    r->Send("sink C events");
    const auto c = r->Send("advise O ITestEvents C");
    EXPECT_EQ("0x00000000", Words(c).at(2)) << c;
    EXPECT_NE(cookies[0], CookieOf(c)) << "counter cookies: a freed cookie is not given again at once";

    EXPECT_EQ("enum 0x00000000 C:" + CookieOf(c) + " B:" + cookies[1], r->Send("enum O ITestEvents"));
    EXPECT_EQ("fire 0x00000000", r->Send("fire O 7").substr(0, 15));
    EXPECT_THAT(r->Calls(),
                ElementsAre("call C OnTestEvent 7 0x00000000", "call B OnTestEvent 7 0x00000000"));
    ExpectNoSyncCalls(*r);
}

TEST_P(SideServerConnectionPointTest, UnadviseOfZeroOrAnUnknownCookieIsNoConnection)
{
    std::vector<std::string> cookies;
    auto r = Recorder({"A"}, &cookies);
    for (const std::string cookie : {"0", "12345", "4294967295"})
        EXPECT_EQ("unadvise 0x80040200", r->Send("unadvise O ITestEvents " + cookie)) << cookie;
    EXPECT_EQ("unadvise 0x00000000", r->Send("unadvise O ITestEvents " + cookies.at(0)));
    EXPECT_EQ("unadvise 0x80040200", r->Send("unadvise O ITestEvents " + cookies.at(0))) << "twice";
}

TEST_P(SideServerConnectionPointTest, ANullSinkIsEPointer)
{
    auto r = Recorder();
    EXPECT_EQ("advise null 0x80004003 0", r->Send("advise O ITestEvents null"));
    EXPECT_EQ("enum 0x00000000", r->Send("enum O ITestEvents"));
}

TEST_P(SideServerConnectionPointTest, ASinkWithoutThePointsInterfaceCannotConnect)
{
    auto r = Recorder();
    r->Send("sink X other");
    EXPECT_EQ("advise X 0x80040202 0", r->Send("advise O ITestEvents X"));
    EXPECT_EQ("enum 0x00000000", r->Send("enum O ITestEvents"));
    EXPECT_EQ("fire 0x00000000", r->Send("fire O 1").substr(0, 15));
    EXPECT_THAT(r->Calls(), IsEmpty());
}

// The fire answers the last sink's answer; a failing sink stays connected.
TEST_P(SideServerConnectionPointTest, TheFireAnswersTheLastSinksAnswer)
{
    struct Row
    {
        std::vector<std::string> sinks;
        std::string failing; // answers 0x80004005
        std::string fire;
    };
    for (const Row& row :
         {Row{{"A", "B"}, "A", "0x00000000"}, Row{{"A", "B"}, "B", "0x80004005"}, Row{{}, "", "0x00000000"}})
    {
        SCOPED_TRACE("failing " + row.failing);
        auto r = Recorder(row.sinks);
        if (!row.failing.empty())
            r->Send("answer " + row.failing + " 0x80004005");
        for (int round = 1; round <= 2; ++round)
        {
            EXPECT_EQ("fire " + row.fire, r->Send("fire O " + std::to_string(round)).substr(0, 15));
            std::vector<std::string> expected;
            for (const auto& sink : row.sinks)
                expected.push_back("call " + sink + " OnTestEvent " + std::to_string(round) + " " +
                                   (sink == row.failing ? "0x80004005" : "0x00000000"));
            EXPECT_EQ(expected, r->Calls()) << "round " << round;
        }
    }
}

// 0x800706D3 makes the server call once more without authentication, and only that code.
TEST_P(SideServerConnectionPointTest, UnknownAuthenticationServiceIsRetriedOnce)
{
    struct Row
    {
        std::string answer;
        int times; // 0: every call
        std::vector<std::string> calls;
        std::string fire;
    };
    const std::string ok = "call A OnTestEvent 1 0x00000000";
    const std::string authn = "call A OnTestEvent 1 0x800706D3";
    for (const Row& row :
         {Row{"0x800706D3", 1, {authn, ok}, "0x00000000"}, Row{"0x800706D3", 0, {authn, authn}, "0x800706D3"},
          Row{"0x800706BA", 1, {"call A OnTestEvent 1 0x800706BA"}, "0x800706BA"}})
    {
        SCOPED_TRACE(row.answer + " x" + std::to_string(row.times));
        auto r = Recorder({"A"});
        r->Send("answer A " + row.answer + " " + std::to_string(row.times));
        EXPECT_EQ("fire " + row.fire, r->Send("fire O 1").substr(0, 15));
        EXPECT_EQ(row.calls, r->Calls());
    }
}

// A sink that unadvises itself or a later sink inside its call: the walk ends cleanly and skips the removed.
TEST_P(SideServerConnectionPointTest, ASinkUnadvisingInsideItsCallEndsTheWalkCleanly)
{
    struct Row
    {
        int unadvised; // index into A, B, C
        std::vector<std::string> calls;
        std::string left;
    };
    for (const Row& row :
         {Row{0, {"A unadvise 0x00000000", "A OnTestEvent 1", "B OnTestEvent 1", "C OnTestEvent 1"}, "B C"},
          Row{1, {"A unadvise 0x00000000", "A OnTestEvent 1", "C OnTestEvent 1"}, "A C"},
          Row{2, {"A unadvise 0x00000000", "A OnTestEvent 1", "B OnTestEvent 1"}, "A B"}})
    {
        SCOPED_TRACE(row.unadvised);
        std::vector<std::string> cookies;
        auto r = Recorder({"A", "B", "C"}, &cookies);
        ASSERT_EQ("inside A", r->Send("inside A unadvise O ITestEvents " + cookies.at(row.unadvised)));
        EXPECT_EQ("fire 0x00000000", r->Send("fire O 1").substr(0, 15));
        std::vector<std::string> expected;
        for (const auto& call : row.calls)
            expected.push_back("call " + call +
                               (call.find("unadvise") == std::string::npos ? " 0x00000000" : ""));
        EXPECT_EQ(expected, r->Calls());
        std::string left = "enum 0x00000000";
        const char* names[] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i)
            if (i != row.unadvised)
                left += std::string(" ") + names[i] + ":" + cookies[i];
        EXPECT_EQ(left, r->Send("enum O ITestEvents")) << row.left;
        ExpectNoSyncCalls(*r);
    }
}

// A killed or stopped client: the fire that calls its sink fails within the sink time-out, the other sinks
// of that fire are called, and meanwhile fires to other objects and subscriptions go on.
TEST_P(SideServerConnectionPointTest, ADeadClientFailsOnlyItsFireWithinTheSinkTimeOut)
{
    for (const int sig : {SIGKILL, SIGSTOP})
    {
        SCOPED_TRACE(sig == SIGKILL ? "killed" : "stopped");
        // X's slot, freed before the fire, is where a subscription made during the fire lands: behind the
        // walk.
        std::vector<std::string> cookies;
        auto live = Recorder({"X", "L"}, &cookies);
        auto other = Recorder({"M"});
        auto dead = std::make_unique<CRecorderProcess>(m_dir.path());
        ASSERT_TRUE(dead->Started());
        const auto proxy = live->Send("proxy O").substr(8);
        ASSERT_EQ("attach O 0x00000000", dead->Send("attach O " + proxy));
        ASSERT_EQ("attach P 0x00000000", other->Send("attach P " + proxy));
        dead->Send("sink D events");
        ASSERT_EQ("0x00000000", Words(dead->Send("advise O ITestEvents D")).at(2));
        ASSERT_EQ("unadvise 0x00000000", live->Send("unadvise O ITestEvents " + cookies.at(0)));
        EXPECT_EQ("fire 0x00000000", live->Send("fire O 1").substr(0, 15));
        EXPECT_THAT(dead->Calls(), ElementsAre("call D OnTestEvent 1 0x00000000"));
        EXPECT_THAT(live->Calls(), ElementsAre("call L OnTestEvent 1 0x00000000"));

        dead->Signal(sig);
        std::string fired;
        std::atomic<bool> fireReturned{false};
        std::thread firing(
            [&]
            {
                fired = live->Send("fire O 2");
                fireReturned = true;
            });
        // A killed client's fire fails as soon as its link is gone: it ends before the other work, which
        // could otherwise subscribe ahead of the walk. A stopped one keeps the fire waiting on its sink;
        // meanwhile another object's fire and a subscription to this object, once the walk is past the freed
        // slot.
        if (sig == SIGKILL)
            firing.join();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto otherFire = Words(other->Send("fire O 3"));
        other->Send("sink N events");
        const auto subscribed = Words(other->Send("advise P ITestEvents N"));
        // A stopped client keeps its connection: its fire ends only at the sink time-out, so the other work
        // was not held behind it when it is done while that fire still waits.
        const bool doneWhileFireWaits = !fireReturned;
        if (firing.joinable())
            firing.join();

        EXPECT_EQ("0x00000000", otherFire.at(1));
        EXPECT_EQ("0x00000000", subscribed.at(2));
        if (sig == SIGSTOP)
        {
            EXPECT_TRUE(doneWhileFireWaits)
                << "the other client's fire and subscription waited on the dead one";
        }
        EXPECT_THAT(other->Calls(), ElementsAre("call M OnTestEvent 3 0x00000000"));

        const auto words = Words(fired);
        ASSERT_EQ(3u, words.size()) << fired;
        // Lost connection, or the sink time-out for a client that keeps its connection but never answers.
        EXPECT_EQ(sig == SIGKILL ? "0x800706BE" : "0x8001011F", words[1])
            << "the dead sink is the last one called";
        EXPECT_LE(std::stoi(words[2]), 2 * kSinkTimeoutMs) << fired;
        EXPECT_THAT(live->Calls(), ElementsAre("call L OnTestEvent 2 0x00000000"));
        // The failing sink stays; the others go on receiving.
        const auto again = Words(live->Send("fire O 4"));
        EXPECT_NE("0x00000000", again.at(1));
        EXPECT_LE(std::stoi(again.at(2)), 2 * kSinkTimeoutMs);
        EXPECT_THAT(live->Calls(), ElementsAre("call L OnTestEvent 4 0x00000000"));
        EXPECT_THAT(other->Calls(), ElementsAre("call N OnTestEvent 4 0x00000000"));
        ExpectNoSyncCalls(*live);
        dead->Signal(SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(SideServerEvents, SideServerConnectionPointTest, ::testing::Values("Sta", "Mta"),
                         [](const auto& param) { return std::string(param.param); });
} // namespace
