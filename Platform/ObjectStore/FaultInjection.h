// A thin fault shim under the object store for tests: fail the Nth SQLite step, begin or commit, once or from
// then on, with a chosen SQLite result code (SQLITE_BUSY to force a retry, SQLITE_FULL or SQLITE_IOERR to
// fail). Counting is process-wide; production code never arms it.
#pragma once

namespace zp::objectstore
{
enum class FaultPoint
{
    Step,  // any statement step inside a transaction body (reads and writes)
    Write, // steps of statements that change the database
    Begin, // beginning a top-level transaction
    Commit // committing a top-level transaction
};

class FaultInjection
{
public:
    // Fails the nth (1-based) event at `point` with `sqliteCode`; with `sticky` every later one fails too.
    static void Arm(FaultPoint point, int nth, int sqliteCode, bool sticky = false);
    static void Disarm();
    // How many faults fired since the last Arm.
    static int Fired();

    // Called by the layer: the code to fail with, or 0.
    static int Check(FaultPoint point);
};
} // namespace zp::objectstore
