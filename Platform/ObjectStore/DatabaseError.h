// The error the object store raises inside a transaction body and from its maintenance calls. It names the
// database path and the transaction label so that a log line alone says where it happened.
#pragma once

#include <stdexcept>
#include <string>

namespace zp::objectstore
{
enum class DatabaseErrorKind
{
    Open,           // the file could not be opened or created
    TooManyRetries, // the body stayed busy or in conflict past the retry limit
    Busy,           // busy outside a retried transaction (maintenance on a database in use)
    ReadOnly,       // an update through a read-only handle or inside a read-only transaction
    NoSpace,        // disk full or out of memory: the callers' allocation failure
    Corrupt,        // the file is not a database or is damaged
    TypeMismatch,   // a reference or root names an object of another class
    Misuse,         // the caller broke the layer's contract (object used outside its transaction, ...)
    Other
};

class DatabaseError : public std::runtime_error
{
public:
    DatabaseError(DatabaseErrorKind kind, int sqliteCode, std::string path, std::string label,
                  const std::string& text);

    DatabaseErrorKind kind() const { return m_kind; }
    // The SQLite result code behind the error (extended form), 0 when the layer raised it itself.
    int sqlite_code() const { return m_sqliteCode; }
    const std::string& path() const { return m_path; }
    const std::string& label() const { return m_label; }
    // The bare text without path and label ("The transaction was retried more than 10 times").
    const std::string& text() const { return m_text; }

private:
    DatabaseErrorKind m_kind;
    int m_sqliteCode;
    std::string m_path;
    std::string m_label;
    std::string m_text;
};

// The name of a kind for logs and test output ("TooManyRetries").
const char* DatabaseErrorKindName(DatabaseErrorKind kind);
} // namespace zp::objectstore
