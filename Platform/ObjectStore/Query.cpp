// Predicates to SQL. Column names come from the class description and are quoted; values are parameters.
#include "ObjectStore/Query.h"

#include "ObjectStore/DatabaseError.h"
#include "ObjectStore/PersistentClass.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace zp::objectstore
{
namespace
{
// Turns predicate trees and query specs into SQL text plus a list of values to bind. Operators and
// helpers build the tree; the three Build functions start a SELECT, let AppendFromWhere add the
// source and the condition, which Emit writes recursively, and then add ordering and limits.
// Placeholders are plain question marks without numbers, so each value must be pushed in the order
// its mark appears in the text. The class's table goes by the alias t, a collection's entries by
// c.
Predicate Combine(Predicate::Op op, Predicate a, Predicate b)
{
    Predicate p;
    p.m_op = op;
    p.m_children.push_back(std::move(a));
    p.m_children.push_back(std::move(b));
    return p;
}

// Above this many values an integer In list is bound as one parameter.
constexpr std::size_t kMaxInParameters = 500;

// Integers need no escaping when written into JSON text; a list holding another kind keeps one
// parameter per value, whatever its length.
bool AllIntegers(const std::vector<Value>& values)
{
    return std::all_of(values.begin(), values.end(),
                       [](const Value& v) { return v.m_kind == Value::Kind::Integer; });
}

std::string Column(const PersistentClass& cls, const MemberKey& key)
{
    const std::string* column = cls.layout().ColumnOf(key);
    if (!column)
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, "", "",
                            "query names a member that is not a stored scalar of " + cls.name());
    return "t." + QuoteIdentifier(*column);
}

// The column a comparison reads: the object id or a member's.
std::string Column(const PersistentClass& cls, const Predicate& p)
{
    return p.m_objectId ? std::string("t.oid") : Column(cls, p.m_member);
}

// The six comparisons only set op and leave the switch for the shared code at the end; the other
// operators write their own text and return.
void Emit(const PersistentClass& cls, const Predicate& p, std::string& sql, std::vector<Value>& params)
{
    const char* op = nullptr;
    switch (p.m_op)
    {
    case Predicate::Op::Eq:
        op = " = ?";
        break;
    case Predicate::Op::Ne:
        op = " <> ?";
        break;
    case Predicate::Op::Lt:
        op = " < ?";
        break;
    case Predicate::Op::Le:
        op = " <= ?";
        break;
    case Predicate::Op::Gt:
        op = " > ?";
        break;
    case Predicate::Op::Ge:
        op = " >= ?";
        break;
    case Predicate::Op::In:
        // An empty list becomes the constant 0, which is false for each row; negated, NOT (0)
        // selects them all.
        if (p.m_values.empty())
        {
            sql += "0";
            return;
        }
        // 500 integers still get a parameter each; 501 are sent as one text such as [4,7,9].
        if (p.m_values.size() > kMaxInParameters && AllIntegers(p.m_values))
        {
            // A long list of integers travels as one JSON array: SQLite bounds the parameters of a
            // statement (32766), and a user's "*" may name every element of a large system.
            sql += Column(cls, p) + " IN (SELECT value FROM json_each(?))";
            std::string json = "[";
            for (std::size_t i = 0; i < p.m_values.size(); ++i)
                json += (i ? "," : "") + std::to_string(p.m_values[i].m_integer);
            params.push_back(Value::Text(json + "]"));
            return;
        }
        sql += Column(cls, p) + " IN (";
        for (std::size_t i = 0; i < p.m_values.size(); ++i)
        {
            sql += i ? ",?" : "?";
            params.push_back(p.m_values[i]);
        }
        sql += ")";
        return;
    // The NULL filter matters under Not: one NULL among the entries would make the negated test
    // NULL instead of true, and no row would be selected.
    case Predicate::Op::InList:
        // A subquery of its own (not correlated): SQLite reads the entries once into a lookup table.
        sql += Column(cls, p) + " IN (SELECT value FROM zp_list_entry WHERE list = ? AND value IS NOT NULL)";
        params.push_back(p.m_values.at(0));
        return;
    case Predicate::Op::And:
    case Predicate::Op::Or:
        // The parentheses keep the tree's grouping: a && (b || c) becomes (a AND (b OR c)). The
        // left child goes first in both text and values.
        sql += "(";
        Emit(cls, p.m_children.at(0), sql, params);
        sql += p.m_op == Predicate::Op::And ? " AND " : " OR ";
        Emit(cls, p.m_children.at(1), sql, params);
        sql += ")";
        return;
    case Predicate::Op::Not:
        // SQL logic has three values: where the column is NULL, both a comparison and its negation
        // give NULL, so neither selects the row.
        sql += "NOT (";
        Emit(cls, p.m_children.at(0), sql, params);
        sql += ")";
        return;
    }
    sql += Column(cls, p) + op;
    // A comparison without a value throws std::out_of_range here.
    params.push_back(p.m_values.at(0));
}
} // namespace

