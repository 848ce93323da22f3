// The benchmark's bare 3D snapshot log: a plain servant of IThreeDWendleFATSnapshotLog on a plain
// communicator (Ice's defaults, no frame, no object store) that makes the same security calls as Hobrin
// (CheckPermission on every call, GetSessionInfo when a snapshot is logged) and keeps the same data in
// hand-written SQLite: one row per snapshot (header, properties and levels in columns, the 500-entry arrays
// as BLOBs of their raw doubles) and the opaque block in a row of its own, every call its own transaction
// (WAL, synchronous=FULL, the object store's durable default).
//   HobrinBareServer SITE ssl|tcp LOCATOR CHECK-PROXY SESSION-PROXY DATABASE
// Prints the proxies of its two objects (each with its own current snapshot, as a viewer's log object of
// Hobrin), one a line, then serves until it is killed or its parent ends.
#include "HOBRINLib.h"
#include "ZPSecurity.h"

#include "PlainIce.h"

#include <Ice/Communicator.h>
#include <Ice/Config.h>
#include <Ice/Current.h>
#include <Ice/Initialize.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Proxy.h>

#include <sqlite3.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace
{
namespace H = Zephrin::Hobrin;
namespace S = Zephrin::Security;

// The methods answer on two channels. The return value is S_OK_CODE, or an E_ code when the
// arguments have the wrong shape or the database fails; the CALL_ codes go into `result` beside
// S_OK_CODE. The E_ constants are cast because their top bit is set, so as an int they are
// negative.
constexpr int S_OK_CODE = 0;
constexpr int E_INVALIDARG_CODE = static_cast<int>(0x80070057u);
constexpr int E_FAIL_CODE = static_cast<int>(0x80004005u);
constexpr int CALL_OK = 0, CALL_NO_PERMISSION = 1, CALL_NO_SNAPSHOT_EXISTS = 9, CALL_BUFFER_TOO_SMALL = 10;
// LogLevels accepts exactly kTraces arrays of kPoints doubles, and the schema has one column for
// each array, l0 to l14. Changing kTraces also means changing the schema, the UPDATE and the
// SELECT.
constexpr int kBit = 16, kTraces = 15, kPoints = 500;

// Run whole at every start, so each step must bear repeating: existing tables stay, and INSERT OR
// IGNORE keeps the uid counter where it stood. synchronous is a setting of the connection, not of
// the file, and has to be set each time. A column added here does not reach a table that already
// exists.
const char* const kSchema = R"sql(
PRAGMA journal_mode=WAL;
CREATE TABLE IF NOT EXISTS fat_snapshot (uid INTEGER PRIMARY KEY, time REAL, source INTEGER, type INTEGER,
    subtype INTEGER, label TEXT, user TEXT, block_size INTEGER,
    dwFreq BLOB, referenceLevel REAL, scale INTEGER, date TEXT, time_text TEXT, startFrequency REAL,
    stopFrequency REAL, port TEXT, isRibbon INTEGER, numTraces INTEGER, mpv TEXT, amplitudeUnits REAL,
    maxInputLevel REAL, p_uid INTEGER, slot INTEGER, portNumber INTEGER, location TEXT, address TEXT,
    defaultLocation TEXT, tpc REAL,
    l0 BLOB, l1 BLOB, l2 BLOB, l3 BLOB, l4 BLOB, l5 BLOB, l6 BLOB, l7 BLOB, l8 BLOB, l9 BLOB, l10 BLOB,
    l11 BLOB, l12 BLOB, l13 BLOB, l14 BLOB, numDataPoints INTEGER, JBNID INTEGER, portID INTEGER,
    testPointComp REAL, majorRev INTEGER, minorRev INTEGER);
CREATE TABLE IF NOT EXISTS fat_block (uid INTEGER PRIMARY KEY, bytes BLOB);
CREATE TABLE IF NOT EXISTS next_uid (id INTEGER PRIMARY KEY, next INTEGER);
INSERT OR IGNORE INTO next_uid VALUES (1, 0);
PRAGMA synchronous=FULL;
)sql";

