// The zone in force: the process-wide rule, or TZ and the zone files, with a cache of the last zone read.
#include "Time/TimeZone.h"

#include "Time/PosixTimeZone.h"
#include "Time/TzifFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace
{
// Zone files are a few kilobytes; anything far larger is not one.
constexpr off_t kMaxZoneFileSize = 1 << 20;

// Where the zone in force was read from; equal sources mean the cached zone still holds.
struct ZoneSource
{
    enum Kind
    {
        // The state of an empty cache. SourceInForce never returns it, so the first lookup always
        // differs and loads a zone.
        None,
        Utc,
        File,
        // A kind of its own, so that a file appearing later changes the source and is read.
        MissingFile,
        Rule,
    };
    Kind kind = None;
    std::string text; // the file's path or the rule
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const ZoneSource& other) const
    {
        // A replaced file shows in device or inode, an edited one in size or times. For the other
        // kinds these fields stay 0, and kind and text decide.
        return kind == other.kind && device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec &&
               text == other.text;
    }
};

// The mutex guards all the other members. The rule stands apart from the cache, so clearing it
// brings the cached zone back into use if its source is unchanged.
struct ZoneState
{
    std::mutex mutex;
    std::optional<CPosixTimeZone> rule; // set by SetTimeZoneRule
    ZoneSource cachedSource;            // what the cached zone was read from
    CPosixTimeZone cachedZone;
    // False when cachedZone is the UTC fallback for a source that could not be used.
    bool cachedOk = false;
};

ZoneState& State()
{
    static ZoneState state;
    return state;
}

CPosixTimeZone Utc()
{
    CPosixTimeZone utc;
    CPosixTimeZone::Parse("UTC0", &utc, nullptr);
    return utc;
}

bool ReadZoneFile(const std::string& path, std::string* pBytes, std::string* pError)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        *pError = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st
    {
    };
    // The check is made on the open descriptor, so it concerns the very file that is read below,
    // even if the path is replaced meanwhile.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxZoneFileSize;
    if (!ok)
        *pError = path + " is not a zone file (not a regular file or too large)";
    std::string bytes;
    if (ok)
    {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        // One read may deliver less than asked, so reading goes on until the size found by fstat
        // is reached. An interrupted read is repeated; an end of file before that size counts as
        // failure.
        while (done < bytes.size())
        {
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                *pError = "cannot read " + path + ": " + (n < 0 ? std::strerror(errno) : "file shrank");
                ok = false;
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    // Reached on success and failure alike, so the descriptor is not leaked.
    close(fd);
    if (ok)
        *pBytes = std::move(bytes);
    return ok;
}

// The zone is built solely from the rule that ReadTzifFooter extracts. pError must not be null, as
// the path is put in front of the message found there.
bool ZoneFromFile(const std::string& path, CPosixTimeZone* pZone, std::string* pError)
{
    std::string bytes;
    std::string rule;
    if (!ReadZoneFile(path, &bytes, pError))
        return false;
    if (!ReadTzifFooter(bytes, &rule, pError))
    {
        *pError = path + ": " + *pError;
        return false;
    }
    if (!CPosixTimeZone::Parse(rule, pZone, pError))
    {
        *pError = path + ": " + *pError;
        return false;
    }
    return true;
}

// Which zone TZ names, with the zone file's identity; one stat per call.
ZoneSource SourceInForce(const char* tz)
{
    ZoneSource source;
    // An empty TZ means UTC, whereas an unset one means /etc/localtime.
    if (tz && *tz == '\0')
    {
        source.kind = ZoneSource::Utc;
        return source;
    }
    // Without TZ, or with a leading ':', the text can name only a file, so a missing file is not
    // tried as a rule.
    const bool fileOnly = !tz || tz[0] == ':';
    const std::string name = !tz ? "/etc/localtime" : tz[0] == ':' ? tz + 1 : tz;
    if (name.starts_with('/'))
    {
        source.text = name;
    }
    else
    {
        const char* dir = std::getenv("TZDIR");
        source.text = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + '/' + name;
    }
    struct stat st
    {
    };
    // A file wins over a rule of the same spelling. "CET-1CEST,M3.5.0,M10.5.0/3" normally matches
    // no file and becomes a rule; a misspelt zone name also goes that way and then fails in Parse.
    if (stat(source.text.c_str(), &st) == 0)
    {
        source.kind = ZoneSource::File;
        source.device = st.st_dev;
        source.inode = st.st_ino;
        source.size = st.st_size;
        source.modified = st.st_mtim;
        source.changed = st.st_ctim;
    }
    else if (fileOnly)
    {
        source.kind = ZoneSource::MissingFile;
    }
    else
    {
        source.kind = ZoneSource::Rule;
        // Replaces the path tried above, so that CurrentZone parses the text of TZ itself.
        source.text = tz;
    }
    return source;
}

// The zone in force; the caller holds the state's mutex.
bool CurrentZone(ZoneState& state, const CPosixTimeZone** ppZone)
{
    // A rule set by the program comes before TZ and the files, and leaves the cache untouched. The
    // pointer handed out leads into the state, so it may be used only while the mutex is held.
    if (state.rule)
    {
        *ppZone = &*state.rule;
        return true;
    }
    const char* tz = std::getenv("TZ");
    ZoneSource source = SourceInForce(tz);
    // Failures are cached too: an unusable source is reported once, not on every call, and tried
    // again only when it changes.
    if (!(source == state.cachedSource))
    {
        std::string error;
        CPosixTimeZone zone;
        bool ok = true;
        switch (source.kind)
        {
        case ZoneSource::None:
        case ZoneSource::Utc:
            zone = Utc();
            break;
        case ZoneSource::File:
        case ZoneSource::MissingFile:
            ok = ZoneFromFile(source.text, &zone, &error);
            break;
        case ZoneSource::Rule:
            ok = CPosixTimeZone::Parse(source.text, &zone, &error);
            break;
        }
        if (!ok)
        {
            const std::string which = tz ? "TZ=\"" + std::string(tz) + '"' : "/etc/localtime";
            std::fprintf(stderr, "zp_time: time zone %s unusable (%s); using UTC\n", which.c_str(),
                         error.c_str());
            zone = Utc();
        }
        state.cachedSource = std::move(source);
        state.cachedZone = std::move(zone);
        state.cachedOk = ok;
    }
    *ppZone = &state.cachedZone;
    // Stays false on later calls as long as the fallback is in use.
    return state.cachedOk;
}
} // namespace

