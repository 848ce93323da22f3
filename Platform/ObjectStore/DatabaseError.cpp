// Error texts of the object store.
#include "ObjectStore/DatabaseError.h"

#include <utility>

namespace zp::objectstore
{
namespace
{
std::string FullText(const std::string& path, const std::string& label, const std::string& text)
{
    // With path "a.db", label "Save" and text "disk full" the result is "database a.db,
    // transaction Save: disk full"; an empty label drops the transaction part.
    std::string full = "database " + (path.empty() ? std::string("(none)") : path);
    if (!label.empty())
        full += ", transaction " + label;
    return full + ": " + text;
}
} // namespace

// The base class is initialised before the members, so FullText reads path and label before they
// are moved from.
DatabaseError::DatabaseError(DatabaseErrorKind kind, int sqliteCode, std::string path, std::string label,
                             const std::string& text)
    : std::runtime_error(FullText(path, label, text)), m_kind(kind), m_sqliteCode(sqliteCode),
      m_path(std::move(path)), m_label(std::move(label)), m_text(text)
{
}

const char* DatabaseErrorKindName(DatabaseErrorKind kind)
{
    // Without a default case, compilers that check enum switches can report a kind added without a
    // name; a value outside the enum ends at "?".
    switch (kind)
    {
    case DatabaseErrorKind::Open:
        return "Open";
    case DatabaseErrorKind::TooManyRetries:
        return "TooManyRetries";
    case DatabaseErrorKind::Busy:
        return "Busy";
    case DatabaseErrorKind::ReadOnly:
        return "ReadOnly";
    case DatabaseErrorKind::NoSpace:
        return "NoSpace";
    case DatabaseErrorKind::Corrupt:
        return "Corrupt";
    case DatabaseErrorKind::TypeMismatch:
        return "TypeMismatch";
    case DatabaseErrorKind::Misuse:
        return "Misuse";
    case DatabaseErrorKind::Other:
        return "Other";
    }
    return "?";
}
} // namespace zp::objectstore
