// The lookup by UID (the entry a connection found before, used while the file is unchanged) finds what the
// entry's reference finds: across the classes of one dictionary in any order, for a key whose first entry
// names a deleted object, for objects made, changed or deleted in the same transaction, and after another
// connection or this one changed the entry.
#include "TestClasses.h"
#include "ZpTesting.h"

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zp::objectstore::testing
{
namespace
{
using ElementDictionary = Dictionary<Ref<CTestElement>>;
using UnitDictionary = Dictionary<Ref<CTestUnit>>;

class CostPerCallPick : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DatabaseOptions options;
        options.m_durableCommits = false;
        ASSERT_HR(S_OK, Database::Create(m_dir / "pick.db", 1, m_db, options));
        // 1 a unit, 2 a card, 3 first a unit deleted afterwards and then a live one, 4 nothing.
        Update(
            [&](Transaction& tx)
            {
                auto* elements = tx.New<ElementDictionary>();
                auto* units = tx.New<UnitDictionary>();
                tx.SetRoot("elements", Ref<ElementDictionary>(elements));
                tx.SetRoot("units", Ref<UnitDictionary>(units));
                auto* unit = tx.New<CTestUnit>(1);
                unit->m_ipAddress = "10.0.0.1";
                auto* card = tx.New<CTestCard>(2, SHORT{5});
                card->m_unit = unit;
                auto* gone = tx.New<CTestUnit>(3);
                auto* kept = tx.New<CTestUnit>(3);
                kept->m_ipAddress = "10.0.0.3";
                elements->Insert(1, unit);
                elements->Insert(2, card);
                elements->Insert(3, gone);
                elements->Insert(3, kept);
                units->Insert(1, unit);
                units->Insert(3, gone);
                units->Insert(3, kept);
            });
        Update(
            [&](Transaction& tx)
            {
                auto* units = tx.Get(tx.RootRef<UnitDictionary>("units"));
                tx.Delete(tx.Get(*units->Pick(3)));
            });
    }
    void Update(const std::function<void(Transaction&)>& body)
    {
        RunTransaction(*m_db, ZP_TX_LABEL("update"), TransactionKind::Update, body);
    }
    void Read(const std::function<void(Transaction&)>& body)
    {
        RunTransaction(*m_db, ZP_TX_LABEL("read"), TransactionKind::ReadOnly, body);
    }
    // What a lookup found, as text: the class's type and a member that tells the objects apart.
    static std::string Shown(const CTestElement* e)
    {
        if (!e)
            return "none";
        if (const auto* unit = dynamic_cast<const CTestUnit*>(e))
            return "unit " + unit->m_ipAddress;
        return "card " + std::to_string(static_cast<const CTestCard*>(e)->m_nSlot);
    }

    zp::testing::ScratchDir m_dir;
    std::shared_ptr<Database> m_db;
};

// Each lookup in a fresh transaction (no object in hand), the classes alternating, each key looked up again.
TEST_F(CostPerCallPick, EveryOrderOfClassesFindsWhatTheEntryNames)
{
    struct Case
    {
        int key;
        const char* expected;
    };
    const std::vector<Case> cases = {{1, "unit 10.0.0.1"}, {2, "card 5"}, {2, "card 5"},
                                     {1, "unit 10.0.0.1"}, {3, "none"},   {1, "unit 10.0.0.1"},
                                     {4, "none"},          {2, "card 5"}};
    for (const auto& c : cases)
        Read(
            [&](Transaction& tx)
            {
                auto* elements = tx.Get(tx.RootRef<ElementDictionary>("elements"));
                const auto entry = elements->Pick(c.key);
                const std::string byEntry = Shown(entry ? tx.Get(*entry) : nullptr);
                EXPECT_EQ(c.expected, Shown(tx.Pick(tx.RootRef<ElementDictionary>("elements"), c.key)))
                    << "key " << c.key;
                EXPECT_EQ(c.expected, byEntry) << "key " << c.key;
            });
    // A dictionary of the concrete class: the first entry of key 3 names the deleted unit, not the live one.
    for (const auto& c : std::vector<Case>{{1, "unit 10.0.0.1"}, {3, "none"}, {4, "none"}})
        Read([&](Transaction& tx)
             { EXPECT_EQ(c.expected, Shown(tx.Pick(tx.RootRef<UnitDictionary>("units"), c.key))) << c.key; });
    // Within one transaction a second lookup gives the very instance of the first.
    Read(
        [&](Transaction& tx)
        {
            const auto elements = tx.RootRef<ElementDictionary>("elements");
            auto* card = static_cast<CTestCard*>(tx.Pick(elements, 2));
            ASSERT_NE(nullptr, card);
            EXPECT_EQ(tx.Get(card->m_unit), tx.Pick(elements, 1));
            EXPECT_EQ(card, tx.Pick(elements, 2));
        });
}

