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
    // Leaves of members with an index of their own (Builder::Index), for lookups that must not scan the
    // table.
    std::vector<std::size_t> m_indexed;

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
            row.push_back(leaf.m_write(object));
        return row;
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

    // An index on a scalar member described before, so that queries by it look up instead of scanning.
    template <class M, class Owner>
    requires(std::is_base_of_v<Owner, T>&& ScalarField<M>) Builder& Index(M Owner::*member)
    {
        for (const auto& [key, leaf] : m_layout.m_members)
            if (key == MemberKey::Of(member))
                m_layout.m_indexed.push_back(leaf);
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
