// Persistent objects: polymorphic elements found by UID, typed tables a person can read, embedded records
// and arrays, references across transactions and dangling ones, persistent delete, and named roots.
#include "ObjectStore/AddressSpaceMarker.h"
#include "ObjectStore/DatabaseError.h"
#include "ObjectStore/FaultInjection.h"
#include "TestClasses.h"
#include "ZpTesting.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zp::objectstore::testing
{
namespace
{
class ObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DatabaseOptions options;
        options.m_durableCommits = false;
        ASSERT_HR(S_OK, Database::Create(m_dir / "objects.db", 1, m_db, options));
    }
    void Update(const std::function<void(Transaction&)>& body)
    {
        RunTransaction(*m_db, ZP_TX_LABEL("update"), TransactionKind::Update, body);
    }
    void Read(const std::function<void(Transaction&)>& body)
    {
        RunTransaction(*m_db, ZP_TX_LABEL("read"), TransactionKind::ReadOnly, body);
    }
    // One value read with plain SQL, as a person would with the sqlite3 tool.
    std::string Sql(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2((m_dir / "objects.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        std::string out = "<error>";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
        {
            out = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)
                      ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                      : "<none>";
        }
        else
            out = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    zp::testing::ScratchDir m_dir;
    std::shared_ptr<Database> m_db;
};

// Elements of several classes in one dictionary by UID come back as their own classes, every stored member
// intact, through a reference to the base class.
TEST_F(ObjectTest, PolymorphicElementsByUid)
{
    Update(
        [&](Transaction& tx)
        {
            auto* elements = tx.New<Dictionary<Ref<CTestElement>>>(500);
            tx.SetRoot("networkElements", Ref<Dictionary<Ref<CTestElement>>>(elements));
            auto* unit = tx.New<CTestUnit>(1);
            unit->m_ipAddress = "10.0.0.2";
            unit->m_location = "Headend A";
            unit->m_creationDate = 45000.25;
            unit->m_status.m_nCounts[3] = 7;
            unit->m_alarmIds[16] = 1234;
            auto* card = tx.New<CTestCard>(2, SHORT{5});
            card->m_unit = unit;
            card->m_words[499] = 0xBEEF;
            card->m_limits[7][249] = 0xCAFE;
            card->m_limits[0][0] = 1;
            elements->Insert(1, unit);
            elements->Insert(2, card);
        });
    Read(
        [&](Transaction& tx)
        {
            auto* elements = tx.Get(tx.RootRef<Dictionary<Ref<CTestElement>>>("networkElements"));
            ASSERT_NE(nullptr, elements);
            auto* unitElement = tx.Get(*elements->Pick(1));
            auto* cardElement = tx.Get(*elements->Pick(2));
            ASSERT_NE(nullptr, unitElement);
            ASSERT_NE(nullptr, cardElement);
            EXPECT_EQ(1, unitElement->get_type());
            EXPECT_EQ(2, cardElement->get_type());
            auto* unit = dynamic_cast<CTestUnit*>(unitElement);
            auto* card = dynamic_cast<CTestCard*>(cardElement);
            ASSERT_NE(nullptr, unit);
            ASSERT_NE(nullptr, card);
            EXPECT_EQ("10.0.0.2", unit->m_ipAddress);
            EXPECT_EQ("Headend A", unit->m_location);
            EXPECT_DOUBLE_EQ(45000.25, unit->m_creationDate);
            EXPECT_EQ(7, unit->m_status.m_nCounts[3]);
            EXPECT_EQ(1234, unit->m_alarmIds[16]);
            EXPECT_EQ(5, card->m_nSlot);
            EXPECT_EQ(0xBEEF, card->m_words[499]);
            EXPECT_EQ(0xCAFE, card->m_limits[7][249]);
            EXPECT_EQ(1, card->m_limits[0][0]);
            EXPECT_EQ(0, card->m_limits[3][100]);
            // The card's reference to its unit finds the very instance already loaded.
            EXPECT_EQ(unit, tx.Get(card->m_unit));
            EXPECT_FALSE(elements->Pick(3).has_value());
            // The one-step lookup by UID finds the same instances, and nothing for an unknown UID.
            const auto ref = tx.RootRef<Dictionary<Ref<CTestElement>>>("networkElements");
            EXPECT_EQ(unitElement, tx.Pick(ref, 1));
            EXPECT_EQ(nullptr, tx.Pick(ref, 3));
        });
    // In a fresh transaction too (nothing cached), through the base class.
    Read(
        [&](Transaction& tx)
        {
            auto* card = tx.Pick(tx.RootRef<Dictionary<Ref<CTestElement>>>("networkElements"), 2);
            ASSERT_NE(nullptr, card);
            EXPECT_EQ(2, card->get_type());
        });
    // Tables are named after the classes and their columns after the members.
    EXPECT_EQ("10.0.0.2", Sql("SELECT m_ipAddress FROM CTestUnit WHERE m_lUID = 1"));
    EXPECT_EQ("7", Sql("SELECT \"m_status.m_nCounts[3]\" FROM CTestUnit"));
    EXPECT_EQ("1234", Sql("SELECT \"m_alarmIds[16]\" FROM CTestUnit"));
    EXPECT_EQ("500", Sql("SELECT length(\"m_limits[7]\") FROM CTestCard"));
    EXPECT_EQ("CTestCard", Sql("SELECT class FROM zp_object o JOIN CTestCard c ON c.oid = o.oid"));
}

// A reference to a class the object is not gives a type error, not a wrong object.
TEST_F(ObjectTest, ReferenceOfTheWrongClassIsAnError)
{
    Ref<CTestElement> ref;
    Update([&](Transaction& tx) { ref = tx.New<CTestUnit>(1); });
    Read(
        [&](Transaction& tx)
        {
            try
            {
                tx.Get(RefCast<CTestCard>(ref));
                ADD_FAILURE() << "no error";
            }
            catch (const DatabaseError& e)
            {
                EXPECT_EQ(DatabaseErrorKind::TypeMismatch, e.kind());
            }
        });
}

// References stay valid across transactions; once the object is deleted they are dangling: a walk over a
// list skips the destroyed entry and the "current" reference reports the object as missing.
TEST_F(ObjectTest, DanglingReferencesAreDetected)
{
    Ref<List<Ref<CCounter>>> list;
    Ref<CCounter> first, second;
    Update(
        [&](Transaction& tx)
        {
            auto* l = tx.New<List<Ref<CCounter>>>();
            auto* a = tx.New<CCounter>();
            a->m_lValue = 1;
            auto* b = tx.New<CCounter>();
            b->m_lValue = 2;
            l->InsertLast(a);
            l->InsertLast(b);
            list = l;
            first = a;
            second = b;
            tx.SetRoot("current", Ref<CCounter>(b));
        });
    Update([&](Transaction& tx) { EXPECT_TRUE(tx.Delete(second)); });
    Read(
        [&](Transaction& tx)
        {
            std::vector<LONG> seen;
            for (const auto& r : tx.Get(list)->Values())
                if (auto* c = tx.Get(r))
                    seen.push_back(c->m_lValue);
            EXPECT_EQ(std::vector<LONG>{1}, seen);
            EXPECT_EQ(nullptr, tx.Get(tx.RootRef<CCounter>("current")));
            EXPECT_FALSE(tx.Exists(second));
        });
    // A new object never takes the deleted object's id.
    Update([&](Transaction& tx) { EXPECT_NE(second.oid(), tx.New<CCounter>()->oid()); });
}

// Persistent delete runs the class's own removal code inside the caller's transaction (it deletes the
// unit's request list); an abort undoes both.
TEST_F(ObjectTest, DeleteRunsRemovalCodeInTheCallersTransaction)
{
    Ref<CTestUnit> unit;
    Ref<List<Ref<CTestElement>>> requests;
    Update(
        [&](Transaction& tx)
        {
            auto* u = tx.New<CTestUnit>(1);
            auto* l = tx.New<List<Ref<CTestElement>>>();
            l->InsertLast(u);
            u->m_requests = l;
            unit = u;
            requests = l;
        });
    CTestUnit::s_removals = 0;
    Update(
        [&](Transaction& tx)
        {
            tx.Delete(unit);
            EXPECT_FALSE(tx.Exists(requests));
            tx.Abort();
        });
    EXPECT_EQ(1, CTestUnit::s_removals);
    Read(
        [&](Transaction& tx)
        {
            EXPECT_TRUE(tx.Exists(unit));
            EXPECT_EQ(1, tx.Get(requests)->Cardinality());
        });
    Update([&](Transaction& tx) { tx.Delete(unit); });
    Read(
        [&](Transaction& tx)
        {
            EXPECT_FALSE(tx.Exists(unit));
            EXPECT_FALSE(tx.Exists(requests));
        });
    EXPECT_EQ("0", Sql("SELECT count(*) FROM zp_list_entry"));
}

// Named roots: markers, integers, texts and references; create does not overwrite; prefix enumeration.
TEST_F(ObjectTest, NamedRoots)
{
    Update(
        [&](Transaction& tx)
        {
            EXPECT_TRUE(tx.CreateRoot("timeConverted"));
            EXPECT_FALSE(tx.CreateRoot("timeConverted"));
            tx.SetRoot("UID", std::int64_t{0});
            tx.SetRoot("UID", *tx.RootInteger("UID") + 1);
            tx.SetRoot("name", std::string("central"));
            for (const char* name : {"EventList17", "EventList3", "EventCollection", "EventListX"})
                tx.SetRoot(name, Ref<CCounter>(tx.New<CCounter>()));
        });
    Read(
        [&](Transaction& tx)
        {
            EXPECT_TRUE(tx.FindRoot("timeConverted"));
            EXPECT_FALSE(tx.FindRoot("missing"));
            EXPECT_EQ(1, tx.RootInteger("UID"));
            EXPECT_EQ("central", tx.RootText("name"));
            // A root of another kind reads as absent, not as a wrong value.
            EXPECT_FALSE(tx.RootInteger("name").has_value());
            EXPECT_TRUE(tx.RootRef<CCounter>("timeConverted").is_null());
            EXPECT_EQ((std::vector<std::string>{"EventList17", "EventList3", "EventListX"}),
                      tx.RootNames("EventList"));
            EXPECT_EQ(7u, tx.RootNames().size());
        });
    Update(
        [&](Transaction& tx)
        {
            EXPECT_TRUE(tx.DeleteRoot("EventList3"));
            EXPECT_FALSE(tx.DeleteRoot("EventList3"));
        });
    Read([&](Transaction& tx) { EXPECT_EQ(2u, tx.RootNames("EventList").size()); });
}

// A record array of 250 records, each a row of its own table; reads and writes outside it are harmless.
TEST_F(ObjectTest, RecordArrayOfMeasurements)
{
    Ref<RecordArray<TEST_MEAS_TAG>> plan;
    TEST_MEAS_TAG fresh;
    fresh.measLimit[2].level = -1.5;
    Update([&](Transaction& tx) { plan = tx.New<RecordArray<TEST_MEAS_TAG>>(250, fresh); });
    Update(
        [&](Transaction& tx)
        {
            auto* p = tx.Get(plan);
            ASSERT_EQ(250u, p->Size());
            TEST_MEAS_TAG m = p->Get(249);
            EXPECT_DOUBLE_EQ(-1.5, m.measLimit[2].level);
            m.present = 1;
            m.measID = 249;
            m.freq = 42.25;
            EXPECT_TRUE(p->Set(249, m));
            EXPECT_FALSE(p->Set(250, m));
        });
    Read(
        [&](Transaction& tx)
        {
            auto* p = tx.Get(plan);
            EXPECT_EQ(249, p->Get(249).measID);
            EXPECT_DOUBLE_EQ(42.25, p->Get(249).freq);
            EXPECT_EQ(0, p->Get(250).present);
            EXPECT_EQ(250u, p->GetAll().size());
        });
    EXPECT_EQ("42.25", Sql("SELECT freq FROM TEST_MEAS_TAG WHERE idx = 249"));
    EXPECT_EQ("250", Sql("SELECT count(*) FROM TEST_MEAS_TAG"));
}

// A record map holds only the indexes put into it, in the record type's table beside the arrays; a put is
// undone with its transaction, a copy takes every row, and the map's removal takes its rows with it.
TEST_F(ObjectTest, RecordMapHoldsOnlyWhatWasPut)
{
    Ref<RecordMap<TEST_MEAS_TAG>> map;
    Ref<RecordMap<TEST_MEAS_TAG>> copy;
    TEST_MEAS_TAG m;
    m.present = 1;
    m.freq = 42.25;
    Update(
        [&](Transaction& tx)
        {
            auto* p = tx.New<RecordMap<TEST_MEAS_TAG>>();
            map = p;
            EXPECT_EQ(0u, p->Count());
            EXPECT_FALSE(p->Find(3));
            p->Put(7, m);
            m.freq = 5.5;
            p->Put(3, m);
            p->Put(7, m); // replaces
        });
    ASSERT_EQ(TransactionOutcome::Aborted,
              RunTransaction(*m_db, ZP_TX_LABEL("undone"), TransactionKind::Update,
                             [&](Transaction& tx)
                             {
                                 tx.Get(map)->Put(9, m);
                                 EXPECT_TRUE(tx.Get(map)->Erase(3));
                                 tx.Abort();
                             }));
    Update(
        [&](Transaction& tx)
        {
            auto* p = tx.Get(map);
            const auto entries = p->Entries();
            ASSERT_EQ(2u, entries.size());
            EXPECT_EQ(3u, entries[0].first);
            EXPECT_EQ(7u, entries[1].first);
            EXPECT_DOUBLE_EQ(5.5, entries[1].second.freq);
            auto* c = tx.New<RecordMap<TEST_MEAS_TAG>>();
            c->CopyFrom(*p);
            copy = c;
            EXPECT_TRUE(p->Erase(7));
            EXPECT_FALSE(p->Erase(7));
        });
    Read(
        [&](Transaction& tx)
        {
            EXPECT_EQ(1u, tx.Get(map)->Count());
            EXPECT_EQ(2u, tx.Get(copy)->Count());
            EXPECT_DOUBLE_EQ(5.5, tx.Get(copy)->Find(7)->freq);
        });
    Update([&](Transaction& tx) { EXPECT_TRUE(tx.Delete(copy)); });
    EXPECT_EQ("1", Sql("SELECT count(*) FROM TEST_MEAS_TAG"));
}

// A batch of puts and erases leaves the map as Put and Erase one after the other do (in the order given, a
// later entry for an index winning), and ReadEach fills exactly the records it is handed, in index order.
TEST_F(ObjectTest, RecordMapBatchMatchesPutsAndErasesOneByOne)
{
    struct Step
    {
        std::size_t index;
        double freq; // negative: erase
    };
    struct Case
    {
        const char* name;
        std::vector<Step> before; // one by one, on both maps
        std::vector<Step> batch;
    };
    // Long runs of puts, which go several rows to a statement: repeated indexes inside a run, an erase
    // between two runs, a run that ends one short of a full statement.
    std::vector<Step> longRuns;
    for (std::size_t i = 0; i < 40; ++i)
        longRuns.push_back({i % 23, 1.0 + static_cast<double>(i)});
    longRuns.push_back({7, -1});
    for (std::size_t i = 0; i < 15; ++i)
        longRuns.push_back({100 + i, 0.5 + static_cast<double>(i)});
    const std::vector<Case> cases{
        {"long runs of puts", {{7, 1.0}, {30, 2.0}}, longRuns},
        {"puts into an empty map", {}, {{5, 1.5}, {0, 2.5}, {249, 3.5}}},
        {"a later put of an index wins", {}, {{4, 1.0}, {4, 2.0}, {1, 3.0}, {4, 4.0}}},
        {"erase then put, put then erase", {{2, 1.0}, {3, 1.0}}, {{2, -1}, {2, 7.0}, {3, 8.0}, {3, -1}}},
        {"erasing what is not there", {{1, 1.0}}, {{9, -1}, {1, -1}, {1, -1}}},
        {"an empty batch", {{6, 6.0}}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Maps stored before, so that what they answer comes from their rows.
        Ref<RecordMap<TEST_MEAS_TAG>> oneRef, batchedRef;
        Update(
            [&](Transaction& tx)
            {
                oneRef = tx.New<RecordMap<TEST_MEAS_TAG>>();
                batchedRef = tx.New<RecordMap<TEST_MEAS_TAG>>();
            });
        Update(
            [&](Transaction& tx)
            {
                auto* one = tx.Get(oneRef);
                auto* batched = tx.Get(batchedRef);
                std::vector<TEST_MEAS_TAG> records;
                // Every step makes its record twice at most: the pointers stay valid.
                records.reserve(2 * (c.before.size() + c.batch.size()));
                auto record = [&](const Step& s) -> const TEST_MEAS_TAG*
                {
                    if (s.freq < 0)
                        return nullptr;
                    TEST_MEAS_TAG m;
                    m.present = 1;
                    m.measID = static_cast<USHORT>(s.index);
                    m.freq = s.freq;
                    m.measLimit[1].level = -s.freq;
                    records.push_back(m);
                    return &records.back();
                };
                auto oneByOne = [&](RecordMap<TEST_MEAS_TAG>& map, const Step& s)
                {
                    if (const TEST_MEAS_TAG* m = record(s))
                        map.Put(s.index, *m);
                    else
                        (void)map.Erase(s.index);
                };
                for (const Step& s : c.before)
                {
                    oneByOne(*one, s);
                    oneByOne(*batched, s);
                }
                std::vector<std::pair<std::size_t, const TEST_MEAS_TAG*>> batch;
                for (const Step& s : c.batch)
                {
                    oneByOne(*one, s);
                    batch.emplace_back(s.index, record(s));
                }
                batched->PutEach(batch);

                const auto expected = one->Entries();
                const auto got = batched->Entries();
                ASSERT_EQ(expected.size(), got.size());
                for (std::size_t i = 0; i < expected.size(); ++i)
                {
                    EXPECT_EQ(expected[i].first, got[i].first);
                    EXPECT_EQ(expected[i].second.measID, got[i].second.measID);
                    EXPECT_DOUBLE_EQ(expected[i].second.freq, got[i].second.freq);
                    EXPECT_DOUBLE_EQ(expected[i].second.measLimit[1].level, got[i].second.measLimit[1].level);
                }
                // ReadEach: a skipped index leaves its record alone, the others are read in index order.
                std::vector<std::size_t> seen;
                TEST_MEAS_TAG last;
                batched->ReadEach(
                    [&](std::size_t index) -> TEST_MEAS_TAG*
                    {
                        seen.push_back(index);
                        return !expected.empty() && index == expected.front().first ? nullptr : &last;
                    });
                ASSERT_EQ(expected.size(), seen.size());
                for (std::size_t i = 0; i < expected.size(); ++i)
                    EXPECT_EQ(expected[i].first, seen[i]);
                if (expected.size() > 1)
                    EXPECT_DOUBLE_EQ(expected.back().second.freq, last.freq);
                else
                    EXPECT_DOUBLE_EQ(0.0, last.freq);
            });
    }
}

// A map made in a transaction answers from the rows it wrote; whatever happens to it there (copies both
// ways, a nested transaction undone, a batch that fails half way, values the database converts), it reads
// exactly as the same map read back from the database afterwards, and a copy made from it holds the same
// rows as its source.
TEST_F(ObjectTest, ARecordMapMadeInATransactionReadsAsItsStoredRows)
{
    using Map = RecordMap<TEST_MEAS_TAG>;
    struct Snapshot
    {
        std::size_t count = 0;
        std::vector<std::pair<std::size_t, TEST_MEAS_TAG>> entries;
        std::vector<bool> found; // Find of indexes 0..9
    };
    auto take = [](const Map& map)
    {
        Snapshot s;
        s.count = map.Count();
        s.entries = map.Entries();
        for (std::size_t i = 0; i < 10; ++i)
            s.found.push_back(map.Find(i).has_value());
        return s;
    };
    auto bits = [](double d)
    {
        std::uint64_t b = 0;
        std::memcpy(&b, &d, sizeof b);
        return b;
    };
    auto expectSame = [&](const Snapshot& a, const Snapshot& b)
    {
        EXPECT_EQ(a.count, b.count);
        EXPECT_EQ(a.found, b.found);
        ASSERT_EQ(a.entries.size(), b.entries.size());
        for (std::size_t i = 0; i < a.entries.size(); ++i)
        {
            const auto& [ia, x] = a.entries[i];
            const auto& [ib, y] = b.entries[i];
            EXPECT_EQ(ia, ib);
            EXPECT_EQ(x.present, y.present);
            EXPECT_EQ(x.measID, y.measID);
            EXPECT_EQ(bits(x.freq), bits(y.freq)) << "index " << ia << ": " << x.freq << " / " << y.freq;
            for (int k = 0; k < 4; ++k)
            {
                EXPECT_EQ(x.measLimit[k].state, y.measLimit[k].state);
                EXPECT_EQ(bits(x.measLimit[k].level), bits(y.measLimit[k].level));
            }
        }
    };
    auto record = [](std::size_t index, double freq)
    {
        TEST_MEAS_TAG m;
        m.present = 1;
        m.measID = static_cast<USHORT>(index);
        m.freq = freq;
        m.measLimit[1].state = 2;
        m.measLimit[1].level = -freq;
        return m;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // A stored map to copy from (no copy of its rows in memory in a later transaction).
    Ref<Map> stored;
    Update(
        [&](Transaction& tx)
        {
            auto* m = tx.New<Map>();
            m->Put(8, record(8, 8.5));
            m->Put(2, record(2, 2.5));
            stored = m;
        });

    struct Case
    {
        const char* name;
        std::function<void(Transaction&, Map&)> steps;
    };
    const std::vector<Case> cases{
        {"puts, a replacing put, erases",
         [&](Transaction&, Map& m)
         {
             m.Put(3, record(3, 1.0));
             m.Put(1, record(1, 2.0));
             m.Put(3, record(3, 3.0));
             EXPECT_TRUE(m.Erase(1));
             EXPECT_FALSE(m.Erase(1));
         }},
        {"values the database converts: NaN, -0.0, a huge one",
         [&](Transaction&, Map& m)
         {
             m.PutEach({{0, nullptr}});
             const TEST_MEAS_TAG a = record(0, -0.0), b = record(1, nan), c = record(2, 1e300);
             m.PutEach({{0, &a}, {1, &b}, {2, &c}});
         }},
        {"a copy from a new map, then from a stored one",
         [&](Transaction& tx, Map& m)
         {
             auto* other = tx.New<Map>();
             other->Put(4, record(4, 4.5));
             other->Put(2, record(2, 9.0));
             m.Put(2, record(2, 1.0));
             m.Put(6, record(6, 6.0));
             m.CopyFrom(*other);
             m.CopyFrom(*tx.Get(stored));
             m.Put(7, record(7, 7.0));
         }},
        {"a nested transaction undone",
         [&](Transaction&, Map& m)
         {
             m.Put(1, record(1, 1.0));
             RunTransaction(*m_db, ZP_TX_LABEL("nested"), TransactionKind::Update,
                            [&](Transaction& nested)
                            {
                                Map* again = nested.Get(Ref<Map>(&m));
                                again->Put(5, record(5, 5.0));
                                EXPECT_TRUE(again->Erase(1));
                                nested.Abort();
                            });
             EXPECT_TRUE(m.Find(1).has_value());
             EXPECT_FALSE(m.Find(5).has_value());
             m.Put(9, record(9, 9.0));
         }},
        {"a batch that fails after its first row",
         [&](Transaction&, Map& m)
         {
             m.Put(4, record(4, 4.0));
             const TEST_MEAS_TAG a = record(5, 5.0), b = record(6, 6.0);
             FaultInjection::Arm(FaultPoint::Write, 2, SQLITE_IOERR_WRITE);
             EXPECT_THROW(m.PutEach({{5, &a}, {6, &b}}), DatabaseError);
             FaultInjection::Disarm();
         }},
        {"cleared, then put again",
         [&](Transaction&, Map& m)
         {
             m.Put(1, record(1, 1.0));
             m.Clear();
             m.Put(2, record(2, 2.0));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Ref<Map> made, copy;
        Snapshot inTransaction, copyInTransaction;
        Update(
            [&](Transaction& tx)
            {
                auto* m = tx.New<Map>();
                made = m;
                c.steps(tx, *m);
                inTransaction = take(*m);
                auto* c2 = tx.New<Map>();
                c2->CopyFrom(*m);
                copy = c2;
                copyInTransaction = take(*c2);
            });
        FaultInjection::Disarm();
        Read(
            [&](Transaction& tx)
            {
                expectSame(inTransaction, take(*tx.Get(made)));
                expectSame(inTransaction, take(*tx.Get(copy)));
                expectSame(inTransaction, copyInTransaction);
            });
        // The copy's rows are the source's, stored value for stored value (NaN as NULL included).
        const std::string rows =
            "SELECT group_concat(idx || ':' || quote(freq) || ':' || quote(\"measLimit[1].level\"), "
            "' ') FROM (SELECT * FROM TEST_MEAS_TAG WHERE array = ";
        EXPECT_EQ(Sql(rows + std::to_string(made.oid()) + " ORDER BY idx)"),
                  Sql(rows + std::to_string(copy.oid()) + " ORDER BY idx)"));
    }
}

// A stored map's rows are read straight into the members where the layout knows their place: each value
// converts as through its Value (a REAL in an integer column truncated, NULL as 0, an integer cut to the
// member's width), and a value of another storage class (text) takes the Value's way.
class CostPerCallRecordRead : public ObjectTest
{
};

TEST_F(CostPerCallRecordRead, RowsReadStraightIntoTheMembersConvertAsTheirValues)
{
    Ref<RecordMap<TEST_MEAS_TAG>> map;
    TEST_MEAS_TAG m;
    m.present = 1;
    m.measID = 4;
    m.freq = 1.5;
    Update(
        [&](Transaction& tx)
        {
            auto* p = tx.New<RecordMap<TEST_MEAS_TAG>>();
            p->Put(4, m);
            map = p;
        });
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK,
              sqlite3_open_v2((m_dir / "objects.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
    const std::string update = "UPDATE TEST_MEAS_TAG SET present = 2.9, measID = NULL, freq = NULL, "
                               "\"measLimit[0].state\" = 'x', \"measLimit[0].level\" = 3, "
                               "\"measLimit[1].state\" = 65537, \"measLimit[2].level\" = 'abc', "
                               "\"measLimit[3].state\" = -2, \"measLimit[3].level\" = -0.25 WHERE array = " +
                               std::to_string(map.oid());
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(db);
    sqlite3_close(db);
    EXPECT_EQ("real null null text",
              Sql("SELECT typeof(present) || ' ' || typeof(measID) || ' ' || typeof(freq) "
                  "|| ' ' || typeof(\"measLimit[0].state\") FROM TEST_MEAS_TAG"));
    Read(
        [&](Transaction& tx)
        {
            const auto entries = tx.Get(map)->Entries();
            ASSERT_EQ(1u, entries.size());
            const TEST_MEAS_TAG& r = entries[0].second;
            EXPECT_EQ(2, r.present);
            EXPECT_EQ(0, r.measID);
            EXPECT_EQ(0.0, r.freq);
            EXPECT_EQ(0, r.measLimit[0].state);
            EXPECT_EQ(3.0, r.measLimit[0].level);
            EXPECT_EQ(1, r.measLimit[1].state);
            EXPECT_EQ(0.0, r.measLimit[2].level);
            EXPECT_EQ(-2, r.measLimit[3].state);
            EXPECT_EQ(-0.25, r.measLimit[3].level);
        });
}

// Objects loaded after an address-space marker are written back and dropped at its release; the walk
// over many elements keeps its changes.
TEST_F(ObjectTest, AddressSpaceMarkerKeepsChanges)
{
    std::vector<Ref<CCounter>> refs;
    Update(
        [&](Transaction& tx)
        {
            for (int i = 0; i < 20; ++i)
                refs.emplace_back(tx.New<CCounter>());
        });
    Update(
        [&](Transaction& tx)
        {
            for (const auto& r : refs)
            {
                AddressSpaceMarker marker(tx);
                tx.Get(r)->m_lValue = 5;
                marker.Release();
            }
        });
    Read([&](Transaction& tx)
         { EXPECT_EQ(20, tx.Count(Query<CCounter>().Where(Member(&CCounter::m_lValue) == 5))); });
}
} // namespace
} // namespace zp::objectstore::testing