// One prepared statement, reset after use.
class CStatement
{
public:
    // A failed prepare is not reported here: it leaves m_st null, and sqlite3_step on a null
    // statement returns an error code, neither SQLITE_ROW nor SQLITE_DONE.
    CStatement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr); }
    // Finalizes rather than resets. The methods declare their statements after the lock, so these
    // are gone before the mutex is released.
    ~CStatement() { sqlite3_finalize(m_st); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    sqlite3_stmt* operator*() const { return m_st; }

private:
    sqlite3_stmt* m_st = nullptr;
};

bool Run(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Binds the array's memory as it stands, 500 doubles giving 4000 bytes. SQLITE_TRANSIENT makes
// SQLite take its own copy, so the sequence need not live until the step.
void BindDoubles(sqlite3_stmt* st, int index, const H::DoubleSeq& v)
{
    sqlite3_bind_blob(st, index, v.data(), static_cast<int>(v.size() * sizeof(double)), SQLITE_TRANSIENT);
}
void BindText(sqlite3_stmt* st, int index, const std::string& s)
{
    sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}
// The length comes from the BLOB's size: 4000 bytes give 500 doubles. A NULL column has 0 bytes
// and gives an empty sequence, and the copy is skipped because its blob pointer is null.
H::DoubleSeq ColumnDoubles(sqlite3_stmt* st, int column)
{
    H::DoubleSeq v(static_cast<std::size_t>(sqlite3_column_bytes(st, column)) / sizeof(double));
    if (!v.empty())
        std::memcpy(v.data(), sqlite3_column_blob(st, column), v.size() * sizeof(double));
    return v;
}
// NULL, as in the property columns before LogProperties has run, becomes an empty string. The text
// is fetched before its byte count so that the count is that of the UTF-8 form, and it is copied
// because SQLite's pointer lasts no longer than the current row.
std::string ColumnText(sqlite3_stmt* st, int column)
{
    const auto* text = sqlite3_column_text(st, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(st, column)))
                : std::string();
}

// What the objects share: the one connection and the security server's proxies.
struct Shared
{
    sqlite3* db = nullptr;
    // A transaction belongs to the connection, not to the object that began it. The methods
    // therefore hold the mutex from BEGIN to the end of Finish; otherwise the other object's BEGIN
    // would fail or its writes would join this transaction.
    std::mutex mutex; // the connection
    std::shared_ptr<S::ICheckPermissionPrx> check;
    std::shared_ptr<S::ISecuritySessionPrx> session;
};

// LogSnapshot and a successful RetrieveSnapshot choose the current snapshot, and the remaining
// calls read or update that row without naming a uid. Each method checks its arguments, if it has
// such a check, asks the security server, then takes the mutex and runs one transaction ended by
// Finish. The remote calls come before the lock, so waiting for them does not hold up the other
// object's database work.
class CBareFATLog final : public H::IThreeDWendleFATSnapshotLog
{
public:
    // The pointers are copied here, so Shared must be filled in before a log object is made. The
    // mutex is kept by reference, so Shared must also last as long as calls are served.
    explicit CBareFATLog(Shared& shared)
        : m_db(shared.db), m_mutex(shared.mutex), m_check(shared.check), m_session(shared.session)
    {
    }