Predicate ObjectIdExpr::In(const std::vector<ObjectId>& oids) const
{
    Predicate p;
    p.m_op = Predicate::Op::In;
    p.m_objectId = true;
    for (ObjectId oid : oids)
        p.m_values.push_back(Value::Integer(oid));
    return p;
}

Predicate ObjectIdExpr::InListOf(ObjectId list)
{
    Predicate p;
    p.m_op = Predicate::Op::InList;
    p.m_objectId = true;
    p.m_values.push_back(Value::Integer(list));
    return p;
}

// Being overloaded, this operator evaluates both operands; nothing is short-circuited as with the
// built-in one.
Predicate operator&&(Predicate a, Predicate b)
{
    return Combine(Predicate::Op::And, std::move(a), std::move(b));
}

Predicate operator||(Predicate a, Predicate b)
{
    return Combine(Predicate::Op::Or, std::move(a), std::move(b));
}

Predicate operator!(Predicate a)
{
    Predicate p;
    p.m_op = Predicate::Op::Not;
    p.m_children.push_back(std::move(a));
    return p;
}

Predicate AllOf(std::vector<Predicate> clauses)
{
    if (clauses.empty())
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, "", "", "a conjunction of no clauses");
    // Folds from the left, so a, b, c becomes ((a AND b) AND c). Each further clause adds a
    // nesting level, and Emit recurses as deep.
    Predicate all = std::move(clauses.front());
    for (std::size_t i = 1; i < clauses.size(); ++i)
        all = std::move(all) && std::move(clauses[i]);
    return all;
}

