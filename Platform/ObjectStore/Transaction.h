// Transactions on a database. RunTransaction begins a top-level transaction (an update one takes the write
// lock at once, so a body that is retried never re-runs half-done work), runs the body, writes back every
// loaded object that changed, and commits. A busy or conflicting database rolls the attempt back and runs the
// body again from the start, up to the database's retry limit and within one deadline for the whole wait
// (DatabaseOptions::m_busyWaitMilliseconds); past either the transaction fails with "The transaction was
// retried more than %d times". A transaction begun on a thread that already has one open on the same
// database file (a nested call, or a call that re-enters the thread while it waits on an outgoing call) joins
// it as a savepoint: its abort undoes only its own work, and its work commits with the outermost.
//
// A failure that ends the transaction in SQLite itself (disk full, I/O error, out of memory) dooms it: every
// later statement of the body fails with that first error, even when a nested frame turned it into a result
// code and the body went on; the top-level frame then fails with it (or begins again when it was busy), and
// nothing of the body is stored. An error names the level that failed and the top-level one ("inner in
// outer"). An update transaction on a file that was replaced or removed since the handle opened it fails
// with DatabaseError (Open) naming the path.
//
// Objects returned by New, Get and Select belong to the top-level transaction and are destroyed when it ends;
// keep a Ref to find the object again in a later transaction.
#pragma once

