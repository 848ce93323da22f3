// The process-wide diagnostic log: one line for each event a person may need to find a fault later (a refused
// frame or peer, a time-out, a failed OS call). Lines go to stderr unless the program chooses syslog (it runs
// as a service) or a file its own settings name. Logs that keep a format of their own (the central server's
// debug log, the side servers' logs, the client log) sit on top of it through a hook. Never pass a password
// or a token: the log is read by people who hold neither.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zp::log
{
enum class Level
{
    Debug,
    Info,
    Warning,
    Error,
};

// The destination; each call replaces the previous one. ToFile appends and answers false (the destination
// stays as it was, and the reason goes there) when the file cannot be opened.
void ToStderr();
void ToSyslog(const std::string& ident);
bool ToFile(const std::string& path);

// Lines below the threshold are dropped. The default is Info, or what ZP_LOG_LEVEL says (debug, info,
// warning, error) when the process starts.
void SetThreshold(Level level);
bool Enabled(Level level);

// area names the component ("data socket", "remote"); the text is one line, without a newline.
void Write(Level level, const char* area, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same, with ": " and the text of the errno value error appended.
void WriteErrno(Level level, const char* area, int error, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// A hook receives every line that passes the threshold in place of the destination. Answers the previous
// hook; an empty hook restores the destination.
using Hook = std::function<void(Level level, std::string_view area, std::string_view text)>;
Hook SetHook(Hook hook);

const char* LevelName(Level level);

// For faults that repeat on one connection or object: the first call answers true, every later one false.
class COnce
{
public:
    bool First() noexcept { return !m_done.exchange(true, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_done{false};
};

// Collects the lines written while it lives ("<level> <area>: <text>"), for tests; restores the previous
// hook.
class CCapture
{
public:
    CCapture();
    ~CCapture();
    CCapture(const CCapture&) = delete;
    CCapture& operator=(const CCapture&) = delete;

    std::vector<std::string> Lines() const;
    // Lines that hold every one of the given pieces.
    size_t Count(std::initializer_list<std::string_view> pieces) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    Hook m_previous;
};
} // namespace zp::log
