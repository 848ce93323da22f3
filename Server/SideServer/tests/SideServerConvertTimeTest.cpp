// ConvertTime over a test record class: the count lines, "not converted" with the difference, the root that
// makes a second run convert nothing, and no log file while "Logging" is missing or 0.
#include "Server/SideServer/SideTransaction.h"
#include "Server/SideServer/TimeConversion.h"

#include "SideServerTestRecords.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Registry/RegistryKey.h"
#include "Time/OleDateTime.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace zp::server
{
namespace
{
using test::CSideTestRecord;
using zp::objectstore::Query;

// Gives each test its own scratch directory with a database of three convertible records, a
// registry hive and a log path. SetUp fixes the time zone to Central European Time, one hour ahead
// of UTC in winter and two in summer, so the expected times do not depend on the machine.
class SideServerConvertTimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
        ::setenv("ZP_REG_HKLM", (m_dir.path() / "HKLM.hive").c_str(), 1);
        // The last argument is false, so the database starts without the timeConverted root; with
        // true the first ConvertTime would find the marker and convert nothing.
        ASSERT_HR(S_OK, CreateSideDatabase(
                            m_path, 1, ZP_TX_LABEL("tx_create"),
                            [](Transaction& tx) {
                                // The root must refer to some object, or the job would report a
                                // missing collection. This extra record gets no id here and is not
                                // among the three that the job's query, which leaves out id 0, is
                                // expected to find.
                                tx.SetRoot("Records",
                                           zp::objectstore::Ref<CSideTestRecord>(tx.New<CSideTestRecord>()));
                            },
                            false));
        // Noon in January becomes 11:00 UTC and noon in July 10:00 UTC, so the two records cover
        // both offsets.
        AddRecord(1, COleDateTime(2020, 1, 15, 12, 0, 0).m_dt);
        AddRecord(2, COleDateTime(2020, 7, 15, 12, 0, 0).m_dt);
        AddRecord(99, COleDateTime(2020, 7, 15, 12, 0, 0).m_dt); // its callback refuses
    }
    void TearDown() override { ::unsetenv("ZP_REG_HKLM"); }

    // With no value the registry entry is deleted, which is how a test gets a missing "Logging".
    // The result of the deletion is ignored because the entry may not have been there.
    void SetLogging(std::optional<DWORD> value)
    {
        zp::reg::CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKeyName, KEY_WRITE, key));
        if (value)
            ASSERT_EQ(ERROR_SUCCESS, key.WriteDword("Logging", *value));
        else
            (void)key.DeleteValue("Logging");
    }

    void AddRecord(LONG id, double time)
    {
        ASSERT_EQ(CALL_OK, RunSideTransaction(m_path, ZP_TX_LABEL("tx_add"), TransactionKind::Update,
                                              [&](Transaction& tx)
                                              {
                                                  auto* r = tx.New<CSideTestRecord>();
                                                  r->m_lId = id;
                                                  r->m_dTime = time;
                                                  return static_cast<std::int32_t>(CALL_OK);
                                              }));
    }

    // Describes the test collection in the way a server does: a log file, the line for a missing
    // collection and a function that lists the record callbacks.
    TimeConversionJob Job()
    {
        TimeConversionJob job;
        job.logFile = m_log;
        job.missingCollectionLine = "ConvertTime(): ***ERROR*** No Test Collection!\n";
        job.records = [](Transaction& tx) -> std::optional<std::vector<RecordConversion>>
        {
            // nullopt means that the collection is missing; an empty vector would mean a
            // collection with nothing to convert, and the database would be marked as done.
            if (!tx.RootRef<CSideTestRecord>("Records"))
                return std::nullopt;
            std::vector<RecordConversion> records;
            // The callbacks keep pointers to the selected records. That works because ConvertTime
            // calls them inside the same transaction that selected them.
            for (CSideTestRecord* r : tx.Select(
                     Query<CSideTestRecord>().Where(zp::objectstore::Member(&CSideTestRecord::m_lId) != 0)))
                records.push_back(
                    [r](CTimeConverter& c)
                    {
                        // Refuses before writing anything, so record 99 appears in the log only as
                        // a difference between the counts.
                        if (r->m_lId == 99)
                            return false;
                        c.Log().Write("$$$ Converting Record %d\n", static_cast<int>(r->m_lId));
                        // The result has to be stored back here; ToUtc only converts and logs.
                        r->m_dTime = c.ToUtc("CSideTestRecord::m_dTime,%lf,", r->m_dTime);
                        return true;
                    });
            return records;
        };
        return job;
    }

    // A file that does not exist reads as an empty string, so tests for a missing log check the
    // file itself.
    std::string LogText() const
    {
        std::ifstream in(m_log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static constexpr const char* kServerKeyName = "Software\\Kestrow\\YD\\Server";
    // Must be declared before m_path and m_log, whose initialisers use it.
    zp::testing::ScratchDir m_dir;
    std::string m_path = (m_dir.path() / "side.db").string();
    std::string m_log = (m_dir.path() / "ZPTestTimeConvert.csv").string();
};

TEST_F(SideServerConvertTimeTest, WritesTheCountLinesAndTheDifference)
{
    SetLogging(1);
    EXPECT_EQ(CALL_OK, ConvertTime(m_path, Job(), ZP_TX_LABEL("convert_time")));
    // Prints the expected numbers with the same "%lf" as the converter: the winter pair is
    // 43845.500000,43845.458333 and the summer pair 44027.500000,44027.416667.
    char winter[64], summer[64];
    std::snprintf(winter, sizeof winter, "%lf,%lf", COleDateTime(2020, 1, 15, 12, 0, 0).m_dt,
                  COleDateTime(2020, 1, 15, 11, 0, 0).m_dt);
    std::snprintf(summer, sizeof summer, "%lf,%lf", COleDateTime(2020, 7, 15, 12, 0, 0).m_dt,
                  COleDateTime(2020, 7, 15, 10, 0, 0).m_dt);
    // Three records are listed and two converted, so the last line reports 3 - 2 = 1.
    EXPECT_EQ(std::string("Zephrin v1.1+ Time Conversion\n"
                          "ConvertTime(): Number of elements to be converted,3\n"
                          "$$$ Converting Record 1\n"
                          "CSideTestRecord::m_dTime,") +
                  winter + "\n$$$ Converting Record 2\nCSideTestRecord::m_dTime," + summer +
                  "\nConvertTime(): Number of elements converted,2\n"
                  "ConvertTime(): ***ERROR*** Number of elements not converted,1\n",
              LogText());

    // Done once: the second run converts nothing and writes only the title.
    EXPECT_EQ(CALL_OK, ConvertTime(m_path, Job(), ZP_TX_LABEL("convert_time")));
    // The whole text is compared, so this also shows that a new run replaces the old log instead
    // of adding to it.
    EXPECT_EQ("Zephrin v1.1+ Time Conversion\n", LogText());
    int converted = 0;
    EXPECT_EQ(CALL_OK, RunSideTransaction(m_path, ZP_TX_LABEL("tx"), TransactionKind::ReadOnly,
                                          [&](Transaction& tx)
                                          {
                                              // Only record 1 at exactly 11:00 counts. Had the
                                              // second run converted again, it would stand at
                                              // 10:00 and the sum would be 0.
                                              for (auto* r : tx.Select(Query<CSideTestRecord>()))
                                                  converted +=
                                                      r->m_lId == 1 &&
                                                      r->m_dTime == COleDateTime(2020, 1, 15, 11, 0, 0).m_dt;
                                              return static_cast<std::int32_t>(CALL_OK);
                                          }));
    EXPECT_EQ(1, converted);
}

TEST_F(SideServerConvertTimeTest, NoLogFileWhileLoggingIsMissingOrZero)
{
    // The conversion itself must succeed without a log, so the result code is checked along with
    // the absent file.
    SetLogging(std::nullopt);
    EXPECT_EQ(CALL_OK, ConvertTime(m_path, Job(), ZP_TX_LABEL("convert_time")));
    EXPECT_FALSE(std::filesystem::exists(m_log));
    // Replaces the database with one that has neither records nor marker, so that the next run
    // takes the error path, which must not create a log either.
    ASSERT_HR(S_OK, CreateSideDatabase(
                        m_path, 1, ZP_TX_LABEL("tx_create"), [](Transaction&) {}, false));
    SetLogging(0);
    EXPECT_EQ(CALL_NO_COLLECTION_EXISTS, ConvertTime(m_path, Job(), ZP_TX_LABEL("convert_time")));
    EXPECT_FALSE(std::filesystem::exists(m_log));
}

TEST_F(SideServerConvertTimeTest, FailuresWriteTheirLines)
{
    SetLogging(1);
    // The path names a file that was never created; opening for update must fail rather than make
    // one.
    EXPECT_EQ(CALL_NO_DATABASE_EXISTS,
              ConvertTime((m_dir.path() / "none.db").string(), Job(), ZP_TX_LABEL("convert_time")));
    EXPECT_EQ("Zephrin v1.1+ Time Conversion\nConvertTime(): ***ERROR*** Unable to open database!\n",
              LogText());
    ASSERT_HR(S_OK, CreateSideDatabase(
                        m_path, 1, ZP_TX_LABEL("tx_create"), [](Transaction&) {}, false));
    EXPECT_EQ(CALL_NO_COLLECTION_EXISTS, ConvertTime(m_path, Job(), ZP_TX_LABEL("convert_time")));
    EXPECT_EQ("Zephrin v1.1+ Time Conversion\nConvertTime(): ***ERROR*** No Test Collection!\n", LogText());
    // If the failed run had left the marker, this one would answer CALL_OK.
    EXPECT_EQ(CALL_NO_COLLECTION_EXISTS, ConvertTime(m_path, Job(), ZP_TX_LABEL("convert_time")))
        << "no timeConverted root after a missing collection";
}
} // namespace
} // namespace zp::server
