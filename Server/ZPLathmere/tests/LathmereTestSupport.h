// Fixtures of the event log's tests: a scratch event database, a hive for the server key, a settable clock,
// and readers of what is stored. Test code only.
#pragma once

#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPLathmere/EventLog.h"
#include "Server/ZPLathmere/EventRecords.h"

#include "ZpTesting.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zp::lathmere::test
{
struct StoredEvent
{
    LONG uid = 0;
    DATE date = 0;
    LONG source = 0;
    LONG type = 0;
    LONG internal = 0;
    std::string text;
};

class CSettableClock final : public IEventClock
{
public:
    explicit CSettableClock(time_t now) : m_now(now) {}
    time_t Now() override { return m_now.load(); }
    void Set(time_t now) { m_now = now; }

private:
    std::atomic<time_t> m_now;
};

// The events of "EventCollection" in list order (empty when the collection is missing).
std::vector<StoredEvent> StoredEvents(const std::string& path);
// The staged events in order.
std::vector<StoredEvent> StagedEvents(const std::string& path);
std::int64_t NextUID(const std::string& path);
// Adds stored events directly (fixtures), dated `dates`, with the UIDs the collection gives.
void AddStoredEvents(const std::string& path, const std::vector<DATE>& dates);
// Adds staged events directly (fixtures), as an earlier run would have left them.
void AddStagedEvents(const std::string& path, const std::vector<std::string>& texts);
// Removes the root "EventCollection" and answers the collection's oid, which RestoreCollection puts back.
std::int64_t RemoveCollectionRoot(const std::string& path);
void RestoreCollectionRoot(const std::string& path, std::int64_t oid);
// The root names of the database.
std::vector<std::string> RootNames(const std::string& path);

// A scratch site: the hive with the server key (database path, "Severity_Level_Action" when given) and a
// fresh event database.
class CEventDatabaseFixture
{
public:
    CEventDatabaseFixture();
    ~CEventDatabaseFixture();
    const std::string& Path() const { return m_path; }
    std::string Dir() const { return m_dir.path().string(); }
    void SetSeverityLevel(DWORD level) const;
    void RemoveSeverityLevel() const;
    void SetLogging(DWORD value) const;

private:
    zp::testing::ScratchDir m_dir;
    std::string m_path;
};
} // namespace zp::lathmere::test
