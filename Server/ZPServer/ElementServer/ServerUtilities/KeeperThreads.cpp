// The keepers' threads.
#include "Server/ZPServer/ElementServer/ServerUtilities/KeeperThreads.h"

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace zp::server
{
namespace
{
// Keeps each keeper's thread in one list together with a flag that the thread sets as its last
// step. Ended keepers are moved out of the list under the mutex and joined after it is released,
// so callers do not wait for running ones. Only the final stop takes the whole list and waits for
// every thread in it.
struct Keeper
{
    std::thread thread;
    std::shared_ptr<bool> done;
};

std::mutex g_mutex; // guards the list and every done flag
std::list<Keeper>& keepers()
{
    static std::list<Keeper> list;
    return list;
}

// With g_mutex held: the ended keepers taken out of the list.
std::list<Keeper> take_ended()
{
    std::list<Keeper> ended;
    auto& list = keepers();
    for (auto it = list.begin(); it != list.end();)
    {
        // Fetched first, because splice moves the node and `it` would then walk on in `ended`.
        auto next = std::next(it);
        if (*it->done)
            ended.splice(ended.end(), list, it);
        it = next;
    }
    return ended;
}
} // namespace

void start_keeper_thread(std::function<void()> body)
{
    join_ended_keeper_threads();
    auto done = std::make_shared<bool>(false);
    // Held until the entry is in the list: a body that returns at once must wait here before
    // setting its flag.
    std::lock_guard lock(g_mutex);
    keepers().push_back(Keeper{std::thread(
                                   [body = std::move(body), done]
                                   {
                                       body();
                                       std::lock_guard ended(g_mutex);
                                       *done = true;
                                   }),
                               done});
}

void join_ended_keeper_threads()
{
    std::list<Keeper> ended;
    {
        std::lock_guard lock(g_mutex);
        ended = take_ended();
    }
    // Their bodies have returned: each join ends at once.
    for (auto& keeper : ended)
        keeper.thread.join();
}

void join_all_keeper_threads()
{
    std::list<Keeper> all;
    {
        std::lock_guard lock(g_mutex);
        all.swap(keepers());
    }
    // Joined without g_mutex, which an ending keeper needs to set its flag; joining under it would
    // deadlock.
    for (auto& keeper : all)
        keeper.thread.join();
}

std::size_t running_keeper_threads()
{
    std::lock_guard lock(g_mutex);
    return static_cast<std::size_t>(
        std::count_if(keepers().begin(), keepers().end(), [](const Keeper& k) { return !*k.done; }));
}
} // namespace zp::server
