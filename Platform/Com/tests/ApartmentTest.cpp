// Per-thread COM initialisation counts and models, and the task allocator.
#include "Com/Apartment.h"
#include "Com/TaskMem.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

namespace
{
using zp::com::Apartment;

// A sequence of calls on one fresh thread, with each call's answer and the model afterwards.
TEST(ComApartment, InitialisationSequence)
{
    // A new thread starts with no COM state, so the counts below do not depend on what ran earlier
    // on the main thread. The join keeps the test from ending before the expectations have run.
    std::thread(
        []
        {
            EXPECT_EQ(zp::com::CurrentApartment(), Apartment::None);
            EXPECT_HR(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
            EXPECT_EQ(zp::com::CurrentApartment(), Apartment::MultiThreaded);
            // S_FALSE still counts as an initialisation: the count goes from 1 to 2 here, the
            // refused call below adds nothing, and so exactly two CoUninitialize calls lead back
            // to None.
            EXPECT_HR(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
            EXPECT_HR(RPC_E_CHANGED_MODE, CoInitialize(nullptr)) << "the other model is refused";
            CoUninitialize();
            EXPECT_EQ(zp::com::CurrentApartment(), Apartment::MultiThreaded) << "one call still to undo";
            CoUninitialize();
            EXPECT_EQ(zp::com::CurrentApartment(), Apartment::None);
            CoUninitialize(); // one too many does nothing
            EXPECT_HR(S_OK, CoInitialize(nullptr)) << "a new model after the last undo";
            EXPECT_EQ(zp::com::CurrentApartment(), Apartment::SingleThreaded);
            // The model matches the current one, so without the check of the reserved pointer this
            // call would answer S_FALSE and need an undo of its own.
            EXPECT_HR(E_INVALIDARG, CoInitializeEx(reinterpret_cast<void*>(1), COINIT_APARTMENTTHREADED));
            EXPECT_HR(E_INVALIDARG, CoInitializeEx(nullptr, 0x8));
            CoUninitialize();
        })
        .join();
}

// Each thread keeps its own record.
TEST(ComApartment, ThreadsAreSeparate)
{
    ASSERT_HR(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    std::thread(
        []
        {
            EXPECT_EQ(zp::com::CurrentApartment(), Apartment::None);
            // The outer thread is multithreaded at this moment; a shared record would answer
            // RPC_E_CHANGED_MODE.
            EXPECT_HR(S_OK, CoInitialize(nullptr));
            CoUninitialize();
        })
        .join();
    EXPECT_EQ(zp::com::CurrentApartment(), Apartment::MultiThreaded);
    CoUninitialize();
}

TEST(ComTaskMem, AllocReallocFree)
{
    void* empty = CoTaskMemAlloc(0);
    EXPECT_NE(empty, nullptr) << "a block of 0 bytes is still a block";
    CoTaskMemFree(empty);
    auto* block = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(block, nullptr);
    // Three letters and the terminator fill the 4 bytes exactly.
    std::memcpy(block, "QNB", 4);
    block = static_cast<char*>(CoTaskMemRealloc(block, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "QNB") << "growing keeps the content";
    // The block is gone after this call, so it must not be freed again.
    EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr) << "size 0 frees";
    void* fresh = CoTaskMemRealloc(nullptr, 8);
    EXPECT_NE(fresh, nullptr);
    CoTaskMemFree(fresh);
    CoTaskMemFree(nullptr);
}
} // namespace
