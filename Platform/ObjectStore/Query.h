// Queries over the members of a persistent class as typed predicates: Member(&CEvent::m_lSourceID) == 3,
// ranges, In(...), &&, || and !, with an ordering and a limit (a newest-first cursor is OrderBy(...,
// Descending) with Limit and Offset). They become SQL in which every value is a bound parameter and every
// column name comes from the class's own description, so no text from outside is ever part of the SQL.
#pragma once

#include "ObjectStore/FieldTraits.h"
#include "ObjectStore/Persistent.h"
#include "ObjectStore/RecordLayout.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zp::objectstore
{
class PersistentClass;

template <class T> class Ref;
template <class V> class List;

struct Predicate
{
    enum class Op
    {
        Eq,
        Ne,
        Lt,
        Le,
        Gt,
        Ge,
        In,
        InList, // the object id held in the list m_values[0] names
        And,
        Or,
        Not
    };
    Op m_op = Op::Eq;
    MemberKey m_member;
    bool m_objectId = false; // compares the object's own id instead of a member
    std::vector<Value> m_values;
    std::vector<Predicate> m_children;
};

template <class C, class M> class MemberExpr
{
public:
    explicit MemberExpr(M C::*member) : m_key(MemberKey::Of(member)) {}

    template <class V> Predicate Compare(Predicate::Op op, const V& v) const
    {
        Predicate p;
        p.m_op = op;
        p.m_member = m_key;
        p.m_values.push_back(FieldTraits<M>::Write(static_cast<M>(v)));
        return p;
    }
    template <class V> Predicate operator==(const V& v) const { return Compare(Predicate::Op::Eq, v); }
    template <class V> Predicate operator!=(const V& v) const { return Compare(Predicate::Op::Ne, v); }
    template <class V> Predicate operator<(const V& v) const { return Compare(Predicate::Op::Lt, v); }
    template <class V> Predicate operator<=(const V& v) const { return Compare(Predicate::Op::Le, v); }
    template <class V> Predicate operator>(const V& v) const { return Compare(Predicate::Op::Gt, v); }
    template <class V> Predicate operator>=(const V& v) const { return Compare(Predicate::Op::Ge, v); }

    // Member equal to one of the values; an empty list matches nothing.
    template <class V> Predicate In(const std::vector<V>& values) const
    {
        Predicate p;
        p.m_op = Predicate::Op::In;
        p.m_member = m_key;
        for (const auto& v : values)
            p.m_values.push_back(FieldTraits<M>::Write(static_cast<M>(v)));
        return p;
    }

private:
    MemberKey m_key;
};

template <class C, class M>
requires ScalarField<M> MemberExpr<C, M> Member(M C::*member)
{
    return MemberExpr<C, M>(member);
}

// The objects' own ids: ObjectIds().In(refs) selects the objects those references name, so that a batch of
// references is loaded in one statement instead of one Get each; it combines with member predicates. A
// dangling reference selects nothing; an empty list matches nothing.
class ObjectIdExpr
{
public:
    Predicate In(const std::vector<ObjectId>& oids) const;
    template <class T> Predicate In(const std::vector<Ref<T>>& refs) const
    {
        std::vector<ObjectId> oids;
        oids.reserve(refs.size());
        for (const auto& r : refs)
            oids.push_back(r.oid());
        return In(oids);
    }
    // The objects that list holds (an entry that names no object selects nothing); with !, the objects it
    // does not hold. The list's entries are read once per statement, so the test costs little per row when
    // the list is short, whatever the number of rows the other clauses select.
    template <class V> Predicate InList(const Ref<List<V>>& list) const { return InListOf(list.oid()); }

private:
    static Predicate InListOf(ObjectId list);
};
inline ObjectIdExpr ObjectIds()
{
    return {};
}

Predicate operator&&(Predicate a, Predicate b);
Predicate operator||(Predicate a, Predicate b);
Predicate operator!(Predicate a);
// The clauses joined by &&, in their order; at least one (DatabaseError Misuse for none).
Predicate AllOf(std::vector<Predicate> clauses);

enum class Order
{
    Ascending,
    Descending
};

enum class CollectionKind
{
    None,
    Dictionary,
    List
};

struct QuerySpec
{
    bool m_hasWhere = false;
    Predicate m_where;
    std::vector<std::pair<MemberKey, Order>> m_order;
    std::int64_t m_limit = -1;
    std::int64_t m_offset = 0;
    CollectionKind m_in = CollectionKind::None;
    ObjectId m_collection = 0;
    bool m_membersFirst = false;
};

template <class V> class Dictionary;
template <class V> class List;

template <class T> class Query
{
public:
    Query& Where(Predicate p)
    {
        m_spec.m_hasWhere = true;
        m_spec.m_where = std::move(p);
        return *this;
    }
    template <class C, class M> Query& OrderBy(M C::*member, Order order = Order::Ascending)
    {
        m_spec.m_order.emplace_back(MemberKey::Of(member), order);
        return *this;
    }
    Query& Limit(std::int64_t n)
    {
        m_spec.m_limit = n;
        return *this;
    }
    Query& Offset(std::int64_t n)
    {
        m_spec.m_offset = n;
        return *this;
    }
    // Only objects held in that list (or as values of that dictionary).
    template <class V> Query& In(const Ref<List<V>>& list)
    {
        m_spec.m_in = CollectionKind::List;
        m_spec.m_collection = list.oid();
        return *this;
    }
    // For a query over a list (opt-in): walk the class's rows, by the member indexes the predicate can use,
    // and look each one up in the list's value index, instead of walking the list's entries and fetching
    // each object. For a selective indexed predicate over a long list (a date range over the event log);
    // a short list with a broad predicate is faster without it. Same rows either way.
    Query& MembersFirst()
    {
        m_spec.m_membersFirst = true;
        return *this;
    }
    template <class V> Query& In(const Ref<Dictionary<V>>& dictionary)
    {
        m_spec.m_in = CollectionKind::Dictionary;
        m_spec.m_collection = dictionary.oid();
        return *this;
    }

    const QuerySpec& querySpec() const { return m_spec; }

private:
    QuerySpec m_spec;
};

// The SELECT of a query over `cls`: whole rows ("oid" first) or, with countOnly, one count. Throws
// DatabaseError (Misuse) for a member that is not a stored scalar of the class.
std::string BuildQuerySql(const PersistentClass& cls, const QuerySpec& querySpec, bool countOnly,
                          std::vector<Value>& params);
// The SELECT of the columns of `members` (stored scalars of cls) of each object of a query, in that order.
// Throws DatabaseError (Misuse) as BuildQuerySql.
std::string BuildMembersSql(const PersistentClass& cls, const QuerySpec& querySpec,
                            const std::vector<MemberKey>& members, std::vector<Value>& params);
// The SELECT of the ids of the query's objects in the query's order (by id when it has none), which
// AppendSelected numbers into a list in that order. Throws DatabaseError (Misuse) for a limit or an offset:
// an append takes every object of its query.
std::string BuildAppendSql(const PersistentClass& cls, const QuerySpec& querySpec,
                           std::vector<Value>& params);
} // namespace zp::objectstore
