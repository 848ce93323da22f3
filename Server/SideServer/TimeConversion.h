// ConvertTime, the one-time conversion of a database's stored local times to UTC, as one retried transaction:
// when the root "timeConverted" exists nothing happens; otherwise each record of the server's collection is
// converted by its own callback (local to UTC by CZPDateTime), reported to the trace log, and the root is
// created. The trace log (CDebugLog) is written only while "Logging" is non-zero:
//
//   Zephrin v1.1+ Time Conversion
//   ConvertTime(): Number of elements to be converted,N
//   <each record's lines, written by its callback>
//   ConvertTime(): Number of elements converted,M
//   ConvertTime(): ***ERROR*** Number of elements not converted,N-M      (only when M < N)
//
// A database that cannot be opened writes "ConvertTime(): ***ERROR*** Unable to open database!", an error of
// the database "ConvertTime(): ***ERROR*** ObjectStore exception!", a missing collection the server's own
// line (and no "timeConverted" root).
#pragma once

#include "Server/ServerCommon/DebugLog.h"

#include "ObjectStore/Transaction.h"
#include "Time/TimeTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zp::server
{
// Handed to each record's callback: converts one date and writes its line.
class CTimeConverter
{
public:
    explicit CTimeConverter(CDebugLog& log) : m_log(log) {}

    // The local date as UTC; writes `memberFormat` with the old value ("CEvent::m_dateLoggedDate,%lf,") and
    // then "%lf\n" with the new one.
    DATE ToUtc(const char* memberFormat, DATE local);
    CDebugLog& Log() { return m_log; }

private:
    CDebugLog& m_log;
};

// One record: converts its dates and answers true when it was converted.
using RecordConversion = std::function<bool(CTimeConverter&)>;

struct TimeConversionJob
{
    std::string logFile;               // "ZPLathmereTimeConvert.csv"
    std::string missingCollectionLine; // "ConvertTime(): ***ERROR*** No Event Collection!\n"
    // Inside the transaction: one callback per stored record in the server's order, or nothing when the
    // collection is missing.
    std::function<std::optional<std::vector<RecordConversion>>(zp::objectstore::Transaction&)> records;
    // The count and error lines (the snapshot catalogue writes only the title and the records' lines).
    bool countLines = true;
};

// Runs the conversion on the database at path. CALL_OK (also when it had been done before),
// CALL_NO_DATABASE_EXISTS, CALL_NO_COLLECTION_EXISTS or CALL_MISC_OSTORE_ERROR.
std::int32_t ConvertTime(const std::string& path, const TimeConversionJob& job,
                         const zp::objectstore::TransactionLabel& label);
} // namespace zp::server
