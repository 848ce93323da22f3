// Objects and list entries made in batches inside one transaction: NewEach stores many new objects of one
// class, InsertLastEach appends many values to a list, each in a few statements of 16 rows instead of one or
// two statements per object or value; NumberEach numbers a member of many stored objects in two. The outcome
// is that of New and InsertLast one by one, in the order given (ids rise in that order, positions follow it);
// only each object's OnCreatedInDatabase runs once every object of the batch has its row.
#pragma once

#include "ObjectStore/List.h"
#include "ObjectStore/Transaction.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace zp::objectstore
{
namespace detail
{
void AdoptEach(Transaction& tx, std::vector<std::unique_ptr<Persistent>> objects, const PersistentClass& cls);
void InsertLastEach(Transaction& tx, Persistent& list, const std::vector<Value>& values);
std::vector<ObjectId> NumberEach(Transaction& tx, const PersistentClass& cls, const MemberKey& member,
                                 const std::vector<ObjectId>& oids, std::int64_t first);
} // namespace detail

// Stores the objects (each exactly a T, built by the caller with its values, none stored yet) as New would;
// they belong to `tx` as New's objects do. DatabaseError (Misuse) before anything is stored when one is of
// another class or stored already.
template <class T> std::vector<T*> NewEach(Transaction& tx, std::vector<std::unique_ptr<T>> objects)
{
    std::vector<T*> made;
    std::vector<std::unique_ptr<Persistent>> adopted;
    made.reserve(objects.size());
    adopted.reserve(objects.size());
    for (auto& object : objects)
    {
        made.push_back(object.get());
        adopted.push_back(std::move(object));
    }
    detail::AdoptEach(tx, std::move(adopted), ClassOf<T>());
    return made;
}

// Appends the values to the end of `list` (a list of `tx`), in their order.
template <class V> void InsertLastEach(Transaction& tx, List<V>& list, const std::vector<V>& values)
{
    std::vector<Value> stored;
    stored.reserve(values.size());
    for (const V& v : values)
        stored.push_back(FieldTraits<V>::Write(v));
    detail::InsertLastEach(tx, list, stored);
}

// Numbers an integer member of the objects `refs` names (objects of exactly T): first, first + 1, ... in the
// order of refs, in one statement (two more when a reference names no such object), without loading them; a
// reference that names no such object takes no number. Instances of them loaded in this transaction hold
// their numbers too. The references numbered, in their order.
template <class T, class M>
std::vector<Ref<T>> NumberEach(Transaction& tx, const std::vector<Ref<T>>& refs, M T::*member,
                               std::int64_t first)
{
    static_assert(std::is_integral_v<M>, "an integer member");
    std::vector<ObjectId> oids;
    oids.reserve(refs.size());
    for (const Ref<T>& ref : refs)
        oids.push_back(ref.oid());
    std::vector<Ref<T>> numbered;
    for (const ObjectId oid : detail::NumberEach(tx, ClassOf<T>(), MemberKey::Of(member), oids, first))
        numbered.emplace_back(oid);
    return numbered;
}
} // namespace zp::objectstore