// Objects made, changed or deleted by the transaction that looks them up, before anything is committed.
TEST_F(CostPerCallPick, TheTransactionsOwnChangesAreFound)
{
    Update(
        [&](Transaction& tx)
        {
            const auto elements = tx.RootRef<ElementDictionary>("elements");
            const auto units = tx.RootRef<UnitDictionary>("units");
            auto* made = tx.New<CTestUnit>(5);
            made->m_ipAddress = "10.0.0.5";
            tx.Get(elements)->Insert(5, made);
            tx.Get(units)->Insert(5, made);
            EXPECT_EQ(made, tx.Pick(elements, 5));
            EXPECT_EQ(made, tx.Pick(units, 5));
            auto* unit = tx.Pick(units, 1);
            ASSERT_NE(nullptr, unit);
            unit->m_ipAddress = "10.0.0.9";
            EXPECT_EQ("unit 10.0.0.9", Shown(tx.Pick(elements, 1)));
            tx.Delete(tx.Pick(elements, 2));
            EXPECT_EQ(nullptr, tx.Pick(elements, 2));
        });
    Read(
        [&](Transaction& tx)
        {
            EXPECT_EQ("unit 10.0.0.5", Shown(tx.Pick(tx.RootRef<ElementDictionary>("elements"), 5)));
            EXPECT_EQ("unit 10.0.0.9", Shown(tx.Pick(tx.RootRef<UnitDictionary>("units"), 1)));
            EXPECT_EQ("none", Shown(tx.Pick(tx.RootRef<ElementDictionary>("elements"), 2)));
        });
}
// An entry changed after it was looked up: by another program on the file (plain SQL), then by this one in a
// transaction that looks the key up before and after its change.
TEST_F(CostPerCallPick, AChangedEntryIsFoundAnew)
{
    const auto pick = [&](int key)
    {
        std::string shown;
        Read([&](Transaction& tx)
             { shown = Shown(tx.Pick(tx.RootRef<ElementDictionary>("elements"), key)); });
        return shown;
    };
    ASSERT_EQ("unit 10.0.0.1", pick(1));
    ASSERT_EQ("unit 10.0.0.1", pick(1));
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2((m_dir / "pick.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
    // Key 1 of the element dictionary (the one that holds key 2) now names the card.
    EXPECT_EQ(SQLITE_OK,
              sqlite3_exec(db,
                           "UPDATE zp_dictionary_entry SET (value, class) = (SELECT value, class FROM "
                           "zp_dictionary_entry WHERE key = 2) WHERE key = 1 AND dict = (SELECT dict FROM "
                           "zp_dictionary_entry WHERE key = 2)",
                           nullptr, nullptr, nullptr));
    EXPECT_EQ(1, sqlite3_changes(db));
    sqlite3_close(db);
    EXPECT_EQ("card 5", pick(1));
    EXPECT_EQ("card 5", pick(1));
    Update(
        [&](Transaction& tx)
        {
            const auto elements = tx.RootRef<ElementDictionary>("elements");
            EXPECT_EQ("card 5", Shown(tx.Pick(elements, 1)));
            auto* unit = tx.New<CTestUnit>(1);
            unit->m_ipAddress = "10.0.0.7";
            tx.Get(elements)->RemoveAll(1);
            tx.Get(elements)->Insert(1, unit);
            EXPECT_EQ("unit 10.0.0.7", Shown(tx.Pick(elements, 1)));
        });
    EXPECT_EQ("unit 10.0.0.7", pick(1));
    // A transaction that changed the entry and then failed leaves the committed one to be found.
    try
    {
        Update(
            [&](Transaction& tx)
            {
                const auto elements = tx.RootRef<ElementDictionary>("elements");
                tx.Get(elements)->RemoveAll(1);
                EXPECT_EQ(nullptr, tx.Pick(elements, 1));
                tx.Abort();
            });
    }
    catch (const std::exception&)
    {
    }
    EXPECT_EQ("unit 10.0.0.7", pick(1));
}
} // namespace
} // namespace zp::objectstore::testing
