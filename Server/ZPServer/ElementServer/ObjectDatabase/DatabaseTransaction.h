// The transaction frame that every database access of the central server runs in: a top-level transaction
// with its label, the body retried at once while the database is busy or in conflict up to the store's
// limit (then "The transaction was retried more than %d times"), committed unless the body aborted. A
// database error that leaves the frame becomes ZPS_E_DATABASE_EXCEPTION (0x80044000) and is logged with the
// database path and the label; an allocation failure becomes ZPS_E_NO_MEMORY, any other exception of the
// body E_UNEXPECTED (logged, work rolled back). A frame begun inside another
// on the same thread and database joins it (a savepoint). Callable on any thread: each thread that touches a
// database gets its own connection, so there is no fault handler to install.
#pragma once

#include "Server/ZPServer/ElementServer/ObjectDatabase/ObjectDatabaseResults.h"

#include "ObjectStore/Transaction.h"

#include <functional>
#include <string>

namespace zp::server
{
using zp::objectstore::Transaction;
using zp::objectstore::TransactionKind;
using zp::objectstore::TransactionLabel;

// S_OK when the body's work was committed, S_FALSE when the body aborted (nothing of it stored), or the
// database error's code. The body's own result travels in the caller's variables.
[[nodiscard]] HRESULT run_transaction(zp::objectstore::Database& db, const TransactionLabel& label,
                                      TransactionKind kind, const std::function<void(Transaction&)>& body);

// Runs `work` on this thread once the outermost frame of the thread has ended, committed or not (at once when
// no frame is open): the place to store again what a rolled-back transaction must not take back. Work queued
// under the same key runs once.
void run_after_outermost_transaction(const std::string& key, std::function<void()> work);

// The same for work that belongs to what the queueing frame stores (a push of the values it set): dropped
// when that frame, or a frame around it, does not keep its work (aborted, failed, or an attempt begun again
// after a busy database), so that a frame undone on purpose and then run again queues the work once, as
// the frame that stays asked it. Under a key that either function has queued the work runs once; it is
// dropped only when every request for it was of this kind and every frame that made one was undone.
void run_after_outermost_transaction_if_kept(const std::string& key, std::function<void()> work);

// Frame errors go to the process's log (Platform/Log, error level, area "database"), a line per error, and
// also to this sink when one is set (tests collect them). The sink must not throw. Set once at start-up,
// before threads run frames.
void set_database_error_sink(std::function<void(const std::string&)> sink);
// One line to that sink (the database services' own messages).
void report_database_error(const std::string& line);
} // namespace zp::server

// ZP_UPDATE_TRANSACTION(db, "get_uid", [&](auto& tx) { ... }) runs an update transaction labelled with the
// source file, the line and the name.
#define ZP_UPDATE_TRANSACTION(db, name, body)                                                                \
    ::zp::server::run_transaction((db), ZP_TX_LABEL(name), ::zp::objectstore::TransactionKind::Update, (body))
#define ZP_READ_TRANSACTION(db, name, body)                                                                  \
    ::zp::server::run_transaction((db), ZP_TX_LABEL(name), ::zp::objectstore::TransactionKind::ReadOnly,     \
                                  (body))
