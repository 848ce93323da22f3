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
#include <map>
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
// The record as reading its row back gives it, into `image` (its described members only); false when the
// database would not give back what is written (NaN, a value converted to another column type).
bool RecordsImage(const RecordLayout& layout, const void* record, void* image);
// The described members of `from` into `to`, as reading the row of `from` would set them.
void RecordsCopyLeaves(const RecordLayout& layout, const void* from, void* to);
// Whether the session's budget for record images has room for `bytes` more (Session.h).
bool RecordsReserveImage(Session* s, std::size_t bytes);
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
        if (m_image)
        {
            const auto it = m_image->find(index);
            if (it == m_image->end())
                return std::nullopt;
            return it->second;
        }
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
        Changing(
            [&]
            {
                collection::RecordsPut(session(), Layout(), oid(), static_cast<std::int64_t>(index),
                                       Layout().Write(&r));
                Keep(index, r);
            });
    }
    // Removes the record at `index`; false when there was none.
    bool Erase(std::size_t index)
    {
        bool erased = false;
        Changing(
            [&]
            {
                erased =
                    collection::RecordsErase(session(), Layout(), oid(), static_cast<std::int64_t>(index));
                if (m_image)
                    m_image->erase(index);
            });
        return erased;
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
        Changing(
            [&]
            {
                collection::RecordsPutEach(session(), Layout(), oid(), batch);
                for (const auto& [index, record] : records)
                {
                    if (!m_image)
                        break;
                    if (record)
                        Keep(index, *record);
                    else
                        m_image->erase(index);
                }
            });
    }
    // Every stored record in ascending index order (one statement, none while the map keeps its rows in
    // memory), read straight into the record that `into(index)` returns (a record cleared or set up by the
    // caller; null skips the index).
    template <class F> void ReadEach(F&& into) const
    {
        if (m_image)
        {
            for (const auto& [index, record] : *m_image)
                if (R* target = into(index))
                    collection::RecordsCopyLeaves(Layout(), &record, target);
            return;
        }
        collection::RecordsRead(session(), Layout(), oid(),
                                [&](std::int64_t index) -> void*
                                { return static_cast<R*>(into(static_cast<std::size_t>(index))); });
    }
    // Every stored record with its index, in ascending index order (as ReadEach).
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
        if (m_image)
            return m_image->size();
        return static_cast<std::size_t>(collection::RecordsCount(session(), Layout(), oid()));
    }
    void Clear()
    {
        Changing(
            [&]
            {
                collection::RecordsClear(session(), Layout(), oid());
                if (m_image)
                    m_image->clear();
            });
    }
    // Stores every record of `other` under the same index here, replacing what was there: from the rows
    // `other` keeps in memory when it has them (a map made in this transaction), else in one statement.
    void CopyFrom(const RecordMap& other)
    {
        if (&other == this)
            return;
        Changing(
            [&]
            {
                if (!other.m_image)
                {
                    collection::RecordsCopy(session(), Layout(), other.oid(), oid());
                    m_image.reset();
                    return;
                }
                std::vector<std::pair<std::int64_t, const void*>> batch;
                batch.reserve(other.m_image->size());
                for (const auto& [index, record] : *other.m_image)
                    batch.emplace_back(static_cast<std::int64_t>(index), &record);
                collection::RecordsPutEach(session(), Layout(), oid(), batch);
                for (const auto& [index, record] : *other.m_image)
                    if (!m_image || !Reserve(index))
                        break;
                    else
                        (*m_image)[index] = record;
            });
    }

protected:
    void OnPersistentDelete(Transaction&) override { Clear(); }
    // A new map holds nothing yet: it keeps its rows in memory from here on.
    void OnCreatedInDatabase() override { m_image.emplace(); }
    void OnRolledBack() override { m_image.reset(); }

private:
    // Every stored row of the map by index, while this instance knows them all: from the map's creation in
    // this transaction on, with each change it makes (Find, ReadEach, Entries, Count and a copy from this
    // map then read no rows). Dropped, and read from the database again, when a nested transaction is rolled
    // back, a change fails, a record would not read back as it was written, or the session's budget for such
    // copies is spent.
    std::optional<std::map<std::size_t, R>> m_image;

    // Runs a change of the stored rows; a failed one leaves the rows in doubt, so the copy goes.
    template <class F> void Changing(F&& change)
    {
        try
        {
            change();
        }
        catch (...)
        {
            m_image.reset();
            throw;
        }
    }
    // Room for the row at `index` (nothing when it is kept already); without it the copy goes.
    bool Reserve(std::size_t index)
    {
        if (m_image->count(index) != 0 ||
            collection::RecordsReserveImage(session(), sizeof(R) + kImageEntryOverhead))
            return true;
        m_image.reset();
        return false;
    }
    void Keep(std::size_t index, const R& r)
    {
        if (!m_image || !Reserve(index))
            return;
        R image{};
        if (collection::RecordsImage(Layout(), &r, &image))
            (*m_image)[index] = image;
        else
            m_image.reset();
    }
    // What a tree node costs beside its record.
    static constexpr std::size_t kImageEntryOverhead = 48;

    static const RecordLayout& Layout() { return LayoutOf<R>(); }
    static void Read(R& r, const Row& row)
    {
        const auto& leaves = Layout().m_leaves;
        for (std::size_t i = 0; i < leaves.size() && i < row.size(); ++i)
            leaves[i].Set(&r, row[i]);
    }
};
} // namespace zp::objectstore
