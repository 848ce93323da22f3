// Batched creation of objects and appends to lists.
#include "ObjectStore/Batch.h"

#include "ObjectStore/Session.h"

#include <string>

namespace zp::objectstore::detail
{
namespace
{
// A run of appended values goes this many rows to a statement.
constexpr std::size_t kListRows = 16;

// Built on the first call and reused. All rows share ?1, the list; row r takes ?(2r + 2) for its
// position and ?(2r + 3) for its value, so row 0 uses ?2 and ?3, and row 15 uses ?32 and ?33.
const std::string& ListRowsSql()
{
    static const std::string sql = []
    {
        std::string text = "INSERT INTO zp_list_entry (list, pos, value) VALUES ";
        for (std::size_t r = 0; r < kListRows; ++r)
            text += (r ? ", (?1, ?" : "(?1, ?") + std::to_string(2 * r + 2) + ", ?" +
                    std::to_string(2 * r + 3) + ")";
        return text;
    }();
    return sql;
}
} // namespace

void AdoptEach(Transaction& tx, std::vector<std::unique_ptr<Persistent>> objects, const PersistentClass& cls)
{
    tx.session().AdoptEach(std::move(objects), cls);
}

// Looks up the stored leaf that belongs to the member and leaves the numbering to the session; a
// member without a leaf throws before anything is numbered.
std::vector<ObjectId> NumberEach(Transaction& tx, const PersistentClass& cls, const MemberKey& member,
                                 const std::vector<ObjectId>& oids, std::int64_t first)
{
    Session& session = tx.session();
    for (const auto& [key, leaf] : cls.layout().m_members)
        if (key == member)
            return session.NumberEach(cls, leaf, oids, first);
    throw DatabaseError(DatabaseErrorKind::Misuse, 0, session.path(), session.connection().label(),
                        "numbering a member that " + cls.name() + " does not store");
}

void InsertLastEach(Transaction& tx, Persistent& list, const std::vector<Value>& values)
{
    Session& session = tx.session();
    // Both checks come before the test for an empty batch, so misuse is reported even when there
    // is nothing to append.
    if (!session.Owns(list))
        throw DatabaseError(DatabaseErrorKind::Misuse, 0, session.path(), session.connection().label(),
                            "appending to a list that belongs to no open transaction on this database");
    session.RequireUpdate("inserting into a list");
    if (values.empty())
        return;
    Connection& c = session.connection();
    std::int64_t pos = 0;
    {
        // The end of the list is read once and counted on in memory: an empty list starts at 0,
        // one whose last position is 6 goes on at 7.
        auto st = c.Prepare("SELECT coalesce(max(pos) + 1, 0) FROM zp_list_entry WHERE list = ?1");
        st.Bind(1, list.oid());
        st.Step();
        pos = st.ColumnInteger(0);
    }
    std::size_t i = 0;
    // Of 40 values, two statements store 32 here and the loop below stores the other 8 singly.
    if (values.size() >= kListRows)
    {
        auto st = c.Prepare(ListRowsSql());
        st.Bind(1, list.oid());
        for (; i + kListRows <= values.size(); i += kListRows)
        {
            for (std::size_t r = 0; r < kListRows; ++r)
            {
                st.Bind(static_cast<int>(2 * r + 2), pos++);
                st.Bind(static_cast<int>(2 * r + 3), values[i + r]);
            }
            st.Step();
            // The list id is bound only once, before the loop, so this reset has to leave the
            // parameters bound.
            st.Reset(false);
        }
    }
    // Fewer than 16 values are left here; positions carry on from the same counter, so the order
    // has no gap.
    if (i < values.size())
    {
        auto st = c.Prepare("INSERT INTO zp_list_entry (list, pos, value) VALUES (?1, ?2, ?3)");
        st.Bind(1, list.oid());
        for (; i < values.size(); ++i)
        {
            st.Bind(2, pos++).Bind(3, values[i]);
            st.Step();
            st.Reset(false);
        }
    }
}
} // namespace zp::objectstore::detail