    int LogSnapshot(int token, H::HeaderInfo header, int& result, const Ice::Current&) override
    {
        // Days since 30 December 1899 in UTC, with the time of day as the fraction; 25569 is 1
        // January 1970, so 43200 seconds after that midnight gives 25569.5. It is read first so
        // that the security calls do not delay the stored time.
        const double received = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
        if ((result = Check(token)) != CALL_OK)
            return S_OK_CODE;
        std::string user, fullName, group, version;
        short groupId = 0;
        // A failure returned by GetSessionInfo does not stop the logging; the snapshot is stored
        // with an empty user name.
        int code = -1;
        if (m_session->GetSessionInfo(token, user, fullName, group, groupId, version, code) != S_OK_CODE ||
            code != CALL_OK)
            user.clear();
        std::lock_guard lock(m_mutex);
        // IMMEDIATE takes the write lock at once, so a database locked by another writer fails
        // here, before anything has changed and with nothing to roll back.
        if (!Run(m_db, "BEGIN IMMEDIATE"))
            return E_FAIL_CODE;
        // Stores the raised counter and returns the value before it: with next at 41 it stores 42
        // and yields uid 41. The first uid is 0. As this shares the insert's transaction, a
        // rollback gives the number back.
        CStatement next(m_db, "UPDATE next_uid SET next = next + 1 WHERE id = 1 RETURNING next - 1");
        bool ok = sqlite3_step(*next) == SQLITE_ROW;
        const sqlite3_int64 uid = ok ? sqlite3_column_int64(*next, 0) : 0;
        // The second step runs the UPDATE to its end. SQLite refuses COMMIT while a writing
        // statement is still in progress.
        ok = ok && sqlite3_step(*next) == SQLITE_DONE;
        // Type and subtype are fixed for this log. block_size starts at 0, and the columns not
        // listed stay NULL until LogProperties and LogLevels fill them.
        CStatement insert(m_db, "INSERT INTO fat_snapshot (uid, time, source, type, subtype, label, user, "
                                "block_size) VALUES (?, ?, ?, 2, 1, ?, ?, 0)");
        sqlite3_bind_int64(*insert, 1, uid);
        sqlite3_bind_double(*insert, 2, received);
        sqlite3_bind_int(*insert, 3, header.lSourceID);
        BindText(*insert, 4, header.bstrLabel);
        BindText(*insert, 5, user);
        ok = ok && sqlite3_step(*insert) == SQLITE_DONE;
        if (!Finish(ok))
            return E_FAIL_CODE;
        // Set only after the commit, so a failed call leaves the earlier current snapshot
        // selected. The uid is not returned to the caller; later calls reach the new row through
        // this field.
        m_current = uid;
        return S_OK_CODE;
    }

    int RetrieveSnapshot(int token, int uid, std::string& label, std::string& user, int& result,
                         const Ice::Current&) override
    {
        label.clear();
        user.clear();
        if ((result = Check(token)) != CALL_OK)
            return S_OK_CODE;
        std::lock_guard lock(m_mutex);
        if (!Run(m_db, "BEGIN"))
            return E_FAIL_CODE;
        CStatement select(m_db, "SELECT label, user FROM fat_snapshot WHERE uid = ?");
        sqlite3_bind_int(*select, 1, uid);
        const int step = sqlite3_step(*select);
        if (step == SQLITE_ROW)
        {
            label = ColumnText(*select, 0);
            user = ColumnText(*select, 1);
            // Moves only when the row was found; an unknown uid leaves the earlier selection in
            // place.
            m_current = uid;
        }
        else
            result = CALL_NO_SNAPSHOT_EXISTS;
        // SQLITE_DONE means that no row matched, which is a normal answer carried in `result`.
        // Other step codes are database errors and lead to a rollback and E_FAIL_CODE.
        return Finish(step == SQLITE_ROW || step == SQLITE_DONE) ? S_OK_CODE : E_FAIL_CODE;
    }

    int LogOCData(int token, int size, H::ByteSeq bytes, int& result, const Ice::Current&) override
    {
        // The sign is tested first because a negative size would turn into a huge unsigned number
        // in the cast. This return comes before the permission check and leaves `result` unset.
        if (size < 0 || static_cast<std::size_t>(size) != bytes.size())
            return E_INVALIDARG_CODE;
        if ((result = CheckCurrent(token)) != CALL_OK)
            return S_OK_CODE;
        std::lock_guard lock(m_mutex);
        if (!Run(m_db, "BEGIN IMMEDIATE"))
            return E_FAIL_CODE;
        // REPLACE lets a second call for the same snapshot overwrite its block. The block and its
        // block_size are written in one transaction, so a reader does not see one without the
        // other.
        CStatement block(m_db, "INSERT OR REPLACE INTO fat_block (uid, bytes) VALUES (?, ?)");
        sqlite3_bind_int64(*block, 1, m_current);
        // SQLITE_STATIC avoids a copy of the block: `bytes` is this call's own parameter and
        // outlives the statement.
        sqlite3_bind_blob(*block, 2, bytes.data(), size, SQLITE_STATIC);
        CStatement header(m_db, "UPDATE fat_snapshot SET block_size = ? WHERE uid = ?");
        sqlite3_bind_int(*header, 1, size);
        sqlite3_bind_int64(*header, 2, m_current);
        return Finish(sqlite3_step(*block) == SQLITE_DONE && sqlite3_step(*header) == SQLITE_DONE)
                   ? S_OK_CODE
                   : E_FAIL_CODE;
    }

