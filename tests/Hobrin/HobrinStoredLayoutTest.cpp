// The stored layout of the snapshot records, pinned by a kept database (HobrinSnapshots.db, written once by
// this test with ZP_WRITE_HOBRIN_FIXTURE=path): the kept file reads back field for field, and a database
// written now has the same tables, columns and SQL text and the same rows, byte for byte. A change to the
// record descriptions that moves, renames or retypes a column fails here before it reaches a site.
#include "HobrinRecordsFixture.h"
#include "ZpTesting.h"

#include "Server/ZPHobrin/HobrinIds.h"
#include "Server/ZPHobrin/Snapshot.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "ObjectStore/Database.h"
#include "ObjectStore/Query.h"
#include "ObjectStore/Transaction.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zp::hobrin::test
{
namespace
{
namespace fs = std::filesystem;
using zp::objectstore::Database;
using zp::objectstore::OpenMode;
using zp::objectstore::Query;
using zp::objectstore::RunTransaction;
using zp::objectstore::TransactionKind;

// The path comes from a build-time macro. Both tests copy this file into their own directory
// before opening it, so the kept one is not opened in place.
const fs::path kKeptFile = fs::path(ZP_HOBRIN_FIXTURE_DIR) / "HobrinSnapshots.db";

// Every value follows from uid or from the arguments, so ExpectHeader can work out the same values
// without shared state; the two functions must change together. For uid 3 the time is 45003.25,
// the source 103, the label "label 3" and the last data byte 3. The fraction .25 is exact in
// binary, which lets the reader compare the doubles with plain equality.
void Header(CSnapshot& s, Transaction& tx, std::int32_t uid, std::int32_t type, std::int32_t subType)
{
    s.m_dTime = 45000.25 + uid;
    s.m_lUID = uid;
    s.m_lSourceID = 100 + uid;
    s.m_nSnapshotType = type;
    s.m_nSnapshotSubType = subType;
    s.m_ostrLabel = "label " + std::to_string(uid);
    // A letter outside ASCII, so that a change in how text is encoded on its way to the column
    // shows up.
    s.m_ostrUser = "user Ü";
    // The leading zero byte would cut the data to nothing if it were ever handled as a C string,
    // and 0xFF would show a signed or text conversion. The cast is needed because a braced list
    // refuses to narrow an int.
    s.SetOCData(tx, std::vector<std::uint8_t>{0, 1, 0xFF, static_cast<std::uint8_t>(uid)});
}

// One snapshot of every kind, each from the shared records through the wire conversions.
void WriteAll(const fs::path& path)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Create(path, kSchemaVersion, db));
    // All five records are written in a single update transaction. A failing ASSERT inside the
    // lambda leaves only the lambda, not WriteAll or the calling test.
    RunTransaction(*db, ZP_TX_LABEL("fixture"), TransactionKind::Update,
                   [](Transaction& tx)
                   {
                       // ExpectAll looks for the collection this creates. The snapshots themselves
                       // are not inserted into it here; they are found again by type, through
                       // Only.
                       CreateSnapshotRoots(tx);
                       auto* mv = tx.New<CWendleSnapshot>();
                       Header(*mv, tx, 1, kTypeWendle, 0);
                       ASSERT_TRUE(FromWire(MakeMV(), *mv));
                       auto* fat = tx.New<CThreeDWendleFATSnapshot>();
                       Header(*fat, tx, 2, kTypeThreeD, kSubTypeFAT);
                       ASSERT_TRUE(FromWire(MakeFATProperties(), *fat));
                       // The three-dimensional kinds need two conversions: the properties go into
                       // the record itself, the levels into its m_levels member.
                       ASSERT_TRUE(FromWire(MakeFATLevels(), fat->m_levels));
                       auto* fap = tx.New<CThreeDWendleFAPSnapshot>();
                       Header(*fap, tx, 3, kTypeThreeD, kSubTypeFAP);
                       ASSERT_TRUE(FromWire(MakeFAPProperties(), *fap));
                       ASSERT_TRUE(FromWire(MakeFAPLevels(), fap->m_levels));
                       auto* sa = tx.New<CSpectrumAnalyzerSnapshot>();
                       Header(*sa, tx, 4, kTypeSpectrumAnalyzer, 0);
                       ASSERT_TRUE(FromWire(MakeSA(), *sa));
                       auto* demod = tx.New<CDemodAnalyzerSnapshot>();
                       Header(*demod, tx, 5, kTypeDemodAnalyzer, 0);
                       ASSERT_TRUE(FromWire(MakeDemod(), *demod));
                   });
    // The database has to be closed before the file is opened again, by ExpectAll, by WriteKept or
    // directly through SQLite in Dump.
    db->Close();
}

