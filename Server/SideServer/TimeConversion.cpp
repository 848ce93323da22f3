/*
 * Converts the local times of a database to UTC once. ConvertTime opens the trace log, then the
 * database, and runs the job in one transaction: the job lists a callback per record, and each
 * callback calls back into CTimeConverter to convert its dates and log them. The root named by
 * kTimeConvertedRoot marks a database as done.
 */
#include "Server/SideServer/TimeConversion.h"

#include "Server/SideServer/SideTransaction.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Common/ZPDateTime.h"
#include "ObjectStore/Database.h"

#include <memory>

namespace zp::server
{
DATE CTimeConverter::ToUtc(const char* memberFormat, DATE local)
{
    CZPDateTime value(COleDateTime(local), TRUE);
    const DATE utc = value.m_dtValue.m_dt;
    // The old value and the new one form a single log line, so nothing may be written between
    // these two calls. memberFormat is a printf format and must take exactly one double.
    m_log.Write(memberFormat, local);
    m_log.Write("%lf\n", utc);
    return utc;
}

std::int32_t ConvertTime(const std::string& path, const TimeConversionJob& job,
                         const zp::objectstore::TransactionLabel& label)
{
    CDebugLog log(job.logFile);
    log.Write("Zephrin v1.1+ Time Conversion\n");

    std::shared_ptr<zp::objectstore::Database> db;
    if (path.empty() || FAILED(zp::objectstore::Database::Open(path, zp::objectstore::OpenMode::Update, db)))
    {
        if (job.countLines)
            log.Write("ConvertTime(): ***ERROR*** Unable to open database!\n");
        return CALL_NO_DATABASE_EXISTS;
    }
    CTimeConverter converter(log);
    const std::int32_t code = RunSideTransaction(
        *db, label, TransactionKind::Update,
        [&](Transaction& tx)
        {
            // A second conversion would shift the times again, so the marker is tested before any
            // record is read.
            if (tx.FindRoot(kTimeConvertedRoot))
                return static_cast<std::int32_t>(CALL_OK);
            auto records = job.records(tx);
            if (!records)
            {
                if (job.countLines)
                    log.Write("%s", job.missingCollectionLine.c_str());
                // Returning before CreateRoot leaves the database unmarked, so a later run tries
                // again.
                return static_cast<std::int32_t>(CALL_NO_COLLECTION_EXISTS);
            }
            const int counted = static_cast<int>(records->size());
            if (job.countLines)
                log.Write("ConvertTime(): Number of elements to be converted,%d\n", counted);
            // Counted inside the body, so a repeated attempt starts from zero. A callback that
            // answers false only lowers this count; the other records still go on.
            int converted = 0;
            for (const RecordConversion& record : *records)
                converted += record(converter) ? 1 : 0;
            if (job.countLines)
            {
                log.Write("ConvertTime(): Number of elements converted,%d\n", converted);
                if (converted < counted)
                    log.Write("ConvertTime(): ***ERROR*** Number of elements not converted,%d\n",
                              counted - converted);
            }
            // Committed together with the converted records: an attempt that is rolled back loses
            // both, and the next one starts from local times.
            tx.CreateRoot(kTimeConvertedRoot);
            return static_cast<std::int32_t>(CALL_OK);
        });
    db->Close();
    if (code == CALL_MISC_OSTORE_ERROR && job.countLines)
        log.Write("ConvertTime(): ***ERROR*** ObjectStore exception!\n");
    log.Close();
    return code;
}
} // namespace zp::server
