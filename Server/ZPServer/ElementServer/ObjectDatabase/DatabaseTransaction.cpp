// The central server's transaction frame over the object store.
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/AfterOutermostScope.h"

#include "Log/Log.h"
#include "ObjectStore/DatabaseError.h"

#include <algorithm>
#include <cstddef>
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

// The frames open on this thread and the work waiting for the outermost one to end, in the order queued.
struct AfterOutermost
{
    std::string key;
    std::function<void()> work;
    bool ifKept = false; // dropped when a frame that queued it does not keep its work
};
thread_local int t_frameDepth = 0;
thread_local std::vector<AfterOutermost> t_afterOutermost;

// Drops the work of run_after_outermost_transaction_if_kept queued since `mark` (the queue's length when a
// frame, or an attempt of it, began).
void drop_work_if_kept_since(std::size_t mark)
{
    if (mark >= t_afterOutermost.size())
        return;
    const auto first = t_afterOutermost.begin() + static_cast<std::ptrdiff_t>(mark);
    t_afterOutermost.erase(std::remove_if(first, t_afterOutermost.end(),
                                          [](const AfterOutermost& queued) { return queued.ifKept; }),
                           t_afterOutermost.end());
}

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
            for (auto& queued : pending)
                queued.work();
        }
    }
    FrameDepth(const FrameDepth&) = delete;
    FrameDepth& operator=(const FrameDepth&) = delete;
};

// The work a frame queued for "if kept" goes unless the frame committed (also when an exception leaves it);
// ends before FrameDepth, so that the outermost frame never runs it.
struct KeptWork
{
    std::size_t mark = t_afterOutermost.size();
    bool kept = false;
    KeptWork() = default;
    ~KeptWork()
    {
        if (!kept)
            drop_work_if_kept_since(mark);
    }
    KeptWork(const KeptWork&) = delete;
    KeptWork& operator=(const KeptWork&) = delete;
};

void queue_after_outermost(const std::string& key, std::function<void()> work, bool ifKept)
{
    if (t_frameDepth == 0)
    {
        work();
        return;
    }
    for (auto& queued : t_afterOutermost)
        if (queued.key == key)
        {
            // A request that holds whatever the frames do keeps the work queued by one that did not.
            queued.ifKept = queued.ifKept && ifKept;
            return;
        }
    t_afterOutermost.push_back({key, std::move(work), ifKept});
}
} // namespace

// The scope counts as a frame: the queue runs when the last frame of the thread, the scope among them, ends.
CAfterOutermostScope::CAfterOutermostScope()
{
    ++t_frameDepth;
}

CAfterOutermostScope::~CAfterOutermostScope()
{
    const FrameDepth last; // takes the scope's count over and runs the queue at its end if it is the last
    --t_frameDepth;
}

void run_after_outermost_transaction(const std::string& key, std::function<void()> work)
{
    queue_after_outermost(key, std::move(work), false);
}

void run_after_outermost_transaction_if_kept(const std::string& key, std::function<void()> work)
{
    queue_after_outermost(key, std::move(work), true);
}

void report_database_error(const std::string& line)
{
    // The process's log always has it (a full disk among them), wherever the log goes; the sink is extra.
    zp::log::Write(zp::log::Level::Error, "database", "%s", line.c_str());
    std::lock_guard lock(g_sinkMutex);
    if (g_sink)
        g_sink(line);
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
    KeptWork kept;
    try
    {
        // An attempt begun again after a busy database drops what the attempt before it queued.
        const auto attempt = [&](Transaction& tx)
        {
            drop_work_if_kept_since(kept.mark);
            body(tx);
        };
        kept.kept = zp::objectstore::RunTransaction(db, label, kind, attempt) ==
                    zp::objectstore::TransactionOutcome::Committed;
        return kept.kept ? S_OK : S_FALSE;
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
