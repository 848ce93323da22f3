// A sparse persistent array of records: only the indexes that were put hold a row (in the table named after
// the record type, shared with RecordArray), so that an owner whose elements mostly keep a default stores
// only the others and reads the default for an absent index. Operations act on the database at once, inside
// the caller's transaction (undone with it).
#pragma once

#include "ObjectStore/CollectionStore.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Transaction.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zp::objectstore
{
namespace collection
{
// The record-map SQL, in the record arrays' tables (CollectionStore.cpp; declared here, so that the
// widely included CollectionStore.h stays as it is): insert or replace one index, remove one, a batch of
// both (a record of the layout's type at each index, null to remove), every stored index read into the
// record `into` names (null: skipped), and every row of one map copied into another.
void RecordsPut(Session* s, const RecordLayout& layout, ObjectId array, std::int64_t index, const Row& row);
bool RecordsErase(Session* s, const RecordLayout& layout, ObjectId array, std::int64_t index);
void RecordsPutEach(Session* s, const RecordLayout& layout, ObjectId array,
                    const std::vector<std::pair<std::int64_t, const void*>>& records);
void RecordsRead(Session* s, const RecordLayout& layout, ObjectId array,
                 const std::function<void*(std::int64_t index)>& into);
void RecordsCopy(Session* s, const RecordLayout& layout, ObjectId from, ObjectId to);
} // namespace collection

template <class R> class RecordMap : public Persistent
{
public:
    using ZpPersistentBase = Persistent;
    static constexpr const char* kZpClassName = "zp_record_map";
    static constexpr bool kZpCollection = true;
    const PersistentClass& persistent_class() const override { return ClassOf<RecordMap>(); }

    // The record at `index`; nullopt when none was put there.
    std::optional<R> Find(std::size_t index) const
    {
        auto row = collection::RecordsGet(session(), Layout(), oid(), static_cast<std::int64_t>(index));
        if (!row)
            return std::nullopt;
        R r{};
        Read(r, *row);
        return r;
    }
    // Stores `r` at `index`, replacing what was there.
    void Put(std::size_t index, const R& r)
    {
        collection::RecordsPut(session(), Layout(), oid(), static_cast<std::int64_t>(index),
                               Layout().Write(&r));
    }
    // Removes the record at `index`; false when there was none.
    bool Erase(std::size_t index)
    {
        return collection::RecordsErase(session(), Layout(), oid(), static_cast<std::int64_t>(index));
    }
    // Stores each record at its index, or removes the record at the index where the pointer is null, in
    // the order given (a later entry for an index wins): Put and Erase one after the other, through
    // statements prepared once for the batch.
    void PutEach(const std::vector<std::pair<std::size_t, const R*>>& records)
    {
        std::vector<std::pair<std::int64_t, const void*>> batch;
        batch.reserve(records.size());
        for (const auto& [index, record] : records)
            batch.emplace_back(static_cast<std::int64_t>(index), record);
        collection::RecordsPutEach(session(), Layout(), oid(), batch);
    }
    // Every stored record in ascending index order, in one statement, read straight into the record that
    // `into(index)` returns (a record cleared or set up by the caller; null skips the index).
    template <class F> void ReadEach(F&& into) const
    {
        collection::RecordsRead(session(), Layout(), oid(),
                                [&](std::int64_t index) -> void*
                                { return static_cast<R*>(into(static_cast<std::size_t>(index))); });
    }
    // Every stored record with its index, in ascending index order, in one statement.
    std::vector<std::pair<std::size_t, R>> Entries() const
    {
        std::vector<std::pair<std::size_t, R>> result;
        ReadEach(
            [&](std::size_t index) -> R*
            {
                result.emplace_back(index, R{});
                return &result.back().second;
            });
        return result;
    }
    // The number of stored records.
    std::size_t Count() const
    {
        return static_cast<std::size_t>(collection::RecordsCount(session(), Layout(), oid()));
    }
    void Clear() { collection::RecordsClear(session(), Layout(), oid()); }
    // Stores every record of `other` under the same index here (one statement), replacing what was there.
    void CopyFrom(const RecordMap& other)
    {
        collection::RecordsCopy(session(), Layout(), other.oid(), oid());
    }

protected:
    void OnPersistentDelete(Transaction&) override { Clear(); }

private:
    static const RecordLayout& Layout() { return LayoutOf<R>(); }
    static void Read(R& r, const Row& row)
    {
        const auto& leaves = Layout().m_leaves;
        for (std::size_t i = 0; i < leaves.size() && i < row.size(); ++i)
            leaves[i].m_read(&r, row[i]);
    }
};
} // namespace zp::objectstore