    int LogLevels(int token, H::FATSavedTraces levels, int& result, const Ice::Current&) override
    {
        // These checks are what let the binding loop below index the traces 0 to 14 without a
        // further test, and they keep the stored BLOBs at 4000 bytes each.
        if (levels.Data.size() != kTraces)
            return E_INVALIDARG_CODE;
        for (const auto& trace : levels.Data)
            if (trace.dwLevel.size() != kPoints)
                return E_INVALIDARG_CODE;
        if ((result = CheckCurrent(token)) != CALL_OK)
            return S_OK_CODE;
        std::lock_guard lock(m_mutex);
        if (!Run(m_db, "BEGIN IMMEDIATE"))
            return E_FAIL_CODE;
        CStatement update(m_db,
                          "UPDATE fat_snapshot SET l0 = ?1, l1 = ?2, l2 = ?3, l3 = ?4, l4 = ?5, l5 = ?6, "
                          "l6 = ?7, l7 = ?8, l8 = ?9, l9 = ?10, l10 = ?11, l11 = ?12, l12 = ?13, "
                          "l13 = ?14, l14 = ?15, numDataPoints = ?16, JBNID = ?17, portID = ?18, "
                          "testPointComp = ?19, majorRev = ?20, minorRev = ?21 WHERE uid = ?22");
        // Parameters count from 1: trace 0 goes to ?1 and l0, trace 14 to ?15 and l14, which is
        // why the other values begin at 16.
        for (int t = 0; t < kTraces; ++t)
            BindDoubles(*update, t + 1, levels.Data[static_cast<std::size_t>(t)].dwLevel);
        const H::MonDataInfo& info = levels.dataInfo;
        sqlite3_bind_int(*update, 16, info.numDataPoints);
        sqlite3_bind_int(*update, 17, info.JBNID);
        sqlite3_bind_int(*update, 18, info.portID);
        sqlite3_bind_double(*update, 19, info.testPointComp);
        sqlite3_bind_int(*update, 20, info.monPlanRev.uMajorRevNo);
        sqlite3_bind_int(*update, 21, info.monPlanRev.uMinorRevNo);
        sqlite3_bind_int64(*update, 22, m_current);
        return Finish(sqlite3_step(*update) == SQLITE_DONE) ? S_OK_CODE : E_FAIL_CODE;
    }

