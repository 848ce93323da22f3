// The event journal's replay thread.
#include "Server/ZPServer/ElementServer/EventSink/JournalReplay.h"
#include "Server/ZPServer/ElementServer/EventSink/QNBEventSink.h"

#include "Server/ZPServer/ElementServer/EventJournal/EventJournal.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"

#include "Log/Log.h"
#include "Remote/Modal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace zp::server
{
namespace
{
using namespace std::chrono_literals;
// Entries read from the journal at a time. With a processor that takes batches, a full chunk goes
// out as 31 hand-overs of 16 and a last one of 4.
constexpr std::size_t kReplayChunk = 500;
constexpr auto kReplayRetryPause = 50ms;
constexpr auto kProcessorRetryPause = 1s;

std::mutex g_replayLock;
std::thread g_replay;
std::atomic<bool> g_stopReplay{false};
std::atomic<bool> g_holding{false};

// Both the replay's end and a stop come here. The exchange lets just one of them lower the
// forwarding count; a second decrement would take it below 0, and a later hold would then no
// longer hold the forwarders.
void release_hold()
{
    if (g_holding.exchange(false))
        release_event_forwarding();
}

void replay(const std::shared_ptr<CEventJournal>& journal)
{
    // Fixed at the journal's opening: entries stored since then reach the processor through the
    // sinks' own queues, so the replay ends even while units keep sending.
    const std::int64_t through = journal->last_entry_at_open();
    std::unique_ptr<IEventProcessor> processor;
    std::int64_t after = 0;
    std::size_t replayed = 0;
    const auto started = std::chrono::steady_clock::now();
    while (!g_stopReplay && after < through)
    {
        std::vector<JournalEntry> entries;
        if (const HRESULT hr = journal->read(after, through, kReplayChunk, entries); FAILED(hr))
        {
            zp::log::Write(zp::log::Level::Error, "server", "event journal replay: cannot read: %s",
                           HResultText(hr).c_str());
            break;
        }
        // Nothing left up to the bound, though its number was not reached; without this exit the
        // loop would read the same empty range again and again.
        if (entries.empty())
            break;
        // In entry order, as many at a time as a forwarder hands on (one commit each).
        for (std::size_t at = 0; at < entries.size() && !g_stopReplay;)
        {
            while (!processor && !g_stopReplay)
                if (FAILED(make_own_event_processor(processor)))
                {
                    processor.reset();
                    std::this_thread::sleep_for(kProcessorRetryPause);
                }
            if (g_stopReplay)
                break;
            const std::size_t count =
                processor->takes_batches() ? std::min(kForwardBatch, entries.size() - at) : 1;
            std::vector<my_QNBEventStc> events;
            std::vector<std::int64_t> numbers;
            for (std::size_t i = at; i < at + count; ++i)
            {
                events.push_back(entries[i].event);
                numbers.push_back(entries[i].entry);
            }
            const auto hand_on = [&]
            {
                return count == 1 ? processor->ProcessJournalEvent(events.front(), numbers.front())
                                  : processor->ProcessJournalEvents(events, numbers);
            };
            HRESULT hr = hand_on();
            // Just a rejected call is offered again, with the same entries, so later ones cannot
            // pass them. Any other result moves on.
            while (hr == RPC_E_CALL_REJECTED && !g_stopReplay)
            {
                std::this_thread::sleep_for(kReplayRetryPause);
                hr = hand_on();
            }
            at += count;
            after = numbers.back();
            replayed += count;
        }
    }
    processor.reset();
    if (replayed > 0)
        zp::log::Write(zp::log::Level::Info, "server",
                       "event journal: %zu events of before the start replayed in %.1f s", replayed,
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    // Reached after a failed read or a stop too, as the forwarders hand on nothing while the hold
    // lasts.
    release_hold();
}
} // namespace

void hold_for_journal_replay()
{
    if (!g_holding.exchange(true))
        hold_event_forwarding();
}

void start_journal_replay(std::shared_ptr<CEventJournal> journal)
{
    std::lock_guard lock(g_replayLock);
    if (g_replay.joinable() || !journal)
    {
        release_hold();
        return;
    }
    // An earlier stop leaves the flag set, which would end the new replay before its first read.
    g_stopReplay = false;
    g_replay = std::thread([journal = std::move(journal)] { replay(journal); });
}

void stop_journal_replay()
{
    std::lock_guard lock(g_replayLock);
    g_stopReplay = true;
    // The flag is set before the join. A pause under way is not cut short, so the join can take up
    // to a second when no processor could be made.
    if (g_replay.joinable())
        (void)zp::remote::PumpWhile(
            []
            {
                g_replay.join();
                return S_OK;
            });
    // Needed when a hold was taken but no replay started; after a finished replay it does nothing.
    release_hold();
}
} // namespace zp::server
