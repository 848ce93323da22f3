// Test helpers shared by every module: HRESULT comparisons that print symbolic names, scratch folders, and
// a queue of what other threads deliver.
#pragma once

#include "Com/HResult.h"

#include "MachineCannot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zp::testing
{
::testing::AssertionResult HrEquals(const char* expectedExpr, const char* actualExpr, HRESULT expected,
                                    HRESULT actual);

// The name a failure prints for a code: the platform's (HResultText), or what a layer's own table says.
// A test binary that links zp_testing_device prints the device statuses by name (DEVERR_BAD_ARGUMENT).
std::string HrName(HRESULT hr);
// Installs the layer's table (a function that falls back to HResultText); called once at start-up.
void SetHResultNamer(std::string (*namer)(HRESULT));

// Polls done every few milliseconds until it holds (true) or the time-out has passed (false): for results
// that another thread delivers without a signal the test could wait on.
bool Eventually(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// A fresh folder under the system's temporary directory, removed with everything in it at destruction.
class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& leaf) const { return m_path / leaf; }

private:
    std::filesystem::path m_path;
};

// A folder for LOCPATH that holds the decimal-comma locale de_DE.UTF-8 (the system has only C and POSIX): the
// one the build made (ZP_TEST_LOCALES, set by the tests' mains), else one made by localedef (Debian package
// locales) under scratch. Empty, with the reason in error, when neither is there.
std::filesystem::path DecimalCommaLocales(const std::filesystem::path& scratch, std::string& error);

// What another thread delivers (events, messages), in order, for the test thread to wait for and read.
template <typename T> class CArrivals
{
public:
    void Add(T item)
    {
        {
            std::lock_guard guard(m_lock);
            m_items.push_back(std::move(item));
        }
        m_arrived.notify_all();
    }
    // Waits (bounded) until at least n arrived; returns what arrived.
    std::vector<T> WaitFor(std::size_t n, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_lock);
        m_arrived.wait_for(lock, timeout, [&] { return m_items.size() >= n; });
        return m_items;
    }
    std::vector<T> All()
    {
        std::lock_guard guard(m_lock);
        return m_items;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<T> m_items;
};
} // namespace zp::testing

#define EXPECT_HR(expected, actual) EXPECT_PRED_FORMAT2(::zp::testing::HrEquals, expected, actual)
#define ASSERT_HR(expected, actual) ASSERT_PRED_FORMAT2(::zp::testing::HrEquals, expected, actual)
