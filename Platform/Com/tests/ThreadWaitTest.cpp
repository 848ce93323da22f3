// The record of calls made while an update transaction is open on their thread: every call counted, the
// debug line written through the diagnostic log once per call site (not once per call), nothing without a
// transaction.
#include "Com/ThreadWait.h"

#include "Log/Log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
class EventRoadThreadWaitTest : public ::testing::Test
{
protected:
    void SetUp() override { zp::log::SetThreshold(zp::log::Level::Debug); }
    void TearDown() override
    {
        while (zp::com::OpenUpdateTransactions() > 0)
            zp::com::NoteUpdateTransactionEnded();
        zp::log::SetThreshold(zp::log::Level::Info);
    }
};

// Two sites of their own (distinct code addresses, as two call sites are).
[[gnu::noinline]] void FirstSite(const char* what)
{
    zp::com::NoteOutgoingCall(what, reinterpret_cast<const void*>(&FirstSite));
}
[[gnu::noinline]] void SecondSite(const char* what)
{
    zp::com::NoteOutgoingCall(what, reinterpret_cast<const void*>(&SecondSite));
}

TEST_F(EventRoadThreadWaitTest, EachCallIsCountedAndEachCallSiteLoggedOnce)
{
    zp::log::CCapture capture;
    const long outgoing = zp::com::OutgoingCallsInUpdateTransactions();
    const long blocking = zp::com::BlockingCallsInUpdateTransactions();

    FirstSite("Modal");
    zp::com::RunBlockingCall("device call", [] {});
    EXPECT_EQ(outgoing, zp::com::OutgoingCallsInUpdateTransactions()) << "no transaction open";
    EXPECT_EQ(blocking, zp::com::BlockingCallsInUpdateTransactions()) << "no transaction open";

    zp::com::NoteUpdateTransactionBegun();
    for (int i = 0; i < 5; ++i)
        FirstSite("Modal");
    for (int i = 0; i < 3; ++i)
        SecondSite("Modal");
    for (int i = 0; i < 4; ++i)
        zp::com::RunBlockingCall("device call", [] {});
    zp::com::NoteUpdateTransactionEnded();

    EXPECT_EQ(outgoing + 8, zp::com::OutgoingCallsInUpdateTransactions());
    EXPECT_EQ(blocking + 4, zp::com::BlockingCallsInUpdateTransactions());
    EXPECT_EQ(2u, capture.Count({"debug", "transaction", "outgoing call (Modal at "}));
    EXPECT_EQ(1u, capture.Count({"debug", "transaction", "blocking call (device call"}));
    EXPECT_EQ(3u, capture.Lines().size()) << "one line per call site";
}

// Below the debug level nothing is written; the calls are still counted.
TEST_F(EventRoadThreadWaitTest, AboveDebugNothingIsWrittenButEveryCallCounted)
{
    zp::log::SetThreshold(zp::log::Level::Info);
    zp::log::CCapture capture;
    const long outgoing = zp::com::OutgoingCallsInUpdateTransactions();
    zp::com::NoteUpdateTransactionBegun();
    zp::com::NoteOutgoingCall("Modal", reinterpret_cast<const void*>(&capture));
    zp::com::NoteUpdateTransactionEnded();
    EXPECT_EQ(outgoing + 1, zp::com::OutgoingCallsInUpdateTransactions());
    EXPECT_TRUE(capture.Lines().empty());
}
} // namespace
