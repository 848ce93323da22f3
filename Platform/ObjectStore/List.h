// Persistent ordered lists and arrays: insert first or last, remove first, get or replace at an index,
// cardinality, clear, walk in order. An Array is a list made with an initial size. Values are stored
// scalars (Ref<T>, integers, std::string). Operations act on the database at once.
#pragma once

#include "ObjectStore/CollectionStore.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Transaction.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace zp::objectstore
{
template <class V> class List : public Persistent
{
    static_assert(ScalarField<V>, "list values are stored scalars (Ref<T>, integers, strings)");

public:
    using ZpPersistentBase = Persistent;
    static constexpr const char* kZpClassName = "zp_list";
    static constexpr bool kZpCollection = true;
    const PersistentClass& persistent_class() const override { return ClassOf<List>(); }

    explicit List([[maybe_unused]] std::size_t expectedSize = 0) {}

    void InsertFirst(const V& v) { collection::ListInsert(session(), oid(), Store(v), true); }
    void InsertLast(const V& v) { collection::ListInsert(session(), oid(), Store(v), false); }
    // Takes the first value out; nullopt when the list is empty.
    std::optional<V> RemoveFirst() { return LoadOpt(collection::ListRemoveFirst(session(), oid())); }
    // Takes the first `count` values out (fewer when the list is shorter), in two statements.
    std::vector<V> TakeFirst(std::int64_t count)
    {
        std::vector<V> result;
        for (const Value& x : collection::ListTakeFirst(session(), oid(), count))
            result.push_back(Load(x));
        return result;
    }
    // The value at a 0-based index; nullopt outside the list.
    std::optional<V> Retrieve(std::int64_t index) const
    {
        return LoadOpt(collection::ListAt(session(), oid(), index));
    }
    // Replaces the value at an index; false (nothing changed) outside the list.
    bool Replace(std::int64_t index, const V& v)
    {
        return collection::ListReplace(session(), oid(), index, Store(v));
    }
    std::int64_t Cardinality() const { return collection::ListCount(session(), oid()); }
    // Looks at the first entry only: counting walks the whole list.
    bool Empty() const { return !collection::ListAt(session(), oid(), 0); }
    void Clear() { collection::ListClear(session(), oid()); }
    // Removes every occurrence of the value; how many went.
    std::int64_t Remove(const V& v) { return collection::ListRemoveValue(session(), oid(), Store(v)); }
    bool Contains(const V& v) const { return collection::ListContains(session(), oid(), Store(v)); }
    std::vector<V> Values() const
    {
        std::vector<V> result;
        for (const Value& x : collection::ListValues(session(), oid()))
            result.push_back(Load(x));
        return result;
    }

protected:
    void OnPersistentDelete(Transaction&) override { Clear(); }

    static Value Store(const V& v) { return FieldTraits<V>::Write(v); }
    static V Load(const Value& x)
    {
        V v{};
        FieldTraits<V>::Read(v, x);
        return v;
    }
    static std::optional<V> LoadOpt(const std::optional<Value>& x)
    {
        if (!x)
            return std::nullopt;
        return Load(*x);
    }
};

template <class V> class Array : public List<V>
{
public:
    using ZpPersistentBase = Persistent;
    static constexpr const char* kZpClassName = "zp_array";
    static constexpr bool kZpCollection = true;
    const PersistentClass& persistent_class() const override { return ClassOf<Array>(); }

    // An array of `size` copies of `fill`.
    explicit Array(std::size_t size = 0, V fill = V{}) : m_initialSize(size), m_fill(std::move(fill)) {}

protected:
    void OnCreatedInDatabase() override
    {
        for (std::size_t i = 0; i < m_initialSize; ++i)
            this->InsertLast(m_fill);
    }

private:
    std::size_t m_initialSize;
    V m_fill;
};
} // namespace zp::objectstore