    int LogProperties(int token, H::FATMV3DHistoricalData p, int& result, const Ice::Current&) override
    {
        if (p.dwFreq.size() != kPoints)
            return E_INVALIDARG_CODE;
        if ((result = CheckCurrent(token)) != CALL_OK)
            return S_OK_CODE;
        std::lock_guard lock(m_mutex);
        if (!Run(m_db, "BEGIN IMMEDIATE"))
            return E_FAIL_CODE;
        // Replaces the whole set of properties at once. A new field needs a column in the schema,
        // a place here and in RetrieveProperties' SELECT, and the same order in the numbers bound
        // or read.
        CStatement update(m_db,
                          "UPDATE fat_snapshot SET dwFreq = ?1, referenceLevel = ?2, scale = ?3, date = ?4, "
                          "time_text = ?5, startFrequency = ?6, stopFrequency = ?7, port = ?8, "
                          "isRibbon = ?9, numTraces = ?10, mpv = ?11, amplitudeUnits = ?12, "
                          "maxInputLevel = ?13, p_uid = ?14, slot = ?15, portNumber = ?16, location = ?17, "
                          "address = ?18, defaultLocation = ?19, tpc = ?20 WHERE uid = ?21");
        sqlite3_stmt* st = *update;
        BindDoubles(st, 1, p.dwFreq);
        sqlite3_bind_double(st, 2, p.referenceLevel);
        sqlite3_bind_int(st, 3, p.scale);
        BindText(st, 4, p.date);
        // Goes to time_text, since the column `time` holds the moment at which LogSnapshot was
        // called.
        BindText(st, 5, p.time);
        sqlite3_bind_double(st, 6, p.startFrequency);
        sqlite3_bind_double(st, 7, p.stopFrequency);
        BindText(st, 8, p.port);
        sqlite3_bind_int(st, 9, p.isRibbon);
        sqlite3_bind_int(st, 10, p.numTraces);
        BindText(st, 11, p.mpv);
        sqlite3_bind_double(st, 12, p.amplitudeUnits);
        sqlite3_bind_double(st, 13, p.maxInputLevel);
        // The uid inside the properties is plain data kept in p_uid. The row is chosen by
        // m_current, bound last.
        sqlite3_bind_int(st, 14, p.uid);
        sqlite3_bind_int(st, 15, p.slot);
        sqlite3_bind_int(st, 16, p.portNumber);
        BindText(st, 17, p.location);
        BindText(st, 18, p.address);
        BindText(st, 19, p.defaultLocation);
        sqlite3_bind_double(st, 20, p.tpc);
        sqlite3_bind_int64(st, 21, m_current);
        return Finish(sqlite3_step(st) == SQLITE_DONE) ? S_OK_CODE : E_FAIL_CODE;
    }

    int RetrieveOCData(int token, int bufferLength, int& size, H::ByteSeq& bytes, int& result,
                       const Ice::Current&) override
    {
        bytes.clear();
        if ((result = CheckCurrent(token)) != CALL_OK)
            return S_OK_CODE;
        std::lock_guard lock(m_mutex);
        if (!Run(m_db, "BEGIN"))
            return E_FAIL_CODE;
        // The LEFT JOIN still gives a row when no block has been logged: block_size is then 0 and
        // the bytes are NULL, so the caller gets an empty block. An inner join would report the
        // snapshot as missing.
        CStatement select(m_db, "SELECT s.block_size, b.bytes FROM fat_snapshot s LEFT JOIN fat_block b "
                                "ON b.uid = s.uid WHERE s.uid = ?");
        sqlite3_bind_int64(*select, 1, m_current);
        const bool found = sqlite3_step(*select) == SQLITE_ROW;
        if (found)
        {
            const auto stored = static_cast<std::uint32_t>(sqlite3_column_int64(*select, 0));
            // A block that exactly fits passes. With 1000 bytes stored and a buffer of 600, `size`
            // comes back as 600, `bytes` stays empty and `result` is CALL_BUFFER_TOO_SMALL, while
            // the method still returns S_OK_CODE.
            if (stored > static_cast<std::uint32_t>(bufferLength))
            {
                size = bufferLength;
                result = CALL_BUFFER_TOO_SMALL;
            }
            else
            {
                const auto* blob = static_cast<const Ice::Byte*>(sqlite3_column_blob(*select, 1));
                // Copied here because the blob pointer belongs to the statement and ends with it.
                bytes.assign(blob, blob + stored);
                size = static_cast<int>(stored);
            }
        }
        else
            result = CALL_NO_SNAPSHOT_EXISTS;
        // The SELECT is still standing on its row, which SQLite allows at COMMIT for a reading
        // statement; its read lock ends when the statement is finalized on return.
        return Finish(true) ? S_OK_CODE : E_FAIL_CODE;
    }