namespace
{
// FROM and WHERE of a query.
void AppendFromWhere(const PersistentClass& cls, const QuerySpec& querySpec, std::string& sql,
                     std::vector<Value>& params)
{
    // Each source ends in a WHERE condition, if only the constant 1, so that the predicate can
    // follow with AND. The collection's id is pushed first because its mark precedes the
    // predicate's. A join gives a row per entry, so an object held by two entries comes back
    // twice.
    switch (querySpec.m_in)
    {
    case CollectionKind::None:
        sql += " FROM " + QuoteIdentifier(cls.name()) + " t WHERE 1";
        break;
    case CollectionKind::List:
        // CROSS JOIN keeps the class's table as the outer loop; "+" takes the affinity off the id, so that
        // the comparison with the untyped entry value can use the list's value index.
        sql += querySpec.m_membersFirst
                   ? " FROM " + QuoteIdentifier(cls.name()) +
                         " t CROSS JOIN zp_list_entry c ON c.list = ? AND c.value = +t.oid WHERE 1"
                   : " FROM zp_list_entry c JOIN " + QuoteIdentifier(cls.name()) +
                         " t ON t.oid = c.value WHERE c.list = ?";
        params.push_back(Value::Integer(querySpec.m_collection));
        break;
    // m_membersFirst has no effect here; only the list case reads it.
    case CollectionKind::Dictionary:
        sql += " FROM zp_dictionary_entry c JOIN " + QuoteIdentifier(cls.name()) +
               " t ON t.oid = c.value WHERE c.dict = ?";
        params.push_back(Value::Integer(querySpec.m_collection));
        break;
    }
    if (querySpec.m_hasWhere)
    {
        sql += " AND ";
        // Emit puts an Or in parentheses, so it cannot widen the query past the collection: c.list
        // = ? AND (a OR b).
        Emit(cls, querySpec.m_where, sql, params);
    }
}

// The first OrderBy is the main key and later ones break ties, as in t."a" DESC, t."b" ASC.
std::string OrderTerms(const PersistentClass& cls, const QuerySpec& querySpec)
{
    std::string sql;
    for (std::size_t i = 0; i < querySpec.m_order.size(); ++i)
    {
        if (i)
            sql += ", ";
        sql += Column(cls, querySpec.m_order[i].first);
        sql += querySpec.m_order[i].second == Order::Descending ? " DESC" : " ASC";
    }
    return sql;
}
} // namespace

std::string BuildQuerySql(const PersistentClass& cls, const QuerySpec& querySpec, bool countOnly,
                          std::vector<Value>& params)
{
    std::string sql =
        countOnly ? "SELECT count(*)"
                  : "SELECT t.oid" + std::string(cls.column_list().empty() ? "" : ", ") + cls.column_list();
    AppendFromWhere(cls, querySpec, sql, params);
    // A count leaves out order, limit and offset: with Limit(10) and 25 matches it gives 25.
    if (countOnly)
        return sql;
    if (!querySpec.m_order.empty())
        sql += " ORDER BY " + OrderTerms(cls, querySpec);
    // SQLite accepts OFFSET only after LIMIT and takes a negative limit as none, so Offset(20)
    // alone binds -1 and 20. Limit(0) selects no rows.
    if (querySpec.m_limit >= 0 || querySpec.m_offset > 0)
    {
        sql += " LIMIT ? OFFSET ?";
        params.push_back(Value::Integer(querySpec.m_limit));
        params.push_back(Value::Integer(querySpec.m_offset));
    }
    return sql;
}

std::string BuildMembersSql(const PersistentClass& cls, const QuerySpec& querySpec,
                            const std::vector<MemberKey>& members, std::vector<Value>& params)
{
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < members.size(); ++i)
        sql += (i ? ", " : "") + Column(cls, members[i]);
    // With no members the id stands in, which keeps the SELECT valid and still gives a row per
    // object.
    if (members.empty())
        sql += "t.oid";
    AppendFromWhere(cls, querySpec, sql, params);
    if (!querySpec.m_order.empty())
        sql += " ORDER BY " + OrderTerms(cls, querySpec);
    if (querySpec.m_limit >= 0 || querySpec.m_offset > 0)
    {
        sql += " LIMIT ? OFFSET ?";
        params.push_back(Value::Integer(querySpec.m_limit));
        params.push_back(Value::Integer(querySpec.m_offset));
    }
    return sql;
}

std::string BuildAppendSql(const PersistentClass& cls, const QuerySpec& querySpec, std::vector<Value>& params)
{
    // Limit(0) is refused too, since only a negative limit means none.
    if (querySpec.m_limit >= 0 || querySpec.m_offset > 0)
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, "", "",
                            "a query appended to a list has no limit or offset");
    std::string sql = "SELECT t.oid";
    AppendFromWhere(cls, querySpec, sql, params);
    // The fallback to the id gives an unordered query a repeatable sequence.
    sql += " ORDER BY " + (querySpec.m_order.empty() ? std::string("t.oid") : OrderTerms(cls, querySpec));
    return sql;
}
} // namespace zp::objectstore
