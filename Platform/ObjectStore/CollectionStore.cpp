// SQL of dictionaries, lists, record arrays and record maps.
#include "ObjectStore/CollectionStore.h"

#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/RecordMap.h"
#include "ObjectStore/Session.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace zp::objectstore::collection
{
Session& Require(Session* s)
{
    if (!s)
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, "", "", "collection used before it was stored");
    return *s;
}

namespace
{
Connection& Conn(Session* s)
{
    return Require(s).connection();
}
Connection& WriteConn(Session* s, const char* what)
{
    Require(s).RequireUpdate(what);
    return s->connection();
}
} // namespace

void DictInsert(Session* s, ObjectId dict, std::int32_t key, const Value& value, bool isReference)
{
    auto st =
        WriteConn(s, "inserting into a dictionary")
            .Prepare(isReference
                         ? "INSERT INTO zp_dictionary_entry (dict, key, seq, value, class) VALUES (?1, ?2, "
                           "(SELECT coalesce(max(seq), 0) + 1 FROM zp_dictionary_entry WHERE dict = ?1 AND "
                           "key = ?2), "
                           "?3, (SELECT class FROM zp_object WHERE oid = ?3))"
                         : "INSERT INTO zp_dictionary_entry (dict, key, seq, value) VALUES (?1, ?2, "
                           "(SELECT coalesce(max(seq), 0) + 1 FROM zp_dictionary_entry WHERE dict = ?1 AND "
                           "key = ?2), ?3)");
    st.Bind(1, dict).Bind(2, static_cast<std::int64_t>(key)).Bind(3, value);
    st.Step();
}

std::vector<Value> DictPick(Session* s, ObjectId dict, std::int32_t key, bool firstOnly)
{
    auto st = Conn(s).Prepare(
        firstOnly ? "SELECT value FROM zp_dictionary_entry WHERE dict = ?1 AND key = ?2 ORDER BY seq LIMIT 1"
                  : "SELECT value FROM zp_dictionary_entry WHERE dict = ?1 AND key = ?2 ORDER BY seq");
    st.Bind(1, dict).Bind(2, static_cast<std::int64_t>(key));
    std::vector<Value> values;
    while (st.Step())
        values.push_back(st.Column(0));
    return values;
}

std::vector<std::optional<Value>> DictPickEach(Session* s, ObjectId dict,
                                               const std::vector<std::int32_t>& keys)
{
    std::vector<std::optional<Value>> values(keys.size());
    if (keys.empty())
        return values;
    // The keys travel as one JSON array, so that the statement's text (and its cached preparation) is the
    // same for any number of them.
    std::string json = "[";
    for (std::size_t i = 0; i < keys.size(); ++i)
        json += (i ? "," : "") + std::to_string(keys[i]);
    json += "]";
    auto st = Conn(s).Prepare("SELECT key, value FROM zp_dictionary_entry WHERE dict = ?1 AND key IN "
                              "(SELECT value FROM json_each(?2)) ORDER BY key, seq");
    st.Bind(1, dict).Bind(2, json);
    std::unordered_map<std::int32_t, Value> first;
    while (st.Step())
        first.try_emplace(static_cast<std::int32_t>(st.ColumnInteger(0)), st.Column(1));
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (auto it = first.find(keys[i]); it != first.end())
            values[i] = it->second;
    return values;
}

std::int64_t DictCount(Session* s, ObjectId dict, const std::optional<std::int32_t>& key)
{
    auto st = Conn(s).Prepare(key ? "SELECT count(*) FROM zp_dictionary_entry WHERE dict = ?1 AND key = ?2"
                                  : "SELECT count(*) FROM zp_dictionary_entry WHERE dict = ?1");
    st.Bind(1, dict);
    if (key)
        st.Bind(2, static_cast<std::int64_t>(*key));
    st.Step();
    return st.ColumnInteger(0);
}

std::int64_t DictRemoveKey(Session* s, ObjectId dict, std::int32_t key)
{
    Connection& c = WriteConn(s, "removing from a dictionary");
    auto st = c.Prepare("DELETE FROM zp_dictionary_entry WHERE dict = ?1 AND key = ?2");
    st.Bind(1, dict).Bind(2, static_cast<std::int64_t>(key));
    st.Step();
    return c.Changes();
}

