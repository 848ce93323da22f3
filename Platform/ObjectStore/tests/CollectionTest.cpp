// Collections: integer-keyed dictionaries walked in key order, ordered lists with replace and remove-first,
// arrays made with an initial size.
#include "ObjectStore/DatabaseError.h"
#include "TestClasses.h"
#include "ZpTesting.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zp::objectstore::testing
{
namespace
{
class CollectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DatabaseOptions options;
        options.m_durableCommits = false;
        ASSERT_HR(S_OK, Database::Create(m_dir / "collections.db", 1, m_db, options));
    }
    void Update(const std::function<void(Transaction&)>& body)
    {
        RunTransaction(*m_db, ZP_TX_LABEL("update"), TransactionKind::Update, body);
    }

    zp::testing::ScratchDir m_dir;
    std::shared_ptr<Database> m_db;
};

// Keys inserted out of order (negative, zero, repeated) are walked in key order, a key's values in the
// order they were inserted; count, pick, pick of several keys and remove-all work per key.
TEST_F(CollectionTest, DictionaryWalksInKeyOrder)
{
    Ref<Dictionary<std::string>> labels;
    Update(
        [&](Transaction& tx)
        {
            auto* d = tx.New<Dictionary<std::string>>(500);
            labels = d;
            d->Insert(30, "thirty");
            d->Insert(-5, "minus five");
            d->Insert(0, "System Controller");
            d->Insert(30, "thirty again");
            d->Insert(7, "seven");
        });
    Update(
        [&](Transaction& tx)
        {
            auto* d = tx.Get(labels);
            std::vector<std::pair<std::int32_t, std::string>> expected{{-5, "minus five"},
                                                                       {0, "System Controller"},
                                                                       {7, "seven"},
                                                                       {30, "thirty"},
                                                                       {30, "thirty again"}};
            EXPECT_EQ(expected, d->Entries());
            EXPECT_EQ(2, d->Count(30));
            EXPECT_EQ(0, d->Count(31));
            EXPECT_EQ(5, d->Cardinality());
            EXPECT_EQ("thirty", d->Pick(30));
            // Several keys in one read: in the order asked, repeated and unknown keys too.
            using Texts = std::vector<std::optional<std::string>>;
            EXPECT_EQ((Texts{"seven", std::nullopt, "thirty", "minus five", "seven"}),
                      d->PickEach({7, 31, 30, -5, 7}));
            EXPECT_TRUE(d->PickEach({}).empty());
            EXPECT_EQ(2, d->RemoveAll(30));
            EXPECT_EQ(0, d->RemoveAll(30));
            EXPECT_FALSE(d->Pick(30).has_value());
            EXPECT_TRUE(d->Remove(7, "seven"));
            EXPECT_FALSE(d->Remove(7, "seven"));
            EXPECT_EQ(2, d->Cardinality());
        });
}

// Two dictionaries keep their entries apart.
TEST_F(CollectionTest, DictionariesAreSeparate)
{
    Update(
        [&](Transaction& tx)
        {
            auto* a = tx.New<Dictionary<std::int64_t>>();
            auto* b = tx.New<Dictionary<std::int64_t>>();
            a->Insert(1, 10);
            b->Insert(1, 20);
            EXPECT_EQ(10, a->Pick(1));
            EXPECT_EQ(20, b->Pick(1));
            EXPECT_EQ((std::vector<std::optional<std::int64_t>>{20}), b->PickEach({1}));
            b->Clear();
            EXPECT_EQ(1, a->Cardinality());
            EXPECT_EQ(0, b->Cardinality());
        });
}

// An ordered list: insert first and last, get and replace at an index, remove first until empty; the
// boundaries (index -1, index == cardinality, an empty list) change nothing.
TEST_F(CollectionTest, OrderedListReplaceAndRemoveFirst)
{
    Update(
        [&](Transaction& tx)
        {
            auto* l = tx.New<List<std::int64_t>>();
            EXPECT_FALSE(l->RemoveFirst().has_value());
            l->InsertLast(2);
            l->InsertLast(3);
            l->InsertFirst(1);
            l->InsertFirst(0);
            EXPECT_EQ((std::vector<std::int64_t>{0, 1, 2, 3}), l->Values());
            EXPECT_EQ(2, l->Retrieve(2));
            EXPECT_TRUE(l->Replace(2, 20));
            EXPECT_FALSE(l->Replace(4, 40));
            EXPECT_FALSE(l->Replace(-1, 40));
            EXPECT_FALSE(l->Retrieve(4).has_value());
            EXPECT_FALSE(l->Retrieve(-1).has_value());
            EXPECT_EQ((std::vector<std::int64_t>{0, 1, 20, 3}), l->Values());
            EXPECT_EQ(0, l->RemoveFirst());
            EXPECT_EQ(1, l->RemoveFirst());
            // Removing the first and inserting first again keeps the order.
            l->InsertFirst(9);
            EXPECT_EQ((std::vector<std::int64_t>{9, 20, 3}), l->Values());
            EXPECT_EQ(3, l->Cardinality());
            EXPECT_TRUE(l->Contains(20));
            EXPECT_EQ(1, l->Remove(20));
            l->Clear();
            EXPECT_TRUE(l->Empty());
        });
}

// An array made with an initial size holds that many copies of its fill value and behaves as a list.
TEST_F(CollectionTest, ArrayWithInitialSize)
{
    Ref<Array<std::int64_t>> array;
    Update([&](Transaction& tx) { array = tx.New<Array<std::int64_t>>(5, -1); });
    Update(
        [&](Transaction& tx)
        {
            auto* a = tx.Get(array);
            ASSERT_NE(nullptr, a);
            EXPECT_EQ(5, a->Cardinality());
            EXPECT_EQ(-1, a->Retrieve(4));
            EXPECT_TRUE(a->Replace(4, 44));
            EXPECT_EQ((std::vector<std::int64_t>{-1, -1, -1, -1, 44}), a->Values());
        });
}

// A collection object is only usable inside a transaction that stored or loaded it.
TEST_F(CollectionTest, TransientCollectionIsRefused)
{
    List<std::int64_t> transient;
    EXPECT_THROW(transient.InsertLast(1), DatabaseError);
}
} // namespace
} // namespace zp::objectstore::testing
