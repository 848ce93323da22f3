// The central server's transaction frame over the object store.
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "ObjectStore/DatabaseError.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace zp::server
{
namespace
{
std::mutex g_sinkMutex;
std::function<void(const std::string&)> g_sink;

// The frames open on this thread and the work waiting for the outermost one to end.
thread_local int t_frameDepth = 0;
thread_local std::vector<std::pair<std::string, std::function<void()>>> t_afterOutermost;

struct FrameDepth
{
    FrameDepth() { ++t_frameDepth; }
    ~FrameDepth()
    {
        if (--t_frameDepth != 0)
            return;
        // Work queued by this work runs too (each item is a top-level frame of its own).
        while (!t_afterOutermost.empty())
        {
            auto pending = std::move(t_afterOutermost);
            t_afterOutermost.clear();
            for (auto& [key, work] : pending)
                work();
        }
    }
    FrameDepth(const FrameDepth&) = delete;
    FrameDepth& operator=(const FrameDepth&) = delete;
};
} // namespace

void run_after_outermost_transaction(const std::string& key, std::function<void()> work)
{
    if (t_frameDepth == 0)
    {
        work();
        return;
    }
    for (const auto& queued : t_afterOutermost)
        if (queued.first == key)
            return;
    t_afterOutermost.emplace_back(key, std::move(work));
}

void report_database_error(const std::string& line)
{
    std::lock_guard lock(g_sinkMutex);
    if (g_sink)
        g_sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

void set_database_error_sink(std::function<void(const std::string&)> sink)
{
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

HRESULT run_transaction(zp::objectstore::Database& db, const TransactionLabel& label, TransactionKind kind,
                        const std::function<void(Transaction&)>& body)
{
    using zp::objectstore::DatabaseError;
    using zp::objectstore::DatabaseErrorKind;
    const FrameDepth depth;
    try
    {
        return zp::objectstore::RunTransaction(db, label, kind, body) ==
                       zp::objectstore::TransactionOutcome::Committed
                   ? S_OK
                   : S_FALSE;
    }
    catch (const DatabaseError& e)
    {
        report_database_error(std::string("database error (") +
                              zp::objectstore::DatabaseErrorKindName(e.kind()) + "): " + e.what());
        return e.kind() == DatabaseErrorKind::NoSpace ? ZPS_E_NO_MEMORY : ZPS_E_DATABASE_EXCEPTION;
    }
    catch (const std::bad_alloc&)
    {
        report_database_error("database " + db.path() + ", transaction " + label.Text() + ": out of memory");
        return ZPS_E_NO_MEMORY;
    }
    catch (const std::exception& e)
    {
        // Not the database's fault, but no exception may leave a COM method; the work was rolled back.
        report_database_error("database " + db.path() + ", transaction " + label.Text() + ": " + e.what());
        return E_UNEXPECTED;
    }
}
} // namespace zp::server