bool DictRemovePair(Session* s, ObjectId dict, std::int32_t key, const Value& value)
{
    Connection& c = WriteConn(s, "removing from a dictionary");
    auto st =
        c.Prepare("DELETE FROM zp_dictionary_entry WHERE dict = ?1 AND key = ?2 AND seq = (SELECT seq FROM "
                  "zp_dictionary_entry WHERE dict = ?1 AND key = ?2 AND value = ?3 ORDER BY seq LIMIT 1)");
    st.Bind(1, dict).Bind(2, static_cast<std::int64_t>(key)).Bind(3, value);
    st.Step();
    return c.Changes() == 1;
}

std::vector<std::pair<std::int32_t, Value>> DictEntries(Session* s, ObjectId dict)
{
    auto st = Conn(s).Prepare("SELECT key, value FROM zp_dictionary_entry WHERE dict = ?1 ORDER BY key, seq");
    st.Bind(1, dict);
    std::vector<std::pair<std::int32_t, Value>> entries;
    while (st.Step())
        entries.emplace_back(static_cast<std::int32_t>(st.ColumnInteger(0)), st.Column(1));
    return entries;
}

void DictClear(Session* s, ObjectId dict)
{
    auto st =
        WriteConn(s, "clearing a dictionary").Prepare("DELETE FROM zp_dictionary_entry WHERE dict = ?1");
    st.Bind(1, dict);
    st.Step();
}

void ListInsert(Session* s, ObjectId list, const Value& value, bool first)
{
    auto st =
        WriteConn(s, "inserting into a list")
            .Prepare(first ? "INSERT INTO zp_list_entry (list, pos, value) VALUES (?1, "
                             "(SELECT coalesce(min(pos) - 1, 0) FROM zp_list_entry WHERE list = ?1), ?2)"
                           : "INSERT INTO zp_list_entry (list, pos, value) VALUES (?1, "
                             "(SELECT coalesce(max(pos) + 1, 0) FROM zp_list_entry WHERE list = ?1), ?2)");
    st.Bind(1, list).Bind(2, value);
    st.Step();
}

std::optional<Value> ListRemoveFirst(Session* s, ObjectId list)
{
    Connection& c = WriteConn(s, "removing from a list");
    std::int64_t pos = 0;
    Value value;
    {
        auto st = c.Prepare("SELECT pos, value FROM zp_list_entry WHERE list = ?1 ORDER BY pos LIMIT 1");
        st.Bind(1, list);
        if (!st.Step())
            return std::nullopt;
        pos = st.ColumnInteger(0);
        value = st.Column(1);
    }
    auto st = c.Prepare("DELETE FROM zp_list_entry WHERE list = ?1 AND pos = ?2");
    st.Bind(1, list).Bind(2, pos);
    st.Step();
    return value;
}

std::vector<Value> ListTakeFirst(Session* s, ObjectId list, std::int64_t count)
{
    Connection& c = WriteConn(s, "removing from a list");
    std::vector<Value> values;
    if (count <= 0)
        return values;
    std::int64_t firstPos = 0, lastPos = 0;
    {
        auto st = c.Prepare("SELECT pos, value FROM zp_list_entry WHERE list = ?1 ORDER BY pos LIMIT ?2");
        st.Bind(1, list).Bind(2, count);
        while (st.Step())
        {
            if (values.empty())
                firstPos = st.ColumnInteger(0);
            lastPos = st.ColumnInteger(0);
            values.push_back(st.Column(1));
        }
    }
    if (values.empty())
        return values;
    auto st = c.Prepare("DELETE FROM zp_list_entry WHERE list = ?1 AND pos BETWEEN ?2 AND ?3");
    st.Bind(1, list).Bind(2, firstPos).Bind(3, lastPos);
    st.Step();
    return values;
}

std::optional<Value> ListAt(Session* s, ObjectId list, std::int64_t index)
{
    if (index < 0)
        return std::nullopt;
    auto st =
        Conn(s).Prepare("SELECT value FROM zp_list_entry WHERE list = ?1 ORDER BY pos LIMIT 1 OFFSET ?2");
    st.Bind(1, list).Bind(2, index);
    if (!st.Step())
        return std::nullopt;
    return st.Column(0);
}

bool ListReplace(Session* s, ObjectId list, std::int64_t index, const Value& value)
{
    if (index < 0)
        return false;
    Connection& c = WriteConn(s, "replacing in a list");
    auto st = c.Prepare("UPDATE zp_list_entry SET value = ?3 WHERE list = ?1 AND pos = "
                        "(SELECT pos FROM zp_list_entry WHERE list = ?1 ORDER BY pos LIMIT 1 OFFSET ?2)");
    st.Bind(1, list).Bind(2, index).Bind(3, value);
    st.Step();
    return c.Changes() == 1;
}

