// How one C++ member becomes one column: the storage type and the conversion both ways. Integers, enums,
// floating point and std::string are built in; a type of the system (a persistent string, a reference) adds
// its own specialisation of FieldTraits.
#pragma once

#include "ObjectStore/Value.h"

#include <concepts>
#include <string>
#include <type_traits>

namespace zp::objectstore
{
enum class ColumnType
{
    Integer,
    Real,
    Text,
    Blob
};

// The primary template has no members: a member type without a specialisation is described as a record
// (its own Describe) or an array, never silently as bytes.
template <class T, class Enable = void> struct FieldTraits
{
};

template <class T> struct FieldTraits<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
{
    static constexpr ColumnType kType = ColumnType::Integer;
    static Value Write(const T& v) { return Value::Integer(static_cast<std::int64_t>(v)); }
    static void Read(T& v, const Value& x) { v = static_cast<T>(x.AsInteger()); }
};

template <class T> struct FieldTraits<T, std::enable_if_t<std::is_floating_point_v<T>>>
{
    static constexpr ColumnType kType = ColumnType::Real;
    static Value Write(const T& v) { return Value::Real(static_cast<double>(v)); }
    static void Read(T& v, const Value& x) { v = static_cast<T>(x.AsReal()); }
};

template <> struct FieldTraits<std::string>
{
    static constexpr ColumnType kType = ColumnType::Text;
    static Value Write(const std::string& v) { return Value::Text(v); }
    static void Read(std::string& v, const Value& x)
    {
        v = x.m_kind == Value::Kind::Null ? std::string() : x.m_text;
    }
};

template <class T>
concept ScalarField = requires(const T& c, T& m, const Value& v)
{
    {
        FieldTraits<T>::kType
        } -> std::convertible_to<ColumnType>;
    {
        FieldTraits<T>::Write(c)
        } -> std::same_as<Value>;
    FieldTraits<T>::Read(m, v);
};
} // namespace zp::objectstore
