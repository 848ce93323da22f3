/*
 * Does the catalogue's database maintenance: creating the store, converting stored snapshot times
 * to UTC and stepping the schema. Creation and time conversion take the path from the server value
 * kDatabaseValue and pass callbacks to the side-server helpers. Evolution instead opens a database
 * named by the operands or by the assumed locations, and reports failures on the console.
 */
#include "Server/ZPHobrin/HobrinMaintenance.h"

#include "Server/ZPHobrin/HobrinIds.h"
#include "Server/ZPHobrin/Snapshot.h"

#include "Server/SideServer/DatabasePath.h"
#include "Server/SideServer/SideTransaction.h"
#include "Server/SideServer/TimeConversion.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "ObjectStore/Database.h"
#include "ObjectStore/DatabaseError.h"

#include <cstdio>

namespace zp::hobrin
{
namespace
{
constexpr const char* kEvolveCaption = "Schema Evolution Error!";
constexpr const char* kEvolveQuestion =
    "Usage: /EvolveDB <db> <adb> <workdb> \nDo you want ZPServer to assume database locations";

// The class name that the date and time lines carry, for the kinds that are converted.
const char* ConvertedClassName(const CSnapshot& s)
{
    // The subtype matters only for the 3D kind, so type 2 with subtype 2 gives the FAP name and
    // type 2 with subtype 3 gives null. A null name makes the conversion skip the snapshot.
    switch (s.m_nSnapshotType)
    {
    case kTypeWendle:
        return "CWendleSnapshot";
    case kTypeThreeD:
        return s.m_nSnapshotSubType == kSubTypeFAT   ? "CThreeDWendleFATSnapshot"
               : s.m_nSnapshotSubType == kSubTypeFAP ? "CThreeDWendleFAPSnapshot"
                                                     : nullptr;
    case kTypeSpectrumAnalyzer:
        return "CSpectrumAnalyzerSnapshot";
    default:
        return nullptr; // the demodulation snapshots (type 16) and unknown kinds keep their time
    }
}
} // namespace

HRESULT CreateHobrinDatabase()
{
    return zp::server::CreateSideDatabase(zp::server::ReadServerValue(kDatabaseValue), kSchemaVersion,
                                          ZP_TX_LABEL("tx1"), CreateSnapshotRoots, true);
}

std::int32_t ConvertHobrinTime()
{
    zp::server::TimeConversionJob job;
    job.logFile = kTimeConvertLog;
    job.countLines = false;
    job.records = [](Transaction& tx) -> std::optional<std::vector<zp::server::RecordConversion>>
    {
        // No collection yields nullopt, which stays distinct from the empty list of a catalogue
        // with nothing to convert.
        CSnapshotCollection* collection = FindCollection(tx);
        if (!collection)
            return std::nullopt;
        std::vector<zp::server::RecordConversion> records;
        for (const auto& [uid, ref] : tx.Get(collection->m_pSnapshots)->Entries())
        {
            CSnapshot* snapshot = tx.Get(ref);
            const char* name = snapshot ? ConvertedClassName(*snapshot) : nullptr;
            // Both texts must exist because the conversion below dereferences them without another
            // test.
            if (!name || !snapshot->DateText() || !snapshot->TimeText())
                continue;
            // The closure holds the raw snapshot pointer, so it may run only while the object
            // fetched through this transaction is alive.
            records.push_back(
                [snapshot, name](zp::server::CTimeConverter& c)
                {
                    c.Log().Write("$$$ Converting %d\n", static_cast<int>(snapshot->m_lUID));
                    // The time must be converted first, since the date text below is formatted
                    // from the new value.
                    snapshot->m_dTime = c.ToUtc("CSnapshot::m_dTime,%lf,", snapshot->m_dTime);
                    char date[64];
                    std::snprintf(date, sizeof date, "%lf", snapshot->m_dTime);
                    std::string& dateText = *snapshot->DateText();
                    // The old text is logged before the assignment because dateText refers to the
                    // stored field itself. A converted time of 36526.5 is then stored as
                    // "36526.500000", day and time of day in one number.
                    c.Log().Write("%s::m_ostrDate,%s,", name, dateText.c_str());
                    dateText = date;
                    c.Log().Write("%s\n", dateText.c_str());
                    std::string& timeText = *snapshot->TimeText();
                    c.Log().Write("%s::m_ostrTime,%s,", name, timeText.c_str());
                    // The date text now carries the time of day as well, so this one is emptied.
                    timeText.clear();
                    c.Log().Write("%s\n", timeText.c_str());
                    return true;
                });
        }
        return records;
    };
    return zp::server::ConvertTime(zp::server::ReadServerValue(kDatabaseValue), job,
                                   ZP_TX_LABEL("convert_time"));
}

std::span<const zp::objectstore::Migration> HobrinMigrations()
{
    return {};
}

std::vector<std::string> AssumedLocations(const std::string& serverDir)
{
    std::string dir = serverDir;
    // "/opt/zp//" becomes "/opt/zp". The size test comes first, so back() is not called on an
    // empty string.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return {dir + "/Databases/ZPHobrinDatabase.db", dir + "/Databases/ZPHobrinDatabase.adb",
            dir + "/Databases/scwork.db"};
}

HRESULT EvolveHobrinDatabase(std::size_t argumentCount, const std::vector<std::string>& operands,
                             zp::server::CMaintenanceConsole& console)
{
    std::vector<std::string> names = operands;
    // Five entries are the program, the switch and its three operands. Any other count, or
    // operands that do not number three, leads to the question, and the operands given are then
    // dropped in favour of the assumed names.
    if (argumentCount != 5 || names.size() != 3)
    {
        if (!console.AskYesNo(kEvolveCaption, kEvolveQuestion))
            return S_OK;
        const std::string dir = zp::server::ReadServerValue("ZephrinServerdir");
        if (dir.empty())
        {
            console.Message(kEvolveCaption, "The server's folder (\"ZephrinServerdir\") is not set");
            return HRESULT_FROM_WIN32(2); // ERROR_FILE_NOT_FOUND
        }
        names = AssumedLocations(dir);
    }
    std::shared_ptr<zp::objectstore::Database> db;
    std::string error;
    HRESULT hr = zp::objectstore::Database::Open(names[0], zp::objectstore::OpenMode::Update, db, {}, &error);
    if (SUCCEEDED(hr))
    {
        // A database error is turned into a result here so that Close below runs after a failed
        // evolution too.
        try
        {
            (void)db->Evolve(HobrinMigrations()); // no evolution needed is no failure
        }
        catch (const zp::objectstore::DatabaseError& e)
        {
            error = e.what();
            hr = E_FAIL;
        }
        db->Close();
    }
    // Reached by a failed open and a failed evolution alike; the colon appears only when there is
    // an error text.
    if (FAILED(hr))
        console.Message(kEvolveCaption, "The database " + names[0] + " could not be evolved" +
                                            (error.empty() ? std::string() : ": " + error));
    return hr;
}
} // namespace zp::hobrin
