// One destination per process under one mutex; a line is formatted before the lock is taken and written with
// one call, so lines of several threads never interleave.
#include "Log/Log.h"

#include "Log/Assert.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <strings.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>

namespace zp::log
{
namespace
{
// Filters, formats and delivers diagnostic lines. Write and WriteErrno drop a line below the
// threshold, expand its printf arguments and pass the text to Emit, which hands it to the
// installed hook or, without one, to syslog, the log file or stderr. The destination, its file and
// the hook sit in one LogState under its mutex, while the threshold is a separate atomic, so a
// filtered line costs no lock and no formatting. CCapture collects lines through the hook, and
// AssertionFailed reports through Write before it aborts.
enum class Destination
{
    Stderr,
    Syslog,
    File,
};

Level ThresholdFromEnvironment()
{
    const char* text = std::getenv("ZP_LOG_LEVEL");
    if (text == nullptr)
        return Level::Info;
    // The match ignores case but needs the whole name: "DEBUG" selects Debug, while "warn" matches
    // nothing and gives Info, as an unset variable does.
    for (Level level : {Level::Debug, Level::Info, Level::Warning, Level::Error})
        if (strcasecmp(text, LevelName(level)) == 0)
            return level;
    return Level::Info;
}

struct LogState
{
    // Guards every field below; the threshold is outside it.
    std::mutex mutex;
    Destination destination = Destination::Stderr;
    FILE* file = nullptr;
    std::string syslogIdent; // openlog keeps the pointer
    Hook hook;
};

LogState& State()
{
    static LogState state; // a function-local static: usable from static constructors of other libraries
    return state;
}

std::atomic<int> g_threshold{static_cast<int>(ThresholdFromEnvironment())};

int SyslogPriority(Level level)
{
    switch (level)
    {
    case Level::Debug:
        return LOG_DEBUG;
    case Level::Info:
        return LOG_INFO;
    case Level::Warning:
        return LOG_WARNING;
    case Level::Error:
        return LOG_ERR;
    }
    return LOG_ERR;
}

std::string Stamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder keeps only the part within the second: 1700000000123 ms gives 123.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[40];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    // strftime returns the length without the terminator, normally 19 here, so the milliseconds
    // overwrite that terminator and extend the same string.
    std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(millis));
    return text;
}

void Emit(Level level, const char* area, std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' '; // one event, one line, whatever a peer put into the text
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.hook)
    {
        // The hook runs with the mutex held, and the mutex is not recursive: a hook must not write
        // an enabled line or change the destination or hook itself.
        state.hook(level, area, text);
        return;
    }
    if (state.destination == Destination::Syslog)
    {
        // The text goes in as an argument, so a percent sign in it is not read as a format.
        syslog(SyslogPriority(level), "%s: %s", area, text.c_str());
        return;
    }
    char head[64];
    std::snprintf(head, sizeof head, "[%d] ", static_cast<int>(getpid()));
    const std::string line = Stamp() + " " + program_invocation_short_name + head + LevelName(level) + " " +
                             area + ": " + text + "\n";
    FILE* out = state.destination == Destination::File && state.file != nullptr ? state.file : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    // Flushed per line because abort, as used by AssertionFailed, need not write out buffered
    // stdio data.
    std::fflush(out);
}

std::string Format(const char* format, va_list args)
{
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
    // a second pass.
    va_list copy;
    va_copy(copy, args);
    char small[256];
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0)
        return format;
    // The length excludes the terminator: 255 characters still fit in the buffer, 256 take the
    // second pass.
    if (static_cast<size_t>(length) < sizeof small)
        return std::string(small, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

// The caller holds state.mutex, so no Emit can be writing to the file as it closes.
void CloseFileLocked(LogState& state)
{
    if (state.file != nullptr)
        std::fclose(state.file);
    state.file = nullptr;
}
} // namespace

const char* LevelName(Level level)
{
    switch (level)
    {
    case Level::Debug:
        return "debug";
    case Level::Info:
        return "info";
    case Level::Warning:
        return "warning";
    case Level::Error:
        return "error";
    }
    return "error";
}

void ToStderr()
{
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    CloseFileLocked(state);
    state.destination = Destination::Stderr;
}

void ToSyslog(const std::string& ident)
{
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    CloseFileLocked(state);
    state.syslogIdent = ident;
    openlog(state.syslogIdent.c_str(), LOG_PID, LOG_DAEMON);
    state.destination = Destination::Syslog;
}

bool ToFile(const std::string& path)
{
    // Opened in append mode and close-on-exec, before the old destination is touched: on failure
    // logging continues where it was.
    FILE* file = std::fopen(path.c_str(), "ae");
    if (file == nullptr)
    {
        const int error = errno;
        // Reported before the lock below is taken, since Emit locks the same mutex.
        WriteErrno(Level::Error, "log", error, "cannot open the log file %s", path.c_str());
        return false;
    }
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    CloseFileLocked(state);
    state.file = file;
    state.destination = Destination::File;
    return true;
}

void SetThreshold(Level level)
{
    g_threshold.store(static_cast<int>(level), std::memory_order_relaxed);
}

bool Enabled(Level level)
{
    // Relies on the Level values rising with severity.
    return static_cast<int>(level) >= g_threshold.load(std::memory_order_relaxed);
}

void Write(Level level, const char* area, const char* format, ...)
{
    if (!Enabled(level))
        return;
    va_list args;
    va_start(args, format);
    Emit(level, area, Format(format, args));
    va_end(args);
}

void WriteErrno(Level level, const char* area, int error, const char* format, ...)
{
    if (!Enabled(level))
        return;
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    char buffer[128];
    // Uses the GNU strerror_r, whose returned pointer may refer to a static string instead of the
    // buffer.
    Emit(level, area, text + ": " + strerror_r(error, buffer, sizeof buffer));
}

Hook SetHook(Hook hook)
{
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    Hook previous = std::move(state.hook);
    state.hook = std::move(hook);
    return previous;
}

struct CCapture::State
{
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

CCapture::CCapture() : m_state(std::make_shared<State>())
{
    // The hook holds only a weak reference, so a call after the capture is gone adds nothing.
    std::weak_ptr<State> weak = m_state;
    m_previous = SetHook(
        [weak](Level level, std::string_view area, std::string_view text)
        {
            if (auto state = weak.lock())
            {
                std::lock_guard lock(state->mutex);
                state->lines.push_back(std::string(LevelName(level)) + " " + std::string(area) + ": " +
                                       std::string(text));
            }
        });
}

CCapture::~CCapture()
{
    // Puts back the hook found at construction, so nested captures must end in reverse order.
    SetHook(std::move(m_previous));
}

std::vector<std::string> CCapture::Lines() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->lines;
}

// A line counts once if it contains every piece, in any order; an empty list counts all lines.
size_t CCapture::Count(std::initializer_list<std::string_view> pieces) const
{
    size_t count = 0;
    for (const std::string& line : Lines())
    {
        bool all = true;
        for (std::string_view piece : pieces)
            all = all && line.find(piece) != std::string::npos;
        count += all ? 1 : 0;
    }
    return count;
}
} // namespace zp::log

namespace zp::log
{
void AssertionFailed(const char* condition, const char* message, const char* file, int line)
{
    Write(Level::Error, "assertion", "%s:%d: %s (%s does not hold)", file, line, message, condition);
    std::abort();
}
} // namespace zp::log
