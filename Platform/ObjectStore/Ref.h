// A reference to a persistent object that stays valid across transactions: the object's id, resolved inside
// each transaction. Resolving a reference to an object that was deleted gives null (a dangling reference is
// detected, never followed): ids are never reused within a database.
#pragma once

#include "ObjectStore/FieldTraits.h"
#include "ObjectStore/Persistent.h"

#include <type_traits>

namespace zp::objectstore
{
template <class T> class Ref
{
public:
    Ref() = default;
    explicit Ref(ObjectId oid) : m_oid(oid) {}
    Ref(const T* object) : m_oid(object ? object->oid() : 0) {}
    template <class U>
    requires std::is_base_of_v<T, U> Ref(const Ref<U>& other) : m_oid(other.oid()) {}

    ObjectId oid() const { return m_oid; }
    bool is_null() const { return m_oid == 0; }
    explicit operator bool() const { return m_oid != 0; }

    friend bool operator==(const Ref&, const Ref&) = default;

private:
    ObjectId m_oid = 0;
};

// A reference of a base class turned into one of a derived class; Transaction::Get checks the stored class.
template <class T, class U> Ref<T> RefCast(const Ref<U>& r)
{
    return Ref<T>(r.oid());
}

template <class T> struct FieldTraits<Ref<T>>
{
    static constexpr ColumnType kType = ColumnType::Integer;
    static Value Write(const Ref<T>& r) { return r.is_null() ? Value() : Value::Integer(r.oid()); }
    static void Read(Ref<T>& r, const Value& v)
    {
        r = Ref<T>(v.m_kind == Value::Kind::Null ? 0 : v.AsInteger());
    }
};
} // namespace zp::objectstore