std::int64_t ListCount(Session* s, ObjectId list)
{
    auto st = Conn(s).Prepare("SELECT count(*) FROM zp_list_entry WHERE list = ?1");
    st.Bind(1, list);
    st.Step();
    return st.ColumnInteger(0);
}

void ListClear(Session* s, ObjectId list)
{
    auto st = WriteConn(s, "clearing a list").Prepare("DELETE FROM zp_list_entry WHERE list = ?1");
    st.Bind(1, list);
    st.Step();
}

std::vector<Value> ListValues(Session* s, ObjectId list)
{
    auto st = Conn(s).Prepare("SELECT value FROM zp_list_entry WHERE list = ?1 ORDER BY pos");
    st.Bind(1, list);
    std::vector<Value> values;
    while (st.Step())
        values.push_back(st.Column(0));
    return values;
}

std::int64_t ListRemoveValue(Session* s, ObjectId list, const Value& value)
{
    Connection& c = WriteConn(s, "removing from a list");
    auto st = c.Prepare("DELETE FROM zp_list_entry WHERE list = ?1 AND value = ?2");
    st.Bind(1, list).Bind(2, value);
    st.Step();
    return c.Changes();
}

bool ListContains(Session* s, ObjectId list, const Value& value)
{
    auto st = Conn(s).Prepare("SELECT 1 FROM zp_list_entry WHERE list = ?1 AND value = ?2 LIMIT 1");
    st.Bind(1, list).Bind(2, value);
    return st.Step();
}

namespace
{
// The statements of one record table, their identifiers quoted once per layout instead of per statement.
struct RecordSql
{
    std::string count, get, set, all, clear, trim, append, put, erase, entries, copy;
    // `putRows` stores that many records in one statement (0: the layout is too wide for it).
    std::string putRows;
    std::size_t rows = 0;
};

// A run of puts goes this many rows to a statement: a statement's own cost (its start, the table's cursor,
// its end) is shared by the rows, a fifth of a single-row put's time.
constexpr std::size_t kPutRows = 16;

std::unique_ptr<RecordSql> BuildRecordSql(const RecordLayout& layout)
{
    const std::string table = QuoteIdentifier(layout.m_name);
    std::string columns, placeholders, assignments;
    for (std::size_t i = 0; i < layout.m_leaves.size(); ++i)
    {
        const std::string column = QuoteIdentifier(layout.m_leaves[i].m_column);
        const std::string parameter = "?" + std::to_string(i + 3);
        columns += ", " + column;
        placeholders += ", " + parameter;
        assignments += (i ? ", " : "") + column + " = " + parameter;
    }
    // The record's columns without the leading ", " (a layout always has some).
    const std::string selected = columns.size() > 2 ? columns.substr(2) : columns;
    const std::string insert =
        " INTO " + table + " (array, idx" + columns + ") VALUES (?1, ?2" + placeholders + ")";
    auto sql = std::make_unique<RecordSql>();
    sql->count = "SELECT count(*) FROM " + table + " WHERE array = ?1";
    sql->get = "SELECT " + selected + " FROM " + table + " WHERE array = ?1 AND idx = ?2";
    sql->set = "UPDATE " + table + " SET " + assignments + " WHERE array = ?1 AND idx = ?2";
    sql->all = "SELECT " + selected + " FROM " + table + " WHERE array = ?1 ORDER BY idx";
    sql->clear = "DELETE FROM " + table + " WHERE array = ?1";
    sql->trim = "DELETE FROM " + table + " WHERE array = ?1 AND idx >= ?2";
    sql->append = "INSERT" + insert;
    sql->put = "INSERT OR REPLACE" + insert;
    sql->erase = "DELETE FROM " + table + " WHERE array = ?1 AND idx = ?2";
    sql->entries = "SELECT idx" + columns + " FROM " + table + " WHERE array = ?1 ORDER BY idx";
    sql->copy = "INSERT OR REPLACE INTO " + table + " (array, idx" + columns + ") SELECT ?2, idx" + columns +
                " FROM " + table + " WHERE array = ?1";
    // SQLite binds at most 32766 parameters to a statement.
    const std::size_t perRow = layout.m_leaves.size() + 2;
    if (perRow * kPutRows <= 32766)
    {
        sql->rows = kPutRows;
        sql->putRows = "INSERT OR REPLACE INTO " + table + " (array, idx" + columns + ") VALUES ";
        for (std::size_t r = 0; r < kPutRows; ++r)
        {
            sql->putRows += r ? ", (" : "(";
            for (std::size_t k = 0; k < perRow; ++k)
                sql->putRows += (k ? ", ?" : "?") + std::to_string(r * perRow + k + 1);
            sql->putRows += ")";
        }
    }
    return sql;
}

// The statements of a layout's table. Record layouts live as long as the process (LayoutOf), so each
// thread keeps the texts it built by the layout's address, without a lock; an entry names its layout's
// table and column count, so that another layout at a reused address never gets a stale text.
const RecordSql& SqlOf(const RecordLayout& layout)
{
    struct Entry
    {
        std::string m_table;
        std::size_t m_columns = 0;
        std::unique_ptr<RecordSql> m_sql;
    };
    thread_local std::unordered_map<const RecordLayout*, Entry> texts;
    Entry& entry = texts[&layout];
    if (!entry.m_sql || entry.m_columns != layout.m_leaves.size() || entry.m_table != layout.m_name)
    {
        entry.m_sql = BuildRecordSql(layout);
        entry.m_table = layout.m_name;
        entry.m_columns = layout.m_leaves.size();
    }
    return *entry.m_sql;
}

Row ReadRecordRow(const Connection::Statement& st, std::size_t n)
{
    Row row;
    row.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        row.push_back(st.Column(static_cast<int>(i)));
    return row;
}

// Binds the record's columns from ?(first + 2) on, leaf by leaf, without an intermediate row. With `bound`,
// the record whose columns the statement holds there from its last step in this batch, a plain member whose
// bytes are the same is not bound again (SQLite keeps a parameter's value across a reset): a plan's slots
// differ in two or three of their 37 columns, and binding is a fifth of writing them.
void BindRecord(Connection::Statement& st, const RecordLayout& layout, const void* record, int first = 1,
                const void* bound = nullptr)
{
    const auto* now = static_cast<const char*>(record);
    const auto* was = static_cast<const char*>(bound);
    for (std::size_t k = 0; k < layout.m_leaves.size(); ++k)
    {
        const FieldLeaf& leaf = layout.m_leaves[k];
        if (was && leaf.m_plain && leaf.m_offset >= 0 &&
            std::memcmp(now + leaf.m_offset, was + leaf.m_offset, leaf.m_size) == 0)
            continue;
        st.Bind(static_cast<int>(k) + first + 2, leaf.Get(record));
    }
}
} // namespace

