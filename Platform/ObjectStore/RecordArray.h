// A persistent array of records (a monitoring plan's 250 measurements): one row per element in the table
// named after the record type, each field a column. Get outside the array gives a value-initialised record;
// Set outside it changes nothing and returns false.
#pragma once

#include "ObjectStore/CollectionStore.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Transaction.h"

#include <cstddef>
#include <vector>

namespace zp::objectstore
{
template <class R> class RecordArray : public Persistent
{
public:
    using ZpPersistentBase = Persistent;
    static constexpr const char* kZpClassName = "zp_record_array";
    static constexpr bool kZpCollection = true;
    const PersistentClass& persistent_class() const override { return ClassOf<RecordArray>(); }

    explicit RecordArray(std::size_t size = 0, const R& fill = R{}) : m_initialSize(size), m_fill(fill) {}

    std::size_t Size() const
    {
        return static_cast<std::size_t>(collection::RecordsCount(session(), Layout(), oid()));
    }
    R Get(std::size_t index) const
    {
        R r{};
        if (auto row = collection::RecordsGet(session(), Layout(), oid(), static_cast<std::int64_t>(index)))
            Read(r, *row);
        return r;
    }
    bool Set(std::size_t index, const R& r)
    {
        return collection::RecordsSet(session(), Layout(), oid(), static_cast<std::int64_t>(index),
                                      Layout().Write(&r));
    }
    std::vector<R> GetAll() const
    {
        std::vector<R> result;
        for (const Row& row : collection::RecordsAll(session(), Layout(), oid()))
        {
            R r{};
            Read(r, row);
            result.push_back(r);
        }
        return result;
    }
    // New size; new elements are copies of `fill`.
    void Resize(std::size_t size, const R& fill = R{})
    {
        collection::RecordsResize(session(), Layout(), oid(), static_cast<std::int64_t>(size),
                                  Layout().Write(&fill));
    }

protected:
    void OnCreatedInDatabase() override { Resize(m_initialSize, m_fill); }
    void OnPersistentDelete(Transaction&) override { collection::RecordsClear(session(), Layout(), oid()); }

private:
    static const RecordLayout& Layout() { return LayoutOf<R>(); }
    static void Read(R& r, const Row& row)
    {
        const auto& leaves = Layout().m_leaves;
        for (std::size_t i = 0; i < leaves.size() && i < row.size(); ++i)
            leaves[i].Set(&r, row[i]);
    }

    std::size_t m_initialSize;
    R m_fill;
};
} // namespace zp::objectstore
