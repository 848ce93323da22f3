// The descriptor of a persistent class: its table, its columns, its base (for polymorphic lookups) and how to
// rebuild an instance from a row. A class declares itself with ZP_PERSISTENT inside its body and a static
// Describe naming its stored members; ZP_REGISTER_PERSISTENT in its .cpp lets a process that never names the
// class load it by the type column (a reader finding a CQNB through a reference to CNetworkElement).
//
//   class CNetworkElement : public zp::objectstore::Persistent {
//       ZP_PERSISTENT(CNetworkElement, zp::objectstore::Persistent)
//   public:
//       template <class B> static void Describe(B& b) { b.Field("m_lUID", &CNetworkElement::m_lUID); }
//   };
#pragma once

#include "ObjectStore/Persistent.h"
#include "ObjectStore/RecordLayout.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zp::objectstore
{
class PersistentClass
{
public:
    using Factory = std::unique_ptr<Persistent> (*)();

    PersistentClass(std::string name, const PersistentClass* base, Factory factory, RecordLayout layout,
                    bool hasTable = true);

    // Class name, also the name of its table and the value of the type column.
    const std::string& name() const { return m_layout.m_name; }
    const PersistentClass* base() const { return m_base; }
    bool is_abstract() const { return m_factory == nullptr; }
    // Collections keep their entries in shared tables and have no table of their own.
    bool has_table() const { return m_hasTable; }
    const RecordLayout& layout() const { return m_layout; }
    // Notes where the stored members of the class's objects lie, from the first object of the class that
    // enters a transaction (Session does this before it reads or writes an object's row); from then on the
    // columns are converted at those offsets. The members of a class of ours sit at fixed offsets from the
    // object (single, non-virtual inheritance, Persistent first).
    void PlaceMembers(Persistent* object) const;

    // True when this class is `other` or derives from it.
    bool IsA(const PersistentClass& other) const;
    std::unique_ptr<Persistent> Create() const { return m_factory(); }

    // SQL of the class's table, built once.
    const std::string& create_sql() const { return m_createSql; }
    // CREATE INDEX IF NOT EXISTS of each indexed member, run with the table and by UpgradeTable.
    const std::vector<std::string>& index_sql() const { return m_indexSql; }
    const std::string& insert_sql() const { return m_insertSql; }
    const std::string& update_sql() const { return m_updateSql; }
    const std::string& select_sql() const { return m_selectSql; }
    const std::string& delete_sql() const { return m_deleteSql; }
    // "t"."col1", "t"."col2", ... for queries that read whole rows.
    const std::string& column_list() const { return m_columnList; }

    // The registered class of that name, or nullptr.
    static const PersistentClass* Find(std::string_view name);
    // The registered classes with a table of their own that derive from base (base too when it has one),
    // by name.
    static std::vector<const PersistentClass*> ConcreteClassesOf(const PersistentClass& base);

private:
    const PersistentClass* m_base;
    Factory m_factory;
    RecordLayout m_layout;
    mutable std::once_flag m_placed;
    bool m_hasTable;
    std::string m_createSql, m_insertSql, m_updateSql, m_selectSql, m_deleteSql, m_columnList;
    std::vector<std::string> m_indexSql;
};

// "name" quoted as an SQL identifier.
std::string QuoteIdentifier(std::string_view name);
// The SQL type of a column of type t: "INTEGER", "REAL", "TEXT" or "BLOB".
const char* SqlType(ColumnType t);

template <class T> const PersistentClass& ClassOf();

namespace detail
{
template <class B> const PersistentClass* BaseClassOf()
{
    if constexpr (std::is_same_v<B, Persistent>)
        return nullptr;
    else
        return &ClassOf<B>();
}

template <class T> std::unique_ptr<Persistent> MakeForLoad()
{
    if constexpr (std::is_constructible_v<T, LoadTag>)
        return std::unique_ptr<Persistent>(new T(LoadTag{}));
    else
        return std::unique_ptr<Persistent>(new T());
}

const PersistentClass& Register(std::unique_ptr<PersistentClass> cls);

template <class T> const PersistentClass& BuildClass()
{
    const PersistentClass* base = BaseClassOf<typename T::ZpPersistentBase>();
    RecordLayout layout;
    layout.m_name = T::kZpClassName;
    layout.m_objectSize = sizeof(T);
    if constexpr (requires(Builder<T> & b) { T::Describe(b); })
    {
        Builder<T> b(
            layout, "", [](void* object) { return object; }, true);
        T::Describe(b);
    }
    PersistentClass::Factory factory = nullptr;
    if constexpr (!std::is_abstract_v<T>)
        factory = &MakeForLoad<T>;
    if constexpr (requires { T::kZpCollection; })
    {
        // Collections of every value type share one stored class name; they are loaded through their own
        // C++ type and never looked up by name.
        static const PersistentClass collection(T::kZpClassName, nullptr, factory, std::move(layout), false);
        return collection;
    }
    else
        return Register(std::make_unique<PersistentClass>(T::kZpClassName, base, factory, std::move(layout)));
}
} // namespace detail

// The descriptor of T (built and registered on first use).
template <class T> const PersistentClass& ClassOf()
{
    static const PersistentClass& cls = detail::BuildClass<T>();
    return cls;
}
} // namespace zp::objectstore

#define ZP_PERSISTENT(Class, Base)                                                                           \
public:                                                                                                      \
    using ZpPersistentBase = Base;                                                                           \
    static constexpr const char* kZpClassName = #Class;                                                      \
    const ::zp::objectstore::PersistentClass& persistent_class() const override                              \
    {                                                                                                        \
        return ::zp::objectstore::ClassOf<Class>();                                                          \
    }                                                                                                        \
                                                                                                             \
private:

#define ZP_REGISTER_PERSISTENT(Class)                                                                        \
    namespace                                                                                                \
    {                                                                                                        \
    [[maybe_unused]] const ::zp::objectstore::PersistentClass& zp_registered_##Class =                       \
        ::zp::objectstore::ClassOf<Class>();                                                                 \
    }
