// CTokenGuessLimiter: how the server answers unknown session tokens, counted per calling connection for every
// class of the server together. Tokens are 32-bit values (the interfaces' form), so an unknown token is
// usually a guess. A connection may give kTokenBudgetPerMinute unknown tokens a minute at full speed (a
// client that outlived a server restart gives a few); past that each further one is answered after a delay
// that grows with the excess (kTokenDelayStep per token beyond the budget, at most kTokenDelayCap), one
// after another, so that pipelined guesses wait in a line; with more than kTokenPendingLimit such answers
// waiting the connection is closed. Valid and ended tokens are never counted or delayed.
//
// The budget belongs to the caller's address, across its connections (a new connection every few guesses
// is delayed as one); delays, waiting answers and the close are the connection's. The budget refills
// continuously (kTokenBudgetPerMinute a minute). A connection once closed stays
// closed for the limiter: requests it sent before the close still arrive (the pool dispatches them after
// the verdict), and each unknown one is refused again rather than given a fresh budget. The entry is
// forgotten when its connection is gone. Thread-safe: one mutex guards the map.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zp::security
{
inline constexpr int kTokenBudgetPerMinute = 20;
inline constexpr std::chrono::milliseconds kTokenDelayStep{50};
inline constexpr std::chrono::milliseconds kTokenDelayCap{5000};
inline constexpr int kTokenPendingLimit = 200;

class CTokenGuessLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    struct Verdict
    {
        Clock::time_point m_answerAt; // when to answer (now: at once)
        bool m_delayed = false;       // the answer waits: call Answered when it went out
        bool m_close = false;         // past the hard limit: close the connection, answer nothing
        bool m_closeBegins = false;   // m_close for the first time on this connection (log it once)
        bool m_burstBegins = false;   // the first delayed answer since the connection was last within budget
        int m_excess = 0;             // unknown tokens beyond the budget
    };

    // One unknown token from the connection (any object that lives as long as it) at `now`.
    // address: the peer's address (empty: the connection alone).
    Verdict Unknown(const std::shared_ptr<const void>& connection, Clock::time_point now,
                    const std::string& address = {});
    // A delayed answer of the connection went out.
    void Answered(const void* connection);
    // How many connections are followed (tests and diagnostics).
    std::size_t Tracked();

private:
    struct Entry
    {
        std::weak_ptr<const void> m_connection;
        double m_level = 0;              // unknown tokens counted, less what the budget refilled since
        Clock::time_point m_updated{};   // when m_level was last brought up to date
        Clock::time_point m_releaseAt{}; // when the last delayed answer goes out
        int m_pending = 0;               // delayed answers not yet out
        bool m_inBurst = false;
        bool m_closed = false; // past the hard limit once: every further unknown token closes again
    };
    struct Budget
    {
        double m_level = 0;
        Clock::time_point m_updated{};
    };
    void Sweep();

    std::mutex m_mutex;
    std::map<const void*, Entry> m_entries;
    std::map<std::string, Budget> m_addresses;
    std::size_t m_sinceSweep = 0;
};
} // namespace zp::security