void RecordsResize(Session* s, const RecordLayout& layout, ObjectId array, std::int64_t size, const Row& fill)
{
    Connection& c = WriteConn(s, "sizing a record array");
    s->EnsureRecordTable(layout);
    const RecordSql& sql = SqlOf(layout);
    {
        auto st = c.Prepare(sql.trim);
        st.Bind(1, array).Bind(2, size);
        st.Step();
    }
    const std::int64_t have = RecordsCount(s, layout, array);
    auto st = c.Prepare(sql.append);
    for (std::int64_t i = have; i < size; ++i)
    {
        st.Bind(1, array).Bind(2, i);
        for (std::size_t k = 0; k < fill.size(); ++k)
            st.Bind(static_cast<int>(k) + 3, fill[k]);
        st.Step();
        st.Reset();
    }
}

std::int64_t RecordsCount(Session* s, const RecordLayout& layout, ObjectId array)
{
    Session& session = Require(s);
    session.EnsureRecordTable(layout);
    auto st = session.connection().Prepare(SqlOf(layout).count);
    st.Bind(1, array);
    st.Step();
    return st.ColumnInteger(0);
}

std::optional<Row> RecordsGet(Session* s, const RecordLayout& layout, ObjectId array, std::int64_t index)
{
    Session& session = Require(s);
    session.EnsureRecordTable(layout);
    auto st = session.connection().Prepare(SqlOf(layout).get);
    st.Bind(1, array).Bind(2, index);
    if (!st.Step())
        return std::nullopt;
    return ReadRecordRow(st, layout.m_leaves.size());
}

bool RecordsSet(Session* s, const RecordLayout& layout, ObjectId array, std::int64_t index, const Row& row)
{
    Connection& c = WriteConn(s, "writing a record array");
    s->EnsureRecordTable(layout);
    auto st = c.Prepare(SqlOf(layout).set);
    st.Bind(1, array).Bind(2, index);
    for (std::size_t k = 0; k < row.size(); ++k)
        st.Bind(static_cast<int>(k) + 3, row[k]);
    st.Step();
    return c.Changes() == 1;
}

