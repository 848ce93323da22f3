// Lathmere, the event log server: a multithreaded side server with the classes LogEvent and
// EventListHandler over the event database.
#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPLathmere/EventListHandlerObject.h"
#include "Server/ZPLathmere/EventLog.h"
#include "Server/ZPLathmere/LathmereIds.h"
#include "Server/ZPLathmere/LathmereStrings.h"
#include "Server/ZPLathmere/LogEventObject.h"

#include "Server/SideServer/DatabasePath.h"
#include "Server/SideServer/PermissionCheck.h"
#include "Server/SideServer/SideServerFrame.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
using namespace zp::lathmere;
using namespace zp::server;

// One path object for the whole process: the log, both object makers and the start-up sweep all
// reach it through DatabasePath. The two command switches in main read the registry value directly
// instead.
CDatabasePath g_path(kDatabaseValue, DatabasePathRule::ReadOnce);

std::string DatabasePath()
{
    return g_path.Get();
}

// With ZP_SITE set to /srv/a the log goes to /srv/a/logs/ under the name in kTimeConvertLog. With
// ZP_SITE unset or empty the bare name is used, so the file lands in the working directory.
std::string TimeConvertLogPath()
{
    const char* site = std::getenv("ZP_SITE");
    return site && *site ? std::string(site) + "/logs/" + kTimeConvertLog : std::string(kTimeConvertLog);
}

// The returned function holds its own share of the checker, so the checker lives as long as the
// last copy of the function, whichever facet holds it.
RightCheck CheckOf(std::shared_ptr<CPermissionCheck> check)
{
    return [check](std::int32_t token, std::int32_t bit)
    {
        // kSiteCallerCheck is -1, a marker and not a right, so it must be caught before the value
        // is passed on as a bit.
        if (bit == kSiteCallerCheck)
            return ReturnCodeOf(check->CheckSiteCaller(token, "LogInternalEvent"));
        return ReturnCodeOf(check->Check(token, bit, kFramePermissionRule));
    };
}

// The maker keeps only a reference to the log, so the log must outlive each object made here.
zp::remote::ObjectMaker LogEventMaker(CEventLog& log)
{
    return [&log](zp::remote::CObjectFacets& made)
    {
        auto check = std::make_shared<CPermissionCheck>();
        // The severity level is read anew for each object made; a changed registry value therefore
        // reaches later objects and not those already in use.
        made.facets["ILogEvent"] =
            std::make_shared<CLogEventObject>(log, CheckOf(check), &DatabasePath, ReadSeverityLevel());
        // The batch facet shares the checker of ILogEvent, so both interfaces of one object ask
        // the same CPermissionCheck.
        made.facets["ILogEventBatch"] = std::make_shared<CLogEventBatchObject>(log, CheckOf(check));
        made.facets["IZephrinPingES"] = std::make_shared<CPingES>();
        // This gives up the closure's own share only; the facets' check functions still hold
        // theirs. The lambda is mutable because reset changes its captured copy.
        made.destroyed = [check]() mutable { check.reset(); };
        return S_OK;
    };
}

zp::remote::ObjectMaker EventListHandlerMaker(CEventLog& log)
{
    return [&log](zp::remote::CObjectFacets& made)
    {
        auto check = std::make_shared<CPermissionCheck>();
        // The handler sees the log only through this question, which it needs to refuse a
        // retrieval while a purge is running.
        auto handler = std::make_shared<CEventListHandlerObject>(CheckOf(check), &DatabasePath,
                                                                 [&log] { return log.Purging(); });
        made.facets["IEventListHandler"] = handler;
        made.facets["IZephrinPingES"] = std::make_shared<CPingES>();
        // A release, or the client's connection lost, removes the result as SendConclude would.
        made.destroyed = [handler, check]() mutable
        {
            // The closure's own share keeps the handler alive up to this call, and the result is
            // dropped before the share of the checker is given up.
            handler->Drop();
            check.reset();
        };
        return S_OK;
    };
}
} // namespace

int main(int argc, char* argv[])
{
    // Declared before the description and the frame, so it is destroyed after them; the makers and
    // the hooks below all refer to it.
    CEventLog log(&DatabasePath, std::make_shared<CSystemEventClock>());

    SideServerDescription description;
    description.variant = SideServerVariant::Lathmere;
    description.apartment = zp::remote::ApartmentModel::MultiThreaded;
    description.appId = {APPID_Lathmere, lathmere_string(IDS_LATHMERE_PROJNAME), {}};
    description.typeLib = {LIBID_LATHMERELib, "1.0", "Lathmere 1.0 Type Library"};
    zp::com::ClassRegistration logEvent{.clsid = CLSID_LogEvent,
                                        .description = "LogEvent Class",
                                        .progId = "LogEvent.LogEvent.1",
                                        .versionIndependentProgId = "LogEvent.LogEvent",
                                        .typeLib = LIBID_LATHMERELib,
                                        .programmable = true};
    zp::com::ClassRegistration listHandler{.clsid = CLSID_EventListHandler,
                                           .description = "EventListHandler Class",
                                           .progId = "EventListHandler.EventListHandler.1",
                                           .versionIndependentProgId = "EventListHandler.EventListHandler",
                                           .typeLib = LIBID_LATHMERELib,
                                           .programmable = true};
    description.classes = {{logEvent, LogEventMaker(log)}, {listHandler, EventListHandlerMaker(log)}};

    CSideServerFrame frame(std::move(description));
    // The switch reads the database value itself, so creating the database does not go through
    // g_path.
    frame.OnSwitch(kDbInit,
                   [](const ScannedSwitch&) { return CreateEventDatabase(ReadServerValue(kDatabaseValue)); });
    frame.OnSwitch(kConvertTime,
                   [](const ScannedSwitch&)
                   {
                       ConvertEventTimes(ReadServerValue(kDatabaseValue), TimeConvertLogPath());
                       return S_OK;
                   });
    // No retrieval result survives into a new run; the sweep is done before any client can make one.
    frame.BeforePublish(
        []
        {
            SweepEventLists(DatabasePath());
            return S_OK;
        });
    // The log is started only after publishing, so the sweep registered above has finished before
    // the log's own work begins, and it is stopped once the run is over.
    frame.AfterPublish([&log] { log.Start(); });
    frame.AfterRun([&log] { log.Stop(); });
    return frame.Run(argc, argv);
}
