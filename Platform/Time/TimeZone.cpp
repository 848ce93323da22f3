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

namespace
{
// Zone files are a few kilobytes; anything far larger is not one.
constexpr off_t kMaxZoneFileSize = 1 << 20;

struct ZoneState
{
    std::mutex mutex;
    std::optional<CPosixTimeZone> rule; // set by SetTimeZoneRule
    std::string cachedKey;              // what the cached zone was read from
    CPosixTimeZone cachedZone;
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
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxZoneFileSize;
    if (!ok)
        *pError = path + " is not a zone file (not a regular file or too large)";
    std::string bytes;
    if (ok)
    {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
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
    close(fd);
    if (ok)
        *pBytes = std::move(bytes);
    return ok;
}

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

std::string FileKey(const std::string& path, const struct stat& st)
{
    return "file:" + path + '|' + std::to_string(st.st_dev) + '|' + std::to_string(st.st_ino) + '|' +
           std::to_string(st.st_size) + '|' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec) + '|' + std::to_string(st.st_ctim.tv_sec) + '.' +
           std::to_string(st.st_ctim.tv_nsec);
}

// The zone in force; the caller holds the state's mutex.
bool CurrentZone(ZoneState& state, const CPosixTimeZone** ppZone)
{
    if (state.rule)
    {
        *ppZone = &*state.rule;
        return true;
    }
    const char* tz = std::getenv("TZ");
    std::string key;
    std::string path;
    bool isFile = false;
    if (!tz)
    {
        path = "/etc/localtime";
        isFile = true;
    }
    else if (*tz == '\0')
    {
        key = "utc";
    }
    else
    {
        const std::string name = tz[0] == ':' ? tz + 1 : tz;
        const char* dir = std::getenv("TZDIR");
        path = name.starts_with('/') ? name
                                     : std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + '/' + name;
        struct stat st
        {
        };
        isFile = tz[0] == ':' || stat(path.c_str(), &st) == 0;
        if (!isFile)
            key = std::string("rule:") + tz;
    }
    struct stat st
    {
    };
    if (isFile)
        key = stat(path.c_str(), &st) == 0 ? FileKey(path, st) : "missing:" + path;

    if (key != state.cachedKey)
    {
        std::string error;
        CPosixTimeZone zone;
        bool ok = true;
        if (key == "utc")
            zone = Utc();
        else if (isFile)
            ok = ZoneFromFile(path, &zone, &error);
        else
            ok = CPosixTimeZone::Parse(tz, &zone, &error);
        if (!ok)
        {
            const std::string which = tz ? "TZ=\"" + std::string(tz) + '"' : "/etc/localtime";
            std::fprintf(stderr, "zp_time: time zone %s unusable (%s); using UTC\n", which.c_str(),
                         error.c_str());
            zone = Utc();
        }
        state.cachedKey = std::move(key);
        state.cachedZone = std::move(zone);
        state.cachedOk = ok;
    }
    *ppZone = &state.cachedZone;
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
        std::lock_guard lock(state.mutex);
        if (state.rule)
        {
            m_bHadPrevious = true;
            m_strPrevious = state.rule->GetText();
        }
    }
    m_bSet = SetTimeZoneRule(pszPosixRule);
}

CScopedTimeZoneRule::~CScopedTimeZoneRule()
{
    if (m_bSet)
        SetTimeZoneRule(m_bHadPrevious ? m_strPrevious.c_str() : nullptr);
}
