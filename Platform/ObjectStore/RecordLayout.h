// The flat column layout of a described C++ type: one leaf per stored scalar, embedded records and small
// fixed arrays spread into columns named "m_status.m_lConnected" and "m_alarmIds[3]"; large scalar arrays go
// into one BLOB column of raw values. A persistent class, a record of a record array and a query all read it.
#pragma once

#include "ObjectStore/FieldTraits.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace zp::objectstore
{
struct FieldLeaf
{
    std::string m_column;
    ColumnType m_type = ColumnType::Integer;
    std::function<Value(const void* object)> m_write;
    std::function<void(void* object, const Value&)> m_read;
    // From the object to the member (through the embedded records and array elements on the way).
    std::function<void*(void*)> m_project;
    // The conversions of the member itself, given its address.
    Value (*m_get)(const void* member) = nullptr;
    void (*m_set)(void* member, const Value&) = nullptr;
    // The member's place in its object once it is known to be fixed (a record of a standard layout): the
    // column is then converted right there, without walking the projections of every nesting level.
    std::ptrdiff_t m_offset = -1;
    std::size_t m_size = 0;
    // An integer, enum or floating-point member: its bytes are its value.
    bool m_plain = false;

    Value Get(const void* object) const
    {
        return m_offset >= 0 ? m_get(static_cast<const char*>(object) + m_offset) : m_write(object);
    }
    void Set(void* object, const Value& v) const
    {
        if (m_offset >= 0)
            m_set(static_cast<char*>(object) + m_offset, v);
        else
            m_read(object, v);
    }
};

// Identifies a data member for queries: the class that declares it, its type and the member pointer's bytes.
struct MemberKey
{
    std::type_index m_owner = typeid(void);
    std::type_index m_member = typeid(void);
    std::array<unsigned char, 16> m_bytes{};

    template <class Owner, class M> static MemberKey Of(M Owner::*member)
    {
        static_assert(sizeof(member) <= 16, "member pointer wider than expected");
        MemberKey key;
        key.m_owner = typeid(Owner);
        key.m_member = typeid(M);
        std::memcpy(key.m_bytes.data(), &member, sizeof(member));
        return key;
    }
    friend bool operator==(const MemberKey&, const MemberKey&) = default;
};

struct RecordLayout
{
    std::string m_name;
    std::vector<FieldLeaf> m_leaves;
    // Scalar members named directly by the described type (not inside embedded records), for queries.
    std::vector<std::pair<MemberKey, std::size_t>> m_members;
    // Columns with an index of their own (Builder::Index), in the order they were declared.
    std::vector<std::string> m_indexColumns;
    // The size of an object of a persistent class (PersistentClass::PlaceMembers); 0 for a record.
    std::size_t m_objectSize = 0;

    // The column of a member, or nullptr when the member is not a stored scalar of this layout.
    const std::string* ColumnOf(const MemberKey& key) const
    {
        for (const auto& [k, index] : m_members)
            if (k == key)
                return &m_leaves[index].m_column;
        return nullptr;
    }
    Row Write(const void* object) const
    {
        Row row;
        row.reserve(m_leaves.size());
        for (const auto& leaf : m_leaves)
            row.push_back(leaf.Get(object));
        return row;
    }
    // Whether the object writes `row` (a flush finds most objects unchanged without building their rows).
    bool Writes(const void* object, const Row& row) const
    {
        if (row.size() != m_leaves.size())
            return false;
        for (std::size_t i = 0; i < m_leaves.size(); ++i)
            if (!(m_leaves[i].Get(object) == row[i]))
                return false;
        return true;
    }
    // Notes each member's offset in `sample`, an object `size` bytes long whose members all sit at fixed
    // offsets (a type of a standard layout); a member outside the object keeps the projections.
    void PlaceMembers(void* sample, std::size_t size)
    {
        auto* base = static_cast<char*>(sample);
        for (auto& leaf : m_leaves)
        {
            if (!leaf.m_project || !leaf.m_get || !leaf.m_set)
                continue;
            const auto* member = static_cast<char*>(leaf.m_project(sample));
            if (member < base || member + leaf.m_size > base + size)
                continue;
            leaf.m_offset = member - base;
        }
    }
};

template <class T> class Builder;

// A record type that cannot carry a static Describe (a type-library record) specialises RecordTraits with
// kName and Describe(Builder<R>&).
template <class R> struct RecordTraits
{
};

namespace detail
{
template <class T> struct ArrayInfo
{
    static constexpr bool kIsArray = false;
};
template <class E, std::size_t N> struct ArrayInfo<E[N]>
{
    static constexpr bool kIsArray = true;
    using Element = E;
    static constexpr std::size_t kSize = N;
};
template <class E, std::size_t N> struct ArrayInfo<std::array<E, N>>
{
    static constexpr bool kIsArray = true;
    using Element = E;
    static constexpr std::size_t kSize = N;
};

template <class M> void DescribeRecord(Builder<M>& b)
{
    if constexpr (requires { M::Describe(b); })
        M::Describe(b);
    else
        RecordTraits<M>::Describe(b);
}

// Arrays up to this length are spread into one column per element; longer ones are stored as a BLOB.
inline constexpr std::size_t kMaxSpreadArray = 64;
} // namespace detail

template <class T> class Builder
{
public:
    using Project = std::function<void*(void*)>;

    Builder(RecordLayout& layout, std::string prefix, Project project, bool topLevel)
        : m_layout(layout), m_prefix(std::move(prefix)), m_project(std::move(project)), m_topLevel(topLevel)
    {
    }

    // Describes one stored member; members of a base class are described with the base's member pointers.
    template <class M, class Owner>
    requires std::is_base_of_v<Owner, T> Builder& Field(const char* name, M Owner::*member)
    {
        Project outer = m_project;
        Project inner = [outer, member](void* object) -> void*
        { return &(static_cast<T*>(outer(object))->*member); };
        const std::size_t first = m_layout.m_leaves.size();
        Add<M>(m_prefix + name, std::move(inner));
        if constexpr (ScalarField<M>)
            if (m_topLevel)
                m_layout.m_members.emplace_back(MemberKey::Of(member), first);
        return *this;
    }

    // Gives a described scalar member an index of its own, so that ranges and orderings over it (a date
    // range, a newest-first walk) need not scan and sort the table. Declare it after the member's Field.
    template <class M, class Owner>
    requires std::is_base_of_v<Owner, T> Builder& Index(M Owner::*member)
    {
        static_assert(ScalarField<M>, "only a stored scalar member has an index");
        if (const std::string* column = m_layout.ColumnOf(MemberKey::Of(member)))
            m_layout.m_indexColumns.push_back(*column);
        return *this;
    }

private:
    template <class M> void Add(std::string column, Project project)
    {
        if constexpr (ScalarField<M>)
        {
            FieldLeaf leaf;
            leaf.m_column = std::move(column);
            leaf.m_type = FieldTraits<M>::kType;
            leaf.m_write = [project](const void* object)
            { return FieldTraits<M>::Write(*static_cast<const M*>(project(const_cast<void*>(object)))); };
            leaf.m_read = [project](void* object, const Value& v)
            { FieldTraits<M>::Read(*static_cast<M*>(project(object)), v); };
            leaf.m_get = [](const void* member)
            { return FieldTraits<M>::Write(*static_cast<const M*>(member)); };
            leaf.m_set = [](void* member, const Value& v)
            { FieldTraits<M>::Read(*static_cast<M*>(member), v); };
            leaf.m_size = sizeof(M);
            leaf.m_plain =
                ((std::is_integral_v<M> || std::is_enum_v<M>)&&leaf.m_type == ColumnType::Integer) ||
                (std::is_floating_point_v<M> && leaf.m_type == ColumnType::Real);
            leaf.m_project = std::move(project);
            m_layout.m_leaves.push_back(std::move(leaf));
        }
        else if constexpr (detail::ArrayInfo<M>::kIsArray)
        {
            using E = typename detail::ArrayInfo<M>::Element;
            constexpr std::size_t n = detail::ArrayInfo<M>::kSize;
            if constexpr (n <= detail::kMaxSpreadArray)
            {
                for (std::size_t i = 0; i < n; ++i)
                    Add<E>(column + "[" + std::to_string(i) + "]",
                           [project, i](void* object) -> void*
                           { return &(*static_cast<M*>(project(object)))[i]; });
            }
            else
            {
                static_assert(std::is_trivially_copyable_v<M>, "a long array is stored as raw bytes");
                FieldLeaf leaf;
                leaf.m_column = std::move(column);
                leaf.m_type = ColumnType::Blob;
                leaf.m_write = [project](const void* object)
                {
                    const void* p = project(const_cast<void*>(object));
                    return Value::Blob(std::string(static_cast<const char*>(p), sizeof(M)));
                };
                leaf.m_read = [project](void* object, const Value& v)
                {
                    void* p = project(object);
                    // A shorter or missing blob (an older layout) leaves the rest zero.
                    std::memset(p, 0, sizeof(M));
                    std::memcpy(p, v.m_text.data(), std::min(sizeof(M), v.m_text.size()));
                };
                leaf.m_get = [](const void* member)
                { return Value::Blob(std::string(static_cast<const char*>(member), sizeof(M))); };
                leaf.m_set = [](void* member, const Value& v)
                {
                    std::memset(member, 0, sizeof(M));
                    std::memcpy(member, v.m_text.data(), std::min(sizeof(M), v.m_text.size()));
                };
                leaf.m_size = sizeof(M);
                leaf.m_project = std::move(project);
                m_layout.m_leaves.push_back(std::move(leaf));
            }
        }
        else
        {
            Builder<M> sub(m_layout, column + ".", std::move(project), false);
            detail::DescribeRecord<M>(sub);
        }
    }

    RecordLayout& m_layout;
    std::string m_prefix;
    Project m_project;
    bool m_topLevel;
};

namespace detail
{
template <class R> RecordLayout BuildLayout(std::string name)
{
    RecordLayout layout;
    layout.m_name = std::move(name);
    Builder<R> b(
        layout, "", [](void* object) { return object; }, true);
    DescribeRecord<R>(b);
    if constexpr (std::is_standard_layout_v<R> && std::is_default_constructible_v<R>)
    {
        R sample{};
        layout.PlaceMembers(&sample, sizeof(R));
    }
    return layout;
}

template <class R> const char* RecordName()
{
    if constexpr (requires { R::kZpRecordName; })
        return R::kZpRecordName;
    else
        return RecordTraits<R>::kName;
}
} // namespace detail

// The layout of a record type (one per type and process).
template <class R> const RecordLayout& LayoutOf()
{
    static const RecordLayout layout = detail::BuildLayout<R>(detail::RecordName<R>());
    return layout;
}
} // namespace zp::objectstore