    int RetrieveLevels(int token, H::FATSavedTraces& levels, int& result, const Ice::Current&) override
    {
        if ((result = CheckCurrent(token)) != CALL_OK)
            return S_OK_CODE;
        std::lock_guard lock(m_mutex);
        if (!Run(m_db, "BEGIN"))
            return E_FAIL_CODE;
        CStatement select(m_db, "SELECT l0, l1, l2, l3, l4, l5, l6, l7, l8, l9, l10, l11, l12, l13, l14, "
                                "numDataPoints, JBNID, portID, testPointComp, majorRev, minorRev "
                                "FROM fat_snapshot WHERE uid = ?");
        sqlite3_bind_int64(*select, 1, m_current);
        sqlite3_stmt* st = *select;
        if (sqlite3_step(st) == SQLITE_ROW)
        {
            // A snapshot whose levels were never logged still yields 15 traces, each empty, and
            // zeros for the numbers, because SQLite reads NULL as 0.
            levels.Data.resize(kTraces);
            for (int t = 0; t < kTraces; ++t)
                levels.Data[static_cast<std::size_t>(t)].dwLevel = ColumnDoubles(st, t);
            // Columns count from 0, so these numbers are one below the parameters of LogLevels:
            // numDataPoints is bound as ?16 and read as 15.
            levels.dataInfo.numDataPoints = static_cast<short>(sqlite3_column_int(st, 15));
            levels.dataInfo.JBNID = static_cast<short>(sqlite3_column_int(st, 16));
            levels.dataInfo.portID = static_cast<short>(sqlite3_column_int(st, 17));
            levels.dataInfo.testPointComp = sqlite3_column_double(st, 18);
            levels.dataInfo.monPlanRev.uMajorRevNo = static_cast<short>(sqlite3_column_int(st, 19));
            levels.dataInfo.monPlanRev.uMinorRevNo = static_cast<short>(sqlite3_column_int(st, 20));
        }
        else
            result = CALL_NO_SNAPSHOT_EXISTS;
        return Finish(true) ? S_OK_CODE : E_FAIL_CODE;
    }

    int RetrieveProperties(int token, H::FATMV3DHistoricalData& p, int& result, const Ice::Current&) override
    {
        if ((result = CheckCurrent(token)) != CALL_OK)
            return S_OK_CODE;
        std::lock_guard lock(m_mutex);
        if (!Run(m_db, "BEGIN"))
            return E_FAIL_CODE;
        CStatement select(m_db,
                          "SELECT dwFreq, referenceLevel, scale, date, time_text, startFrequency, "
                          "stopFrequency, port, isRibbon, numTraces, mpv, amplitudeUnits, maxInputLevel, "
                          "p_uid, slot, portNumber, location, address, defaultLocation, tpc "
                          "FROM fat_snapshot WHERE uid = ?");
        sqlite3_bind_int64(*select, 1, m_current);
        sqlite3_stmt* st = *select;
        if (sqlite3_step(st) == SQLITE_ROW)
        {
            // The numbers follow the order of the SELECT list, so a name inserted in its middle
            // shifts all those after it.
            p.dwFreq = ColumnDoubles(st, 0);
            p.referenceLevel = sqlite3_column_double(st, 1);
            p.scale = sqlite3_column_int(st, 2);
            p.date = ColumnText(st, 3);
            p.time = ColumnText(st, 4);
            p.startFrequency = sqlite3_column_double(st, 5);
            p.stopFrequency = sqlite3_column_double(st, 6);
            p.port = ColumnText(st, 7);
            p.isRibbon = sqlite3_column_int(st, 8);
            p.numTraces = sqlite3_column_int(st, 9);
            p.mpv = ColumnText(st, 10);
            p.amplitudeUnits = sqlite3_column_double(st, 11);
            p.maxInputLevel = sqlite3_column_double(st, 12);
            p.uid = sqlite3_column_int(st, 13);
            p.slot = sqlite3_column_int(st, 14);
            p.portNumber = sqlite3_column_int(st, 15);
            p.location = ColumnText(st, 16);
            p.address = ColumnText(st, 17);
            p.defaultLocation = ColumnText(st, 18);
            p.tpc = sqlite3_column_double(st, 19);
        }
        else
            result = CALL_NO_SNAPSHOT_EXISTS;
        return Finish(true) ? S_OK_CODE : E_FAIL_CODE;
    }

private:
    // Turns the security server's two answers into one code. Granted with code 0 gives CALL_OK;
    // code 30 is passed on as 30, whatever `granted` says; the rest, a failed return included,
    // becomes CALL_NO_PERMISSION. An Ice exception is not caught here and leaves the calling
    // method.
    int Check(int token)
    {
        int granted = 0, code = -1;
        if (m_check->CheckPermission(token, kBit, granted, code) != S_OK_CODE)
            return CALL_NO_PERMISSION;
        return granted && code == CALL_OK ? CALL_OK : code == 30 ? 30 : CALL_NO_PERMISSION;
    }
    // Permission comes first, so a refused token gets the refusal even when no snapshot is
    // selected. The test is for below 0 because uid 0 is a real snapshot.
    int CheckCurrent(int token)
    {
        const int code = Check(token);
        return code != CALL_OK ? code : m_current < 0 ? CALL_NO_SNAPSHOT_EXISTS : CALL_OK;
    }
    // Commits the open transaction, or rolls it back when a step failed.
    bool Finish(bool ok)
    {
        // A COMMIT that fails also falls through to the rollback; a transaction left open would
        // make the next BEGIN on this connection fail.
        if (ok && Run(m_db, "COMMIT"))
            return true;
        // The outcome is ignored: after some errors SQLite has already rolled back by itself, and
        // this then merely reports that no transaction is open.
        Run(m_db, "ROLLBACK");
        return false;
    }

