// Class descriptors, their SQL and the registry by name.
#include "ObjectStore/PersistentClass.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace zp::objectstore
{
namespace
{
// Turns the layout of a persistent class into the SQL text for its table and keeps descriptors in
// one registry keyed by class name. The constructor writes each statement once, so later callers
// read text that no longer changes. Register fills the registry, Find and ConcreteClassesOf read
// it, and this mutex guards all three. PlaceMembers alone changes a finished descriptor, adding
// member offsets taken from a real object.
std::mutex g_registryMutex;
std::map<std::string, const PersistentClass*, std::less<>>& Registry()
{
    // Built on first call, so static initialisers in other .cpp files can register in whatever
    // order they run; never deleted, so descriptors outlive static destruction. Callers hold
    // g_registryMutex.
    static auto* registry = new std::map<std::string, const PersistentClass*, std::less<>>();
    return *registry;
}
} // namespace

const char* SqlType(ColumnType t)
{
    switch (t)
    {
    case ColumnType::Integer:
        return "INTEGER";
    case ColumnType::Real:
        return "REAL";
    case ColumnType::Text:
        return "TEXT";
    case ColumnType::Blob:
        return "BLOB";
    }
    return "";
}

std::string QuoteIdentifier(std::string_view name)
{
    std::string q = "\"";
    for (char c : name)
    {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + "\"";
}

void PersistentClass::PlaceMembers(Persistent* object) const
{
    // An object of a derived class is skipped, so offsets are measured only on an object of
    // exactly this class.
    if (m_layout.m_objectSize == 0 || m_layout.m_leaves.empty() || &object->persistent_class() != this)
        return;
    // Every user of the layout has an object that came through here first, so the offsets are written
    // once, before any thread reads them.
    std::call_once(m_placed,
                   [&] { const_cast<RecordLayout&>(m_layout).PlaceMembers(object, m_layout.m_objectSize); });
}

PersistentClass::PersistentClass(std::string name, const PersistentClass* base, Factory factory,
                                 RecordLayout layout, bool hasTable)
    : m_base(base), m_factory(factory), m_layout(std::move(layout)), m_hasTable(hasTable)
{
    m_layout.m_name = std::move(name);
    const std::string table = QuoteIdentifier(m_layout.m_name);
    std::string columns, placeholders, assignments, selectColumns;
    int index = 1;
    for (const auto& leaf : m_layout.m_leaves)
    {
        const std::string column = QuoteIdentifier(leaf.m_column);
        columns += ", " + column + " " + SqlType(leaf.m_type);
        // INSERT binds the oid as ?1, so leaf n gets ?n+1; UPDATE numbers the leaves from ?1 and
        // binds the oid last. With leaves a and b: VALUES (?1, ?2, ?3), but SET a = ?1, b = ?2
        // WHERE oid = ?3.
        placeholders += ", ?" + std::to_string(index + 1);
        if (!assignments.empty())
            assignments += ", ";
        assignments += column + " = ?" + std::to_string(index);
        if (!selectColumns.empty())
            selectColumns += ", ";
        selectColumns += column;
        if (!m_columnList.empty())
            m_columnList += ", ";
        m_columnList += "t." + column;
        ++index;
    }
    m_createSql = "CREATE TABLE IF NOT EXISTS " + table + " (oid INTEGER PRIMARY KEY" + columns + ")";
    // SQLite index names are unique per database, not per table, so the class name is part of
    // each.
    for (const std::string& column : m_layout.m_indexColumns)
        m_indexSql.push_back("CREATE INDEX IF NOT EXISTS " + QuoteIdentifier(m_layout.m_name + "." + column) +
                             " ON " + table + " (" + QuoteIdentifier(column) + ")");
    std::string names = "oid";
    for (const auto& leaf : m_layout.m_leaves)
        names += ", " + QuoteIdentifier(leaf.m_column);
    m_insertSql = "INSERT INTO " + table + " (" + names + ") VALUES (?1" + placeholders + ")";
    // Without leaves the SET clause would be empty and the statement invalid, so the text is left
    // empty.
    m_updateSql = m_layout.m_leaves.empty()
                      ? std::string()
                      : "UPDATE " + table + " SET " + assignments + " WHERE oid = ?" + std::to_string(index);
    m_selectSql = "SELECT oid" + std::string(selectColumns.empty() ? "" : ", ") + selectColumns + " FROM " +
                  table + " WHERE oid = ?1";
    m_deleteSql = "DELETE FROM " + table + " WHERE oid = ?1";
}

bool PersistentClass::IsA(const PersistentClass& other) const
{
    for (const PersistentClass* c = this; c; c = c->m_base)
        if (c == &other)
            return true;
    return false;
}

const PersistentClass* PersistentClass::Find(std::string_view name)
{
    std::lock_guard lock(g_registryMutex);
    auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second;
}

std::vector<const PersistentClass*> PersistentClass::ConcreteClassesOf(const PersistentClass& base)
{
    std::vector<const PersistentClass*> classes;
    std::lock_guard lock(g_registryMutex);
    // Only classes registered so far are seen. The map's order makes the result sorted by name.
    for (const auto& [name, cls] : Registry())
        if (cls->has_table() && !cls->is_abstract() && cls->IsA(base))
            classes.push_back(cls);
    return classes;
}

namespace detail
{
const PersistentClass& Register(std::unique_ptr<PersistentClass> cls)
{
    std::lock_guard lock(g_registryMutex);
    // A new name gets a null slot, which then owns the descriptor for the life of the process. For
    // a name already present, the new descriptor is destroyed and the caller gets the earlier one.
    auto& slot = Registry()[cls->name()];
    // Two classes of one name would make stored objects ambiguous; the first one stays.
    if (!slot)
        slot = cls.release();
    return *slot;
}
} // namespace detail
} // namespace zp::objectstore
