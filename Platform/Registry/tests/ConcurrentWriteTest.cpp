// Several writers of one hive at once, in other processes and in other threads: no write is lost.
#include "RegTestSupport.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zp::reg::testing
{
namespace
{
constexpr int kWriters = 4;
constexpr int kValuesEach = 40;

std::string ValueName(int writer, int i)
{
    return "w" + std::to_string(writer) + "_" + std::to_string(i);
}

// Each writer opens its own handle and sets its own values one call at a time, so that every call is a
// separate read-modify-write of the whole file racing the others.
bool WriteMany(int writer)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Race", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (int i = 0; i < kValuesEach && ok; ++i)
    {
        const DWORD data = static_cast<DWORD>(writer * 1000 + i);
        ok = RegSetValueEx(key, ValueName(writer, i).c_str(), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&data), 4) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
}

void ExpectAllValues(const char* who)
{
    HKEY key = nullptr;
    ASSERT_REG(ERROR_SUCCESS, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Race", 0, KEY_READ, &key));
    DWORD count = 0;
    ASSERT_REG(ERROR_SUCCESS, RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              &count, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(kWriters * kValuesEach), count) << who;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kValuesEach; ++i)
        {
            DWORD data = 0, size = 4;
            ASSERT_REG(ERROR_SUCCESS, RegQueryValueEx(key, ValueName(w, i).c_str(), nullptr, nullptr,
                                                      reinterpret_cast<BYTE*>(&data), &size))
                << who << " lost " << ValueName(w, i);
            EXPECT_EQ(static_cast<DWORD>(w * 1000 + i), data);
        }
    RegCloseKey(key);
}
} // namespace

using ConcurrentWriteTest = RegistryTest;

TEST_F(ConcurrentWriteTest, ProcessesLoseNothing)
{
    // The parent has read the hive before the fork, so the children start with a cached copy of it.
    HKEY key = nullptr;
    ASSERT_REG(ERROR_SUCCESS, RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Race", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w)
    {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            ::alarm(60); // a hung writer ends the test instead of stalling it
            ::_exit(WriteMany(w) ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children)
    {
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed, status " << status;
    }
    ExpectAllValues("after the processes");
    RegCloseKey(key);
}

TEST_F(ConcurrentWriteTest, ThreadsLoseNothing)
{
    std::vector<std::thread> threads;
    std::vector<int> ok(kWriters, 0);
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([w, &ok] { ok[static_cast<std::size_t>(w)] = WriteMany(w) ? 1 : 0; });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::vector<int>(kWriters, 1), ok);
    ExpectAllValues("after the threads");
}
} // namespace zp::reg::testing