    sqlite3* m_db;
    std::mutex& m_mutex;
    std::shared_ptr<S::ICheckPermissionPrx> m_check;
    std::shared_ptr<S::ISecuritySessionPrx> m_session;
    // -1 means none chosen yet. It lives in memory only, so after a restart a client must log or
    // retrieve a snapshot before the other calls work.
    sqlite3_int64 m_current = -1; // a viewer's object: its calls come one after the other
};
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 7)
    {
        std::fprintf(stderr,
                     "usage: HobrinBareServer SITE ssl|tcp LOCATOR CHECK-PROXY SESSION-PROXY DATABASE\n");
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the benchmark
    const std::string site = argv[1];
    const std::string transport = argv[2];
    sqlite3* db = nullptr;
    // sqlite3_open normally gives a handle even when it fails, which is where the message comes
    // from; the pointer is null only when SQLite could not allocate one.
    if (sqlite3_open(argv[6], &db) != SQLITE_OK || !Run(db, kSchema))
    {
        std::fprintf(stderr, "HobrinBareServer: %s\n", db ? sqlite3_errmsg(db) : "no database");
        return 1;
    }
    try
    {
        Ice::InitializationData init;
        init.properties = PlainProperties(site, transport, "server");
        init.properties->setProperty("Ice.Default.Locator", argv[3]);
        // No port is given, so the system picks a free one, and clients learn it from the printed
        // proxies. The address keeps the server reachable from this machine only.
        init.properties->setProperty("Bare.Endpoints", transport + " -h 127.0.0.1");
        Ice::CommunicatorHolder holder(init);
        Shared shared;
        shared.db = db;
        // uncheckedCast makes no remote call, so a security server that is down or a proxy of the
        // wrong type shows only at the first log call.
        shared.check = Ice::uncheckedCast<S::ICheckPermissionPrx>(holder->stringToProxy(argv[4]));
        shared.session = Ice::uncheckedCast<S::ISecuritySessionPrx>(holder->stringToProxy(argv[5]));
        auto adapter = holder->createObjectAdapter("Bare");
        // The order of the names is the order of the printed lines: the saver's proxy, then the
        // opener's. Both objects work on the same Shared.
        for (const char* name : {"bare-saver", "bare-opener"})
            std::printf("%s\n", holder
                                    ->proxyToString(adapter->add(std::make_shared<CBareFATLog>(shared),
                                                                 Ice::stringToIdentity(name)))
                                    .c_str());
        adapter->activate();
        // Output to a pipe is buffered, so the flush is what hands the lines to the reader. Coming
        // after activate, it announces the proxies once the adapter accepts calls.
        std::fflush(stdout);
        holder->waitForShutdown();
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "HobrinBareServer: %s\n", e.what());
        return 1;
    }
    // Reached after the block above has destroyed the communicator, so no call can still be using
    // the connection.
    sqlite3_close(db);
    return 0;
}
