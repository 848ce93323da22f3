// The per-thread hooks that waits below this layer use: an apartment loop installs its pump on its thread
// for as long as it lives, and an outgoing call made while the thread holds an update transaction open is
// counted.
#include "Com/ThreadWait.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"

#include "ZpTesting.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

namespace
{
using namespace zp::remote;

// Calls posted to the apartment run when something below the layer pumps the thread; the pump ends with
// the loop.
TEST(ThreadWaitApartmentTest, ApartmentLoopPumpsForWaitsBelowIt)
{
    std::thread(
        []
        {
            EXPECT_FALSE(zp::com::ThreadHasPump());
            {
                CMessageLoop loop;
                EXPECT_TRUE(zp::com::ThreadHasPump());
                bool ran = false;
                loop.Post([&] { ran = true; });
                EXPECT_TRUE(zp::com::PumpThreadFor(std::chrono::milliseconds(50)));
                EXPECT_TRUE(ran);
            }
            EXPECT_FALSE(zp::com::ThreadHasPump());
            EXPECT_FALSE(zp::com::PumpThreadFor(std::chrono::milliseconds(1)));
        })
        .join();
}

// An outgoing call with an update transaction open on its thread holds the write lock across a remote
// wait: it is counted, on a plain thread and on an apartment thread alike; without one it is not.
TEST(ThreadWaitApartmentTest, OutgoingCallInAnUpdateTransactionIsCounted)
{
    for (const bool apartment : {false, true})
    {
        std::thread(
            [apartment]
            {
                std::unique_ptr<CMessageLoop> loop;
                if (apartment)
                    loop = std::make_unique<CMessageLoop>();
                const long before = zp::com::OutgoingCallsInUpdateTransactions();
                EXPECT_HR(S_OK, Modal([] { return S_OK; }));
                EXPECT_EQ(before, zp::com::OutgoingCallsInUpdateTransactions());
                zp::com::NoteUpdateTransactionBegun();
                EXPECT_HR(S_OK, Modal([] { return S_OK; }));
                zp::com::NoteUpdateTransactionEnded();
                EXPECT_EQ(before + 1, zp::com::OutgoingCallsInUpdateTransactions())
                    << "apartment " << apartment;
                EXPECT_HR(S_OK, Modal([] { return S_OK; }));
                EXPECT_EQ(before + 1, zp::com::OutgoingCallsInUpdateTransactions());
            })
            .join();
    }
}
} // namespace