BOOL GetTimeZoneInformationForYear(WORD wYear, TIME_ZONE_INFORMATION* ptzi)
{
    if (!ptzi)
        return FALSE;
    ZoneState& state = State();
    std::lock_guard lock(state.mutex);
    const CPosixTimeZone* zone = nullptr;
    const bool ok = CurrentZone(state, &zone);
    // The record is filled even when the result is FALSE, then with UTC. This must happen under
    // the lock, since zone points into the shared state.
    zone->GetTimeZoneInformation(wYear, ptzi);
    return ok ? TRUE : FALSE;
}

BOOL SetTimeZoneRule(const char* pszPosixRule)
{
    ZoneState& state = State();
    if (!pszPosixRule)
    {
        std::lock_guard lock(state.mutex);
        state.rule.reset();
        return TRUE;
    }
    CPosixTimeZone zone;
    // Parsing comes before locking, and a bad rule returns here with the rule in force unchanged.
    if (!CPosixTimeZone::Parse(pszPosixRule, &zone, nullptr))
        return FALSE;
    std::lock_guard lock(state.mutex);
    state.rule = std::move(zone);
    return TRUE;
}

CScopedTimeZoneRule::CScopedTimeZoneRule(const char* pszPosixRule)
{
    ZoneState& state = State();
    {
        // The block releases the mutex before SetTimeZoneRule locks it again; std::mutex is not
        // recursive, so holding it would hang the thread.
        std::lock_guard lock(state.mutex);
        if (state.rule)
        {
            m_bHadPrevious = true;
            // The text is enough to restore the rule, because Parse keeps it word for word.
            m_strPrevious = state.rule->GetText();
        }
    }
    m_bSet = SetTimeZoneRule(pszPosixRule);
}

CScopedTimeZoneRule::~CScopedTimeZoneRule()
{
    // If the new rule was refused, nothing was changed and nothing is put back.
    if (m_bSet)
        SetTimeZoneRule(m_bHadPrevious ? m_strPrevious.c_str() : nullptr);
}