// The kept file as one compact file (VACUUM INTO folds the write-ahead log in).
void WriteKept(const fs::path& path, const fs::path& scratch)
{
    WriteAll(scratch);
    sqlite3* handle = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(scratch.c_str(), &handle));
    // VACUUM INTO refuses a target that already exists with content, so an earlier kept file has
    // to go first.
    fs::remove(path);
    const std::string vacuum = "VACUUM INTO '" + path.string() + "'";
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(handle, vacuum.c_str(), nullptr, nullptr, nullptr));
    sqlite3_close(handle);
}

// Fetches the single record of type S. None gives a failure and a null pointer, which callers must
// check before use; several give a failure but still return the first, so the field checks can go
// on.
template <class S> S* Only(Transaction& tx)
{
    std::vector<S*> all = tx.Select(Query<S>());
    EXPECT_EQ(1u, all.size());
    return all.empty() ? nullptr : all.front();
}

void ExpectHeader(CSnapshot& s, Transaction& tx, std::int32_t uid, std::int32_t type, std::int32_t subType)
{
    EXPECT_EQ(45000.25 + uid, s.m_dTime);
    EXPECT_EQ(uid, s.m_lUID);
    EXPECT_EQ(100 + uid, s.m_lSourceID);
    EXPECT_EQ(type, s.m_nSnapshotType);
    EXPECT_EQ(subType, s.m_nSnapshotSubType);
    EXPECT_EQ("label " + std::to_string(uid), s.m_ostrLabel);
    EXPECT_EQ("user Ü", s.m_ostrUser);
    // The size handed in, 100, is well above the four bytes Header stored.
    std::uint32_t size = 100;
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(CALL_OK, s.GetOCData(tx, size, bytes));
    EXPECT_EQ((std::vector<std::uint8_t>{0, 1, 0xFF, static_cast<std::uint8_t>(uid)}), bytes);
}

// Every field of every kind as it was written (the analyzer's dwRefLevel is never kept).
void ExpectAll(const fs::path& path)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Open(path, OpenMode::ReadOnly, db));
    RunTransaction(*db, ZP_TX_LABEL("read"), TransactionKind::ReadOnly,
                   [](Transaction& tx)
                   {
                       // The remaining checks dereference what they find, so a missing collection
                       // or record ends the lambda with ASSERT instead of EXPECT.
                       ASSERT_NE(nullptr, FindCollection(tx));
                       auto* mv = Only<CWendleSnapshot>(tx);
                       ASSERT_NE(nullptr, mv);
                       ExpectHeader(*mv, tx, 1, kTypeWendle, 0);
                       // The record derives from its properties struct; the cast selects the
                       // ToWire overload for that part alone. The header fields are checked
                       // separately by ExpectHeader.
                       EXPECT_TRUE(MakeMV() == ToWire(static_cast<const SMVProperties&>(*mv)));
                       EXPECT_EQ(MakeMV().date, *mv->DateText());
                       auto* fat = Only<CThreeDWendleFATSnapshot>(tx);
                       ASSERT_NE(nullptr, fat);
                       ExpectHeader(*fat, tx, 2, kTypeThreeD, kSubTypeFAT);
                       EXPECT_TRUE(MakeFATProperties() == ToWire(static_cast<const SFATProperties&>(*fat)));
                       EXPECT_TRUE(MakeFATLevels() == ToWire(fat->m_levels));
                       auto* fap = Only<CThreeDWendleFAPSnapshot>(tx);
                       ASSERT_NE(nullptr, fap);
                       ExpectHeader(*fap, tx, 3, kTypeThreeD, kSubTypeFAP);
                       EXPECT_TRUE(MakeFAPProperties() == ToWire(static_cast<const SFAPProperties&>(*fap)));
                       EXPECT_TRUE(MakeFAPLevels() == ToWire(fap->m_levels));
                       auto* sa = Only<CSpectrumAnalyzerSnapshot>(tx);
                       ASSERT_NE(nullptr, sa);
                       ExpectHeader(*sa, tx, 4, kTypeSpectrumAnalyzer, 0);
                       H::SAProperties expected = MakeSA();
                       // This field reads back as 0.0, so it is cleared in the expected value too.
                       // Every other field still takes part in the comparison of the whole struct.
                       expected.frequencyRange.parameters.dwRefLevel = 0.0;
                       EXPECT_TRUE(expected == ToWire(static_cast<const SSAProperties&>(*sa)));
                       auto* demod = Only<CDemodAnalyzerSnapshot>(tx);
                       ASSERT_NE(nullptr, demod);
                       ExpectHeader(*demod, tx, 5, kTypeDemodAnalyzer, 0);
                       EXPECT_TRUE(MakeDemod() == ToWire(static_cast<const SDemodHistory&>(*demod)));
                       // DateText returns a pointer: for the Wendle record above it leads to the
                       // stored text, while a demodulation record has no such text and gives null.
                       EXPECT_EQ(nullptr, demod->DateText());
                   });
    db->Close();
}

