/*
 * Creates the alarm root of a new database and rewrites the stored times of an existing one, each
 * by handing a callback to the shared side-server helpers. Both take the path from the same server
 * value, and the conversion looks up the root that the creation stored, so its name and type must
 * stay the same in both.
 */
#include "AlarmDatabase.h"

#include "AlarmRecords.h"

#include "Server/SideServer/DatabasePath.h"
#include "Server/SideServer/SideTransaction.h"
#include "Server/SideServer/TimeConversion.h"

#include "ObjectStore/Query.h"
#include "ObjectStore/Transaction.h"

namespace zp::sedgefall
{
using zp::objectstore::Ref;
using zp::server::Transaction;

HRESULT CreateAlarmDatabase()
{
    return zp::server::CreateSideDatabase(zp::server::ReadServerValue(kAlarmDatabaseValue), 1,
                                          ZP_TX_LABEL("tx1"), CreateAlarmRoot, true);
}

void CreateAlarmRoot(Transaction& tx)
{
    auto* collection = tx.New<CAlarmCollection>();
    collection->m_alarms = Ref<AlarmList>(tx.New<AlarmList>(100));
    // HandOutId returns this value and then raises it, so the first alarm gets 1 and 2 is left
    // stored for the next.
    collection->m_nextAlarmID = 1;
    tx.SetRoot(kAlarmRoot, Ref<CAlarmCollection>(collection));
}

HRESULT ConvertAlarmTimes()
{
    zp::server::TimeConversionJob job;
    job.logFile = "ZPSedgefallTimeConvert.csv";
    job.missingCollectionLine = "ConvertTime(): ***ERROR*** No Alarm Collection!\n";
    job.records = [](Transaction& tx) -> std::optional<std::vector<zp::server::RecordConversion>>
    {
        auto ref = tx.RootRef<CAlarmCollection>(kAlarmRoot);
        CAlarmCollection* collection = ref ? tx.Get(ref) : nullptr;
        // A missing root or list is reported as nullopt, which differs from the empty vector that
        // a list without alarms gives.
        if (!collection || !collection->m_alarms)
            return std::nullopt;
        zp::objectstore::Query<CAlarmElement> query;
        query.In(collection->m_alarms).OrderBy(&CAlarmElement::m_alarmID);
        std::vector<zp::server::RecordConversion> records;
        // Each closure keeps a raw pointer to a record read through tx and writes the converted
        // times through it, so it must run within that transaction.
        for (CAlarmElement* alarm : tx.Select(query))
            records.push_back(
                [alarm](zp::server::CTimeConverter& convert)
                {
                    convert.Log().Write("$$$ Converting Alarm %d\n", static_cast<int>(alarm->m_alarmID));
                    alarm->m_alarmTime = convert.ToUtc("CAlarm::m_alarmTime,%lf,", alarm->m_alarmTime);
                    alarm->m_updateTime = convert.ToUtc("CAlarm::m_updateTime,%lf,", alarm->m_updateTime);
                    return true;
                });
        return records;
    };
    (void)zp::server::ConvertTime(zp::server::ReadServerValue(kAlarmDatabaseValue), job,
                                  ZP_TX_LABEL("convert_time"));
    return S_OK;
}
} // namespace zp::sedgefall
