// A persistent dictionary keyed by a 32-bit integer (an Element UID). A key may hold several values, kept in
// insertion order; walks go in key order. Values are any stored scalar type: Ref<T>, integers, std::string.
// Operations act on the database at once and need the transaction that created or loaded the dictionary.
#pragma once

#include "ObjectStore/CollectionStore.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Transaction.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace zp::objectstore
{
template <class V> class Dictionary : public Persistent
{
    static_assert(ScalarField<V>, "dictionary values are stored scalars (Ref<T>, integers, strings)");

public:
    using ZpPersistentBase = Persistent;
    static constexpr const char* kZpClassName = "zp_dictionary";
    static constexpr bool kZpCollection = true;
    const PersistentClass& persistent_class() const override { return ClassOf<Dictionary>(); }

    // The expected size is kept for callers that pass one; SQLite's index needs no hint.
    explicit Dictionary([[maybe_unused]] std::size_t expectedSize = 0) {}

    void Insert(std::int32_t key, const V& value)
    {
        collection::DictInsert(session(), oid(), key, Store(value), kIsReference);
    }
    // The first value stored under the key.
    std::optional<V> Pick(std::int32_t key) const
    {
        auto values = collection::DictPick(session(), oid(), key, true);
        if (values.empty())
            return std::nullopt;
        return Load(values.front());
    }
    // The first value of each key, read in one statement: entry i for keys[i] (none for a key without
    // values).
    std::vector<std::optional<V>> PickEach(const std::vector<std::int32_t>& keys) const
    {
        std::vector<std::optional<V>> result;
        result.reserve(keys.size());
        for (const std::optional<Value>& v : collection::DictPickEach(session(), oid(), keys))
            result.push_back(v ? std::optional<V>(Load(*v)) : std::nullopt);
        return result;
    }
    std::vector<V> PickAll(std::int32_t key) const
    {
        std::vector<V> result;
        for (const Value& v : collection::DictPick(session(), oid(), key, false))
            result.push_back(Load(v));
        return result;
    }
    // How many values the key holds.
    std::int64_t Count(std::int32_t key) const { return collection::DictCount(session(), oid(), key); }
    std::int64_t Cardinality() const { return collection::DictCount(session(), oid(), std::nullopt); }
    // Removes every value of the key; how many went.
    std::int64_t RemoveAll(std::int32_t key) { return collection::DictRemoveKey(session(), oid(), key); }
    bool Remove(std::int32_t key, const V& value)
    {
        return collection::DictRemovePair(session(), oid(), key, Store(value));
    }
    void Clear() { collection::DictClear(session(), oid()); }
    // Every entry in key order (values of one key in insertion order). Read first, so `fn` may change the
    // dictionary; return false from `fn` to stop.
    std::vector<std::pair<std::int32_t, V>> Entries() const
    {
        std::vector<std::pair<std::int32_t, V>> result;
        for (auto& [key, v] : collection::DictEntries(session(), oid()))
            result.emplace_back(key, Load(v));
        return result;
    }
    void ForEach(const std::function<bool(std::int32_t, const V&)>& fn) const
    {
        for (const auto& [key, v] : Entries())
            if (!fn(key, v))
                break;
    }

protected:
    void OnPersistentDelete(Transaction&) override { Clear(); }

private:
    template <class X> struct IsRef : std::false_type
    {
    };
    template <class X> struct IsRef<Ref<X>> : std::true_type
    {
    };
    static constexpr bool kIsReference = IsRef<V>::value;

    static Value Store(const V& v) { return FieldTraits<V>::Write(v); }
    static V Load(const Value& x)
    {
        V v{};
        FieldTraits<V>::Read(v, x);
        return v;
    }
};
} // namespace zp::objectstore
