// Objects and list entries made in batches inside one transaction: NewEach stores many new objects of one
// class, InsertLastEach appends many values to a list, each in a few statements of 16 rows instead of one or
// two statements per object or value. The outcome is that of New and InsertLast one by one, in the order
// given (ids rise in that order, positions follow it); only each object's OnCreatedInDatabase runs once every
// object of the batch has its row.
#pragma once

#include "ObjectStore/List.h"
#include "ObjectStore/Transaction.h"

#include <memory>
#include <vector>

namespace zp::objectstore
{
namespace detail
{
void AdoptEach(Transaction& tx, std::vector<std::unique_ptr<Persistent>> objects, const PersistentClass& cls);
void InsertLastEach(Transaction& tx, Persistent& list, const std::vector<Value>& values);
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
} // namespace zp::objectstore