std::vector<Row> RecordsAll(Session* s, const RecordLayout& layout, ObjectId array)
{
    Session& session = Require(s);
    session.EnsureRecordTable(layout);
    auto st = session.connection().Prepare(SqlOf(layout).all);
    st.Bind(1, array);
    std::vector<Row> rows;
    while (st.Step())
        rows.push_back(ReadRecordRow(st, layout.m_leaves.size()));
    return rows;
}

void RecordsClear(Session* s, const RecordLayout& layout, ObjectId array)
{
    Connection& c = WriteConn(s, "deleting a record array");
    s->EnsureRecordTable(layout);
    auto st = c.Prepare(SqlOf(layout).clear);
    st.Bind(1, array);
    st.Step();
}

void RecordsPut(Session* s, const RecordLayout& layout, ObjectId array, std::int64_t index, const Row& row)
{
    Connection& c = WriteConn(s, "writing a record map");
    s->EnsureRecordTable(layout);
    auto st = c.Prepare(SqlOf(layout).put);
    st.Bind(1, array).Bind(2, index);
    for (std::size_t k = 0; k < row.size(); ++k)
        st.Bind(static_cast<int>(k) + 3, row[k]);
    st.Step();
}

void RecordsPutEach(Session* s, const RecordLayout& layout, ObjectId array,
                    const std::vector<std::pair<std::int64_t, const void*>>& records)
{
    if (records.empty())
        return;
    Connection& c = WriteConn(s, "writing a record map");
    s->EnsureRecordTable(layout);
    const RecordSql& sql = SqlOf(layout);
    // The statements are taken once for the whole batch and stepped in the order given; a run of puts goes
    // several rows to a statement, which stores them in their order as single puts would. A statement's
    // first step in the batch binds every parameter; later steps bind the index and the columns whose
    // member changed since the record bound there before (the batch's records stay alive and unchanged
    // for the call; a failed step throws and ends the batch with the caller's transaction).
    auto put = c.Prepare(sql.put);
    auto erase = c.Prepare(sql.erase);
    std::optional<Connection::Statement> putRows;
    const std::size_t perRow = layout.m_leaves.size() + 2;
    std::vector<const void*> rowsBound(sql.rows, nullptr);
    const void* putBound = nullptr;
    bool eraseBound = false;
    for (std::size_t i = 0; i < records.size();)
    {
        std::size_t run = 0;
        while (sql.rows != 0 && run < sql.rows && i + run < records.size() && records[i + run].second)
            ++run;
        if (run == sql.rows && run != 0)
        {
            if (!putRows)
                putRows.emplace(c.Prepare(sql.putRows));
            for (std::size_t r = 0; r < run; ++r)
            {
                const int first = static_cast<int>(r * perRow) + 1;
                const void* record = records[i + r].second;
                if (!rowsBound[r])
                    putRows->Bind(first, array);
                putRows->Bind(first + 1, records[i + r].first);
                BindRecord(*putRows, layout, record, first, rowsBound[r]);
                rowsBound[r] = record;
            }
            putRows->Step();
            putRows->Reset(false);
            i += run;
            continue;
        }
        const auto& [index, record] = records[i++];
        if (!record)
        {
            if (!eraseBound)
                erase.Bind(1, array);
            eraseBound = true;
            erase.Bind(2, index);
            erase.Step();
            erase.Reset(false);
            continue;
        }
        if (!putBound)
            put.Bind(1, array);
        put.Bind(2, index);
        BindRecord(put, layout, record, 1, putBound);
        putBound = record;
        put.Step();
        put.Reset(false);
    }
}

bool RecordsErase(Session* s, const RecordLayout& layout, ObjectId array, std::int64_t index)
{
    Connection& c = WriteConn(s, "removing from a record map");
    s->EnsureRecordTable(layout);
    auto st = c.Prepare(SqlOf(layout).erase);
    st.Bind(1, array).Bind(2, index);
    st.Step();
    return c.Changes() == 1;
}

