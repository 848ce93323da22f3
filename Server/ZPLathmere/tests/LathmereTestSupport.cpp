/*
 * Prepares and inspects the event database behind the worker's back, so that tests can set up
 * states and check results without the code under test. The fixture creates a database in a
 * directory of its own and enters its path in a registry kept there too. The helpers open the
 * database anew for each call, do their work in one transaction and let the handle go. They follow
 * the rules of the real data: stored events take their UID from the collection's counter, staged
 * ones wait in a separate list under its own root.
 */
#include "LathmereTestSupport.h"

#include "Server/SideServer/DatabasePath.h"

#include "ObjectStore/Transaction.h"
#include "Registry/RegistryKey.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace zp::lathmere::test
{
using zp::objectstore::Database;
using zp::objectstore::OpenMode;
using zp::objectstore::Ref;
using zp::objectstore::RunTransaction;
using zp::objectstore::Transaction;
using zp::objectstore::TransactionKind;

namespace
{
// A failed open is recorded as a test failure and gives a null pointer, which Read turns into an
// empty result.
std::shared_ptr<Database> OpenDb(const std::string& path)
{
    std::shared_ptr<Database> db;
    EXPECT_HR(S_OK, Database::Open(path, OpenMode::Update, db));
    return db;
}

// Serves both lists. A missing root or collection gives an empty result and not a failure, so
// tests can also read while the collection root is removed.
std::vector<StoredEvent> Read(const std::string& path, bool staged)
{
    std::vector<StoredEvent> events;
    auto db = OpenDb(path);
    if (!db)
        return events;
    RunTransaction(*db, ZP_TX_LABEL("read"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   {
                       // Starts from nothing each time the callback runs, so a repeated run could
                       // not list events twice.
                       events.clear();
                       EventList* list = nullptr;
                       if (staged)
                           list = tx.Get(tx.RootRef<EventList>(kNewEventCollectionRoot));
                       else if (auto c = tx.RootRef<CEventCollection>(kEventCollectionRoot); c && tx.Get(c))
                           list = tx.Get(tx.Get(c)->m_pEvents);
                       if (!list)
                           return;
                       for (const auto& ref : list->Values())
                           if (const CEvent* e = tx.Get(ref))
                               events.push_back({e->m_lUID, e->m_dateLoggedDate, e->m_lSourceID,
                                                 e->m_nTypeOfEvent, e->m_bIsInternal, e->m_strDescription});
                   });
    return events;
}
} // namespace

std::vector<StoredEvent> StoredEvents(const std::string& path)
{
    return Read(path, false);
}

std::vector<StoredEvent> StagedEvents(const std::string& path)
{
    return Read(path, true);
}

// Gives the counter, not the highest UID in use. It does not fall when events are purged: after
// 250 events and a purge it is still 250.
std::int64_t NextUID(const std::string& path)
{
    std::int64_t next = -1;
    auto db = OpenDb(path);
    RunTransaction(*db, ZP_TX_LABEL("read"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   { next = tx.Get(tx.RootRef<CEventCollection>(kEventCollectionRoot))->m_lNextUID; });
    return next;
}

// Writes events straight into the collection, without staging. On a new database, 250 dates get
// UIDs 0 to 249 and leave the counter at 250.
void AddStoredEvents(const std::string& path, const std::vector<DATE>& dates)
{
    auto db = OpenDb(path);
    RunTransaction(*db, ZP_TX_LABEL("add"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       auto* collection = tx.Get(tx.RootRef<CEventCollection>(kEventCollectionRoot));
                       EventList* list = tx.Get(collection->m_pEvents);
                       for (DATE date : dates)
                       {
                           auto* e = tx.New<CEvent>();
                           e->m_dateLoggedDate = date;
                           // UID and counter change in the same transaction, so an event stored
                           // later by the worker carries on without a gap or a repeat.
                           e->m_lUID = collection->m_lNextUID;
                           collection->m_lNextUID = collection->m_lNextUID + 1;
                           e->m_strDescription = "fixture " + std::to_string(e->m_lUID);
                           e->m_nTypeOfEvent = 0x1000;
                           list->InsertLast(Ref<CEvent>(e));
                       }
                   });
}

// The events get a text but no UID, since UIDs are given only when an event is stored.
void AddStagedEvents(const std::string& path, const std::vector<std::string>& texts)
{
    auto db = OpenDb(path);
    RunTransaction(*db, ZP_TX_LABEL("stage"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       // The list is created only if it is missing. Replacing an existing root
                       // would lose the events already staged under it.
                       if (!tx.FindRoot(kNewEventCollectionRoot))
                           tx.SetRoot(kNewEventCollectionRoot, Ref<EventList>(tx.New<EventList>()));
                       EventList* list = tx.Get(tx.RootRef<EventList>(kNewEventCollectionRoot));
                       for (const auto& text : texts)
                       {
                           auto* e = tx.New<CEvent>();
                           e->m_strDescription = text;
                           list->InsertLast(Ref<CEvent>(e));
                       }
                   });
}

// Makes storing fail without losing data: the collection and its events stay, only the name that
// leads to them goes. The caller has to keep the returned id, as it is the only way back.
std::int64_t RemoveCollectionRoot(const std::string& path)
{
    std::int64_t oid = 0;
    auto db = OpenDb(path);
    RunTransaction(*db, ZP_TX_LABEL("remove"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       // The id is read before the root is deleted; afterwards the name no longer
                       // leads to the collection.
                       oid = tx.RootRef<CEventCollection>(kEventCollectionRoot).oid();
                       tx.DeleteRoot(kEventCollectionRoot);
                   });
    return oid;
}

// Expects the id that RemoveCollectionRoot returned for the same database. The collection comes
// back with its events and its counter as they were.
void RestoreCollectionRoot(const std::string& path, std::int64_t oid)
{
    auto db = OpenDb(path);
    RunTransaction(*db, ZP_TX_LABEL("restore"), TransactionKind::Update,
                   [&](Transaction& tx) { tx.SetRoot(kEventCollectionRoot, Ref<CEventCollection>(oid)); });
}

std::vector<std::string> RootNames(const std::string& path)
{
    std::vector<std::string> names;
    auto db = OpenDb(path);
    RunTransaction(*db, ZP_TX_LABEL("roots"), TransactionKind::ReadOnly,
                   [&](Transaction& tx) { names = tx.RootNames(); });
    return names;
}

CEventDatabaseFixture::CEventDatabaseFixture() : m_path((m_dir.path() / "ZPEvent.db").string())
{
    ::setenv("ZP_REG_HKLM", (m_dir.path() / "HKLM.hive").c_str(), 1);
    // The variable above has to be set before the first registry access, so that this key and all
    // later ones land in the hive inside the test's own directory.
    zp::reg::CRegistryKey key;
    EXPECT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::server::kServerKey, KEY_ALL_ACCESS, key));
    key.WriteString(kDatabaseValue, m_path);
    EXPECT_HR(S_OK, CreateEventDatabase(m_path));
}

// The variable belongs to the whole process, so it is removed here for the next test, and two
// fixtures cannot be alive side by side with separate registries.
CEventDatabaseFixture::~CEventDatabaseFixture()
{
    ::unsetenv("ZP_REG_HKLM");
}

namespace
{
// Create also opens a key that exists, which is the normal case here, as the constructor has
// already made it.
zp::reg::CRegistryKey ServerKey()
{
    zp::reg::CRegistryKey key;
    EXPECT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::server::kServerKey, KEY_ALL_ACCESS, key));
    return key;
}
} // namespace

// Takes effect for objects made afterwards; those made earlier keep the level they read.
void CEventDatabaseFixture::SetSeverityLevel(DWORD level) const
{
    ServerKey().WriteDword("Severity_Level_Action", level);
}

// A missing value is a case of its own and differs from 0: without it an internal event of
// severity 0 is ignored.
void CEventDatabaseFixture::RemoveSeverityLevel() const
{
    ServerKey().DeleteValue("Severity_Level_Action");
}

void CEventDatabaseFixture::SetLogging(DWORD value) const
{
    ServerKey().WriteDword("Logging", value);
}
} // namespace zp::lathmere::test