// Every statement of the schema and every cell of every table, as text with its storage class.
std::vector<std::string> Dump(const fs::path& path)
{
    // Reads the file through SQLite directly, not through the object store, so it shows what is
    // stored and not what the record descriptions make of it. If the file can't be opened the
    // result is empty.
    std::vector<std::string> lines;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        ADD_FAILURE() << "cannot open " << path;
        // SQLite usually hands out a handle even when opening fails, and that handle must be
        // closed as well.
        sqlite3_close(handle);
        return lines;
    }
    // Runs one statement and passes each result row to the callback. The ASSERT needs a function
    // returning void and leaves only this lambda, so Dump goes on after a bad statement.
    auto each = [&](const std::string& sql, auto&& row)
    {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr)) << sql;
        while (sqlite3_step(st) == SQLITE_ROW)
            row(st);
        sqlite3_finalize(st);
    };
    auto text = [](sqlite3_stmt* st, int i)
    {
        // The blob pointer is null for an empty value as well as for NULL, hence the test of p.
        // The type code in front keeps them apart: NULL becomes "5:", empty text "3:". Taking the
        // length from SQLite keeps zero bytes inside a value.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        return std::to_string(sqlite3_column_type(st, i)) + ":" +
               (p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string());
    };
    std::vector<std::string> tables;
    // Sorting by type and name makes the dump independent of the order in which tables and indexes
    // were created. The sql column is NULL for indexes SQLite makes itself, which text copes with.
    each("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name",
         [&](sqlite3_stmt* st)
         {
             lines.push_back("schema " + text(st, 0) + " " + text(st, 1) + " " + text(st, 2) + " " +
                             text(st, 3));
             // Only tables are collected for the second pass; an index has a schema line but can't
             // be selected from.
             if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "table")
                 tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
         });
    for (const std::string& table : tables)
    {
        // Some tables have no rowid: their rows in sorted order.
        std::vector<std::string> rows;
        // SELECT * returns columns in their declared order, so a moved column changes the row
        // lines as well as the schema line.
        each("SELECT * FROM \"" + table + "\"",
             [&](sqlite3_stmt* st)
             {
                 std::string line = "row " + table;
                 for (int i = 0; i < sqlite3_column_count(st); ++i)
                     line += " | " + std::string(sqlite3_column_name(st, i)) + "=" + text(st, i);
                 rows.push_back(line);
             });
        std::sort(rows.begin(), rows.end());
        lines.insert(lines.end(), rows.begin(), rows.end());
    }
    sqlite3_close(handle);
    return lines;
}

class HobrinStoredLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name together keep test processes running side by side out of each
        // other's directories.
        m_dir = fs::temp_directory_path() / ("hobrin-layout-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier process with the same id would make copy_file fail, since
        // it does not overwrite.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(HobrinStoredLayoutTest, KeptDatabaseReadsBackFieldForField)
{
    // The new file goes to the path in the variable, while the checks below still read kKeptFile.
    // They cover the new file only if the variable names that same path.
    if (const char* out = std::getenv("ZP_WRITE_HOBRIN_FIXTURE"))
        WriteKept(out, m_dir / "scratch.db");
    ASSERT_TRUE(fs::exists(kKeptFile)) << kKeptFile;
    const fs::path copy = m_dir / "kept.db";
    fs::copy_file(kKeptFile, copy);
    ExpectAll(copy);
}

TEST_F(HobrinStoredLayoutTest, NewDatabaseMatchesTheKeptOneByteForByte)
{
    const fs::path fresh = m_dir / "fresh.db";
    WriteAll(fresh);
    // Reading the fresh file back first separates a broken round trip from a changed layout, which
    // only the dumps below can show.
    ExpectAll(fresh);
    const fs::path copy = m_dir / "kept.db";
    fs::copy_file(kKeptFile, copy);
    const std::vector<std::string> kept = Dump(copy), now = Dump(fresh);
    // Two files that could not be opened would give two empty dumps, and those would compare
    // equal.
    ASSERT_FALSE(kept.empty());
    // The loop indexes both dumps with one counter, so their sizes must agree first.
    ASSERT_EQ(kept.size(), now.size());
    // Each line is cut to 400 characters to keep failure messages readable. A difference further
    // along, as in a long blob, is caught by the full comparison after the loop.
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i].substr(0, 400), now[i].substr(0, 400)) << "line " << i;
    EXPECT_TRUE(kept == now);
}
} // namespace
} // namespace zp::hobrin::test