void RecordsRead(Session* s, const RecordLayout& layout, ObjectId array,
                 const std::function<void*(std::int64_t index)>& into)
{
    Session& session = Require(s);
    session.EnsureRecordTable(layout);
    auto st = session.connection().Prepare(SqlOf(layout).entries);
    st.Bind(1, array);
    const auto& leaves = layout.m_leaves;
    // A plain member at a fixed offset takes its column straight from the statement (a plan's 250 slots of
    // 37 columns are read for every push); a member of a single byte (a bool converts, not truncates) and
    // any other goes through its Value.
    while (st.Step())
        if (void* record = into(st.ColumnInteger(0)))
            for (std::size_t i = 0; i < leaves.size(); ++i)
            {
                const FieldLeaf& leaf = leaves[i];
                const int column = static_cast<int>(i) + 1;
                if (!leaf.m_plain || leaf.m_offset < 0 ||
                    !st.ColumnInto(column, static_cast<char*>(record) + leaf.m_offset, leaf.m_size,
                                   leaf.m_type == ColumnType::Real))
                    leaf.Set(record, st.Column(column));
            }
}

namespace
{
// The value SQLite gives back for `v` stored in a column of type `type`: NaN is stored as NULL, a REAL
// column keeps integers as reals (and -0.0 as 0.0), an INTEGER column a whole real as an integer. False for
// a value the column would convert in ways not followed here (a number in a TEXT column, text in a number
// column).
bool AsStored(Value& v, ColumnType type)
{
    if (v.m_kind == Value::Kind::Real && std::isnan(v.m_real))
    {
        v = Value();
        return true;
    }
    switch (type)
    {
    case ColumnType::Real:
        if (v.m_kind == Value::Kind::Integer)
            v = Value::Real(static_cast<double>(v.m_integer));
        else if (v.m_kind == Value::Kind::Real && v.m_real == 0.0)
            v.m_real = 0.0;
        return v.m_kind == Value::Kind::Real || v.m_kind == Value::Kind::Null ||
               v.m_kind == Value::Kind::Blob;
    case ColumnType::Integer:
        if (v.m_kind == Value::Kind::Real && v.m_real >= -9223372036854775808.0 &&
            v.m_real < 9223372036854775808.0 &&
            static_cast<double>(static_cast<std::int64_t>(v.m_real)) == v.m_real)
            v = Value::Integer(static_cast<std::int64_t>(v.m_real));
        return v.m_kind != Value::Kind::Text;
    case ColumnType::Text:
        return v.m_kind != Value::Kind::Integer && v.m_kind != Value::Kind::Real;
    case ColumnType::Blob:
        return true;
    }
    return false;
}

template <class F> bool PlainZeroToPositive(void* member)
{
    F x;
    std::memcpy(&x, member, sizeof(F));
    if (std::isnan(x))
        return false;
    if (x == 0)
    {
        x = 0;
        std::memcpy(member, &x, sizeof(F));
    }
    return true;
}
} // namespace

bool RecordsImage(const RecordLayout& layout, const void* record, void* image)
{
    for (const FieldLeaf& leaf : layout.m_leaves)
    {
        if (leaf.m_plain && leaf.m_offset >= 0)
        {
            // Integers and enums come back as they went; a floating-point member loses only the sign of
            // zero, and NaN (stored as NULL) is left to the database.
            void* member = static_cast<char*>(image) + leaf.m_offset;
            std::memcpy(member, static_cast<const char*>(record) + leaf.m_offset, leaf.m_size);
            if (leaf.m_type != ColumnType::Real)
                continue;
            if (leaf.m_size == sizeof(double)  ? !PlainZeroToPositive<double>(member)
                : leaf.m_size == sizeof(float) ? !PlainZeroToPositive<float>(member)
                                               : true)
                return false;
            continue;
        }
        Value v = leaf.Get(record);
        if (!AsStored(v, leaf.m_type))
            return false;
        leaf.Set(image, v);
        // The image must write what the database holds, or a copy made from it would differ.
        if (!(leaf.Get(image) == v))
            return false;
    }
    return true;
}

void RecordsCopyLeaves(const RecordLayout& layout, const void* from, void* to)
{
    for (const FieldLeaf& leaf : layout.m_leaves)
        if (leaf.m_plain && leaf.m_offset >= 0)
            std::memcpy(static_cast<char*>(to) + leaf.m_offset,
                        static_cast<const char*>(from) + leaf.m_offset, leaf.m_size);
        else
            leaf.Set(to, leaf.Get(from));
}

bool RecordsReserveImage(Session* s, std::size_t bytes)
{
    return Require(s).ReserveRecordImage(bytes);
}

void RecordsCopy(Session* s, const RecordLayout& layout, ObjectId from, ObjectId to)
{
    Connection& c = WriteConn(s, "copying a record map");
    s->EnsureRecordTable(layout);
    auto st = c.Prepare(SqlOf(layout).copy);
    st.Bind(1, from).Bind(2, to);
    st.Step();
}
} // namespace zp::objectstore::collection