#include "ObjectStore/Database.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Query.h"
#include "ObjectStore/Ref.h"
#include "ObjectStore/TransactionLabel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zp::objectstore
{
class Session;
template <class V> class List;

namespace detail
{
// Whether T, or a class between it and Persistent, has removal code of its own (overrides
// OnPersistentDelete): the member a using-declaration brings in keeps the type of the class that declares it.
template <class T> struct RemovalCodeProbe : T
{
    using T::OnPersistentDelete;
};
template <class T>
inline constexpr bool kHasRemovalCode =
    !std::is_same_v<decltype(&RemovalCodeProbe<T>::OnPersistentDelete), void (Persistent::*)(Transaction&)>;
} // namespace detail

enum class TransactionKind
{
    Update,
    ReadOnly
};

enum class TransactionOutcome
{
    Committed,
    Aborted // the body called Abort: nothing it did is stored
};

class Transaction
{
public:
    Transaction(Session& session, const TransactionLabel& label, TransactionKind kind, int depth);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const TransactionLabel& label() const { return m_label; }
    TransactionKind kind() const { return m_kind; }
    bool is_nested() const { return m_depth > 0; }
    const std::string& path() const;

    // Ends the body here and undoes everything done in this transaction (only this level when nested). It
    // unwinds the body as an exception of the layer's own: a catch (...) in the body must rethrow it.
    [[noreturn]] void Abort();

    // A new persistent object built with `args`; its constructor may run nested transactions.
    template <class T, class... A> T* New(A&&... args)
    {
        auto object = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = object.get();
        Adopt(std::move(object), ClassOf<T>());
        return raw;
    }
    // The object behind `ref`, or nullptr when the reference is null or dangling. DatabaseError
    // (TypeMismatch) when it names an object of another class.
    template <class T> T* Get(const Ref<T>& ref) { return static_cast<T*>(Load(ref.oid(), ClassOf<T>())); }
    // Element by UID: the first object the dictionary holds under `key`, loaded in the same step; nullptr
    // when there is none (a missing dictionary holds nothing). For dictionaries of references.
    template <class T> T* Pick(const Ref<Dictionary<Ref<T>>>& dictionary, std::int32_t key)
    {
        return static_cast<T*>(PickObject(dictionary.oid(), key, ClassOf<T>()));
    }
    template <class T> bool Exists(const Ref<T>& ref) { return Get(ref) != nullptr; }
    // Persistent delete: runs the object's OnPersistentDelete inside this transaction, then removes it. The
    // C++ instance stays valid (marked deleted) until the top-level transaction ends.
    void Delete(Persistent* object);
    template <class T> bool Delete(const Ref<T>& ref)
    {
        T* object = Get(ref);
        if (!object)
            return false;
        Delete(object);
        return true;
    }
    // Batched delete: takes the first `count` entries out of `list` (every entry when count < 0) and deletes
    // the objects of T they name in a few set-based statements, instead of one Delete per object. T has a
    // table and no removal code of its own (checked when compiled). An entry naming an object of a subclass
    // of T is deleted through Delete (its removal code runs); an entry whose object is gone only leaves the
    // list. Instances of the deleted objects loaded in this transaction count as deleted. The entries taken
    // out; DatabaseError (TypeMismatch) before anything changed when an entry names an object that is not a
    // T.
    template <class T> std::int64_t DeleteFirst(List<Ref<T>>& list, std::int64_t count)
    {
        static_assert(
            !detail::kHasRemovalCode<T>,
            "a batched delete skips OnPersistentDelete: delete objects with removal code one by one");
        return DeleteFirstOfList(list, count, ClassOf<T>());
    }
    // True when the object was deleted in this top-level transaction.
    bool IsDeleted(const Persistent* object) const;

    // Named roots. A root holds nothing (a marker), an integer, a text or a reference.
    bool FindRoot(const std::string& name);
    // False (and nothing changed) when the root exists already.
    bool CreateRoot(const std::string& name);
    void SetRoot(const std::string& name, std::int64_t value);
    void SetRoot(const std::string& name, const std::string& value);
    template <class T> void SetRoot(const std::string& name, const Ref<T>& value)
    {
        SetRootObject(name, value.oid());
    }
    // The reference a root holds; null when the root is missing or holds no reference.
    template <class T> Ref<T> RootRef(const std::string& name) { return Ref<T>(RootObject(name)); }
    std::optional<std::int64_t> RootInteger(const std::string& name);
    std::optional<std::string> RootText(const std::string& name);
    // Removes the root (not the object it names); false when there was none.
    bool DeleteRoot(const std::string& name);
    // Names of the roots that begin with `prefix`, in name order.
    std::vector<std::string> RootNames(const std::string& prefix = "");

    // Objects of T that satisfy the query. For an abstract base T the query runs over the table of each
    // registered class derived from it (ZP_REGISTER_PERSISTENT), one after the other in the order of their
    // names; its predicate names the base's members, and it has no order, limit or offset, which would not
    // span the tables (DatabaseError Misuse).
    template <class T> std::vector<T*> Select(const Query<T>& query)
    {
        std::vector<Persistent*> found = SelectObjects(ClassOf<T>(), query.querySpec());
        std::vector<T*> result;
        result.reserve(found.size());
        for (Persistent* p : found)
            result.push_back(static_cast<T*>(p));
        return result;
    }
    // The values of the named members (stored scalars) of each object of T that satisfies the query, one
    // tuple per object in the members' order, read from the rows without loading the objects: a list of a
    // few members of objects that are large or many. An abstract base T reads as Select says.
    template <class T, class... Cs, class... Ms>
    std::vector<std::tuple<Ms...>> SelectMembers(const Query<T>& query, Ms Cs::*... members)
    {
        static_assert((std::is_base_of_v<Cs, T> && ...), "members of the queried class");
        static_assert((ScalarField<Ms> && ...), "stored scalar members");
        std::vector<std::tuple<Ms...>> rows;
        SelectMemberValues(ClassOf<T>(), query.querySpec(), {MemberKey::Of(members)...},
                           [&](const std::vector<Value>& values)
                           {
                               std::tuple<Ms...> row;
                               ReadMembers(row, values, std::index_sequence_for<Ms...>{});
                               rows.push_back(std::move(row));
                           });
        return rows;
    }
    template <class T> std::int64_t Count(const Query<T>& query)
    {
        return CountObjects(ClassOf<T>(), query.querySpec());
    }
    // Appends a reference to each object of T that satisfies the query to the end of `list`, in the query's
    // order, without loading the objects: one SELECT of their ids and an INSERT per 5,000 of them.
    // The query has no limit or offset (DatabaseError Misuse). The references appended.
    template <class T> std::int64_t AppendSelected(List<Ref<T>>& list, const Query<T>& query)
    {
        return AppendObjects(list, ClassOf<T>(), query.querySpec());
    }

    // The database's size and reusable free space as this transaction sees them (the event log's size rule
    // deletes and measures inside one transaction).
    DatabaseSize Size();

    // Migrations: create the table of a class, or add the columns its description has gained (new columns
    // read as zero or empty in stored objects) and the indexes it declares.
    void UpgradeTable(const PersistentClass& cls);
    // Migrations: a class renamed in code keeps its stored objects.
    void RenameClass(const std::string& oldName, const std::string& newName);

    Session& session() const { return m_session; }

private:
    void Adopt(std::unique_ptr<Persistent> object, const PersistentClass& cls);
    Persistent* Load(ObjectId oid, const PersistentClass& expected);
    Persistent* PickObject(ObjectId dictionary, std::int32_t key, const PersistentClass& expected);
    std::int64_t DeleteFirstOfList(Persistent& list, std::int64_t count, const PersistentClass& cls);
    void SetRootObject(const std::string& name, ObjectId oid);
    ObjectId RootObject(const std::string& name);
    std::vector<Persistent*> SelectObjects(const PersistentClass& cls, const QuerySpec& querySpec);
    std::int64_t CountObjects(const PersistentClass& cls, const QuerySpec& querySpec);
    void SelectMemberValues(const PersistentClass& cls, const QuerySpec& querySpec,
                            const std::vector<MemberKey>& members,
                            const std::function<void(const std::vector<Value>&)>& row);
    template <class Tuple, std::size_t... I>
    static void ReadMembers(Tuple& row, const std::vector<Value>& values, std::index_sequence<I...>)
    {
        (FieldTraits<std::tuple_element_t<I, Tuple>>::Read(std::get<I>(row), values[I]), ...);
    }
    // The classes whose tables a query over cls reads (see Select).
    std::vector<const PersistentClass*> QueriedClasses(const PersistentClass& cls,
                                                       const QuerySpec& querySpec);
    std::int64_t AppendObjects(Persistent& list, const PersistentClass& cls, const QuerySpec& querySpec);

    Session& m_session;
    TransactionLabel m_label;
    TransactionKind m_kind;
    int m_depth;
};

// The body of a transaction: the caller's callable (a lambda, a std::function) called where it is, not
// copied, so that beginning a transaction allocates nothing for it. It refers to the callable only for the
// call of RunTransaction it is passed to.
class TransactionBody
{
public:
    template <class F,
              class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, TransactionBody> &&
                                       std::is_invocable_v<std::remove_reference_t<F>&, Transaction&>>>
    TransactionBody(F&& body) noexcept
        : m_body(const_cast<void*>(static_cast<const void*>(std::addressof(body)))),
          m_call([](void* callable, Transaction& tx)
                 { (*static_cast<std::remove_reference_t<F>*>(callable))(tx); })
    {
    }
    void operator()(Transaction& tx) const { m_call(m_body, tx); }

private:
    void* m_body;
    void (*m_call)(void* callable, Transaction& tx);
};

// Runs `body` in a transaction on `db` as described at the top of this file. Throws DatabaseError for
// database failures (the path and the label in its text) and passes on anything else the body throws, after
// rolling back what the attempt did.
TransactionOutcome RunTransaction(Database& db, const TransactionLabel& label, TransactionKind kind,
                                  TransactionBody body);
} // namespace zp::objectstore
