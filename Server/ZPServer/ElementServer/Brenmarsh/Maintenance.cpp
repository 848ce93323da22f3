// The database maintenance switches but SendAckEvents.
#include "Server/ZPServer/ElementServer/Brenmarsh/Maintenance.h"

#include "Server/ServerCommon/DebugLog.h"
#include "Server/ServerCommon/MaintenanceConsole.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshSchema.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/MaintenanceDatabase.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/NetworkElement/PortPlans.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "Log/Log.h"
#include "ObjectStore/AddressSpaceMarker.h"
#include "Registry/Registry.h"

#include <clocale>
#include <locale.h>

namespace zp::server
{
namespace
{
// Carries out the switches that create, evolve, compact or correct the central element database.
// Creating, evolving and compacting pass the database's name to a function that does the work,
// whereas the corrections open a handle through CMaintenanceDatabase and change the stored objects
// in one update transaction. That object also brings up the server globals, from which the
// database name is taken, and releases them at the end. Failures are shown on the console under
// the switch's caption and returned as an HRESULT.
constexpr const char* kEvolveCaption = "Schema Evolution Error!";
constexpr const char* kEvolveQuestion =
    "Usage: /EvolveDB <db> <adb> <workdb> \nDo you want ZPServer to assume database locations";
constexpr const char* kCompactCaption = "/CompactDB Error";
constexpr const char* kOpenFailed = "Sorry-unable to open database";

// The C locale for this thread while it lives: the trace lines' "%lf" numbers keep their decimal point
// whatever locale the process runs in.
class CCLocaleScope
{
public:
    // newlocale can fail and give null; the thread then keeps the locale it has, and the
    // destructor has nothing to undo.
    CCLocaleScope() : m_c(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)))
    {
        if (m_c)
            m_previous = uselocale(m_c);
    }
    ~CCLocaleScope()
    {
        if (m_c)
        {
            // The earlier locale goes back first, because freeing a locale that a thread is still
            // using is undefined.
            uselocale(m_previous);
            freelocale(m_c);
        }
    }
    // A copy would restore and free the same locale a second time.
    CCLocaleScope(const CCLocaleScope&) = delete;
    CCLocaleScope& operator=(const CCLocaleScope&) = delete;

private:
    locale_t m_c;
    // What uselocale returned: the thread's own locale, or LC_GLOBAL_LOCALE if it had none.
    locale_t m_previous = LC_GLOBAL_LOCALE;
};

// A setup of the array at `index`, or null.
CAlarmSetup* setup_at(Transaction& tx, AlarmSetupArray* setups, int index)
{
    // A missing array, a missing entry and a reference that loads nothing all give null, so
    // callers need a single test.
    if (!setups)
        return nullptr;
    const auto ref = setups->Retrieve(index);
    return ref ? tx.Get(*ref) : nullptr;
}

// The elements of the collection, in collection order, each loaded and handed to `body` between a marker
// and its release (the element's pointer is gone afterwards).
template <class F> void for_each_element(Transaction& tx, F body)
{
    // A database without the collection counts as empty and not as an error: convert_time then
    // converts 0 elements and still marks the database as converted.
    auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
    if (!elements)
        return;
    for (const auto& [uid, ref] : elements->Entries())
    {
        // Made before the element is loaded, so that the load falls inside the marker. A reference
        // that loads nothing is passed over without calling the body, and so is not counted by
        // convert_time.
        zp::objectstore::AddressSpaceMarker marker(tx);
        if (CNetworkElement* element = tx.Get(ref))
            body(*element);
        marker.Release();
    }
}

// The alarm setups changed in one transaction, under the switch's caption.
HRESULT change_alarm_setups(CMaintenanceConsole& console, const char* caption,
                            const zp::objectstore::TransactionLabel& label,
                            void (*change)(Transaction&, CAlarmSetupRoot&))
{
    CMaintenanceDatabase db(console, caption);
    if (!db.Opened())
        return db.Result();
    // Assigned on each run of the transaction body, so it describes the last run. It has to live
    // outside the body, because a missing root does not make the transaction itself fail.
    bool found = false;
    HRESULT hr = run_transaction(*db.Handle(), label, zp::objectstore::TransactionKind::Update,
                                 [&](Transaction& tx)
                                 {
                                     CAlarmSetupRoot* root = CAlarmSetupRoot::find(tx);
                                     found = root != nullptr;
                                     if (root)
                                         change(tx, *root);
                                 });
    // The transaction committed without changing anything, and this turns that into a failure, so
    // that the switch does not seem to have worked.
    if (SUCCEEDED(hr) && !found)
    {
        console.Message(caption, "The database holds no alarm setups (\"alarmSetups\")");
        hr = ZPS_E_DATABASE_EXCEPTION;
    }
    else if (FAILED(hr))
        console.Message(caption, "The alarm setups could not be changed");
    return hr;
}
} // namespace

CMaintenanceDatabase::CMaintenanceDatabase(CMaintenanceConsole& console, const char* caption)
{
    // Globals that are already up are as good as freshly made ones. The three steps depend on each
    // other: without globals there is no name, and without a name nothing to open. The first that
    // fails sets the result.
    if (const HRESULT hr = server_globals_init(); FAILED(hr) && hr != ZPS_E_ALREADY_INITIALIZED)
        m_result = hr;
    else if (const char* name = get_database_name(); !name)
        m_result = ZPS_E_DATABASE_OPEN;
    else
        m_result = open_database(name, false, m_db);
    if (FAILED(m_result))
        console.Message(caption, kOpenFailed);
}

CMaintenanceDatabase::~CMaintenanceDatabase()
{
    // The database is closed before the globals are released. This also runs when the constructor
    // could not open it, so close_database must accept a handle in that state.
    close_database(m_db);
    (void)server_globals_cleanup();
}

std::vector<std::string> assumed_database_locations(const std::string& serverDir)
{
    std::string dir = serverDir;
    // Trailing slashes are dropped so that the joined path has just one: "/srv/zp//" gives
    // "/srv/zp/databases/work.db". The size test keeps "/" from becoming empty.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return {dir + "/databases/ZPdatabase.db", dir + "/databases/ZPDatabase.adb", dir + "/databases/work.db"};
}

HRESULT evolve_db(const std::vector<std::string>& operands, CMaintenanceConsole& console)
{
    std::vector<std::string> names = operands;
    // Anything but exactly three operands leads to the question, and the operands given are then
    // discarded. Answering no is a choice, not a failure, hence S_OK with nothing touched.
    if (names.size() != 3)
    {
        if (!console.AskYesNo(kEvolveCaption, kEvolveQuestion))
            return S_OK;
        std::string dir;
        // The folder is needed only for assumed locations, so a server without this value can
        // still evolve a database named on the line.
        if (const LONG error = read_server_text(kZephrinServerDirValue, dir); error != ERROR_SUCCESS)
        {
            console.Message(kEvolveCaption, "The server's folder (\"ZephrinServerDir\") is not set");
            return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
        }
        names = assumed_database_locations(dir);
    }
    // Only the first name is passed on; the other two just complete the set of three.
    const HRESULT hr = evolve_database(names[0], BrenmarshMigrations());
    if (FAILED(hr))
    {
        console.Message(kEvolveCaption, "The database " + names[0] + " could not be evolved");
        return hr;
    }
    // S_FALSE: no evolution was needed; that ends the operation quietly.
    return S_OK;
}

HRESULT compact_db(CMaintenanceConsole& console)
{
    // CMaintenanceDatabase is not used here, because compacting works on the database's name and
    // this function holds no open handle to it.
    if (const HRESULT hr = server_globals_init(); FAILED(hr) && hr != ZPS_E_ALREADY_INITIALIZED)
    {
        console.Message(kCompactCaption, "Sorry-unable to open database");
        return hr;
    }
    const char* name = get_database_name();
    // A missing name takes the same error code as a failed open, so both lead to the same message
    // below.
    const HRESULT hr = name ? compact_database(name) : ZPS_E_DATABASE_OPEN;
    if (FAILED(hr))
        console.Message(kCompactCaption, hr == ZPS_E_DATABASE_OPEN ? "Sorry-unable to open database"
                                                                   : "The database could not be compacted");
    (void)server_globals_cleanup();
    return hr;
}
HRESULT dbinit(CMaintenanceConsole& console)
{
    if (const HRESULT hr = server_globals_init(); FAILED(hr) && hr != ZPS_E_ALREADY_INITIALIZED)
    {
        console.Message("/DBINIT Error", "Sorry-unable to create database");
        return hr;
    }
    const char* name = get_database_name();
    // The new database gets the current schema version, 2, so the migration to version 2 has
    // nothing left to do on it.
    const HRESULT hr =
        name ? initialize_central_database(name, kBrenmarshSchemaVersion) : ZPS_E_DATABASE_OPEN;
    if (FAILED(hr))
        console.Message("/DBINIT Error", "Sorry-unable to create database");
    (void)server_globals_cleanup();
    return hr;
}

HRESULT convert_time(CMaintenanceConsole& console)
{
    // Declared first and so destroyed last: the C locale covers the log and the whole transaction.
    // It applies to this thread alone.
    const CCLocaleScope cLocale;
    CDebugLog log(kTimeConvertLogFile);
    log.Write("Zephrin v1.1+ Time Conversion\n");
    CMaintenanceDatabase db(console, "/ConvertTime Error");
    if (!db.Opened())
        return db.Result();
    // -1 means that no conversion took place, which keeps it apart from 0, a conversion that found
    // no elements.
    int converted = -1;
    const HRESULT hr = ZP_UPDATE_TRANSACTION(*db.Handle(), "convert_time",
                                             [&](Transaction& tx)
                                             {
                                                 // Set again inside the body, so that a repeated run
                                                 // does not report the count of an earlier one.
                                                 converted = -1;
                                                 // This root is what makes the switch harmless to
                                                 // repeat: converting twice would shift the dates a
                                                 // second time.
                                                 if (tx.FindRoot("timeConverted"))
                                                     return;
                                                 int count = 0;
                                                 for_each_element(tx,
                                                                  [&](CNetworkElement& element)
                                                                  {
                                                                      element.convert_time(log.File());
                                                                      ++count;
                                                                  });
                                                 log.Write("Number of elements converted,%d", count);
                                                 // Created in the same transaction as the
                                                 // conversions, so either both are stored or neither
                                                 // is. Moved to a transaction of its own, a failure
                                                 // in between would leave converted dates without the
                                                 // mark.
                                                 tx.CreateRoot("timeConverted");
                                                 converted = count;
                                             });
    if (FAILED(hr))
        console.Message("/ConvertTime Error", "The stored dates could not be converted");
    else if (converted < 0)
        zp::log::Write(zp::log::Level::Info, "maintenance", "ConvertTime: the dates are in UTC already");
    else
        zp::log::Write(zp::log::Level::Info, "maintenance", "ConvertTime: %d elements converted", converted);
    // Dates that were already converted count as success too.
    return hr;
}

HRESULT remove_mp(CMaintenanceConsole& console)
{
    CMaintenanceDatabase db(console, "/RemoveMP Error");
    if (!db.Opened())
        return db.Result();
    std::int64_t deleted = 0;
    const HRESULT hr =
        ZP_UPDATE_TRANSACTION(*db.Handle(), "tx1",
                              [&](Transaction& tx)
                              {
                                  // Starts from zero on each run of the body; otherwise a repeated
                                  // transaction would add its deletions to those of the run
                                  // before.
                                  deleted = 0;
                                  for_each_element(tx,
                                                   [&](CNetworkElement& element)
                                                   {
                                                       // Two tests: the stored type picks out the ports,
                                                       // and the cast then reaches the plan interface. An
                                                       // element that fails either one is left as it is and
                                                       // adds nothing to the sum.
                                                       if (element.get_type() != ELEMENT_JBNPORT)
                                                           return;
                                                       if (auto* port = dynamic_cast<IPortPlans*>(&element))
                                                           deleted += port->keep_first_plan(tx);
                                                   });
                              });
    if (FAILED(hr))
        console.Message("/RemoveMP Error", "The monitoring plans could not be removed");
    else
        zp::log::Write(zp::log::Level::Info, "maintenance", "RemoveMP: %lld monitoring plans deleted",
                       static_cast<long long>(deleted));
    return hr;
}

HRESULT update_config_alarms(CMaintenanceConsole& console)
{
    // The lambda has to stay free of captures, because change_alarm_setups takes a plain function
    // pointer.
    return change_alarm_setups(console, "/UpdateConfigAlarms Error", ZP_TX_LABEL("update_config_alarms"),
                               [](Transaction& tx, CAlarmSetupRoot& root)
                               {
                                   // Sets the first setup (index 0) of each of the three types to
                                   // a warning, whatever its level was. A type without that setup
                                   // is skipped and the switch still succeeds.
                                   for (const _ELEMENTTYPE type : {ELEMENT_QNB, ELEMENT_JBN, ELEMENT_JBNPORT})
                                       if (CAlarmSetup* setup = setup_at(tx, root.setups_of(tx, type), 0))
                                           setup->m_alarm = ALARMS_WARNING;
                               });
}

HRESULT update_24config_alarms(CMaintenanceConsole& console)
{
    return change_alarm_setups(console, "/Update24ConfigAlarms Error", ZP_TX_LABEL("update_24config_alarms"),
                               [](Transaction& tx, CAlarmSetupRoot& root)
                               {
                                   // Works on the third setup (index 2) of two types; ports are
                                   // left out. Level and logging are both overwritten, so running
                                   // the switch again changes nothing more.
                                   for (const _ELEMENTTYPE type : {ELEMENT_QNB, ELEMENT_JBN})
                                       if (CAlarmSetup* setup = setup_at(tx, root.setups_of(tx, type), 2))
                                       {
                                           setup->m_alarm = ALARMS_CRITICAL;
                                           setup->m_logEvent = 1;
                                       }
                                   if (CAlarmSetup* setup = setup_at(tx, root.setups_of(tx, ELEMENT_JBN), 0))
                                   {
                                       // Only a setup with no alarm is raised: ALARMS_NONE becomes
                                       // ALARMS_WARNING, while ALARMS_CRITICAL stays. This differs
                                       // from update_config_alarms, which overwrites the level at
                                       // this index.
                                       if (setup->m_alarm == ALARMS_NONE)
                                           setup->m_alarm = ALARMS_WARNING;
                                       // Outside the test above, so logging is switched on even
                                       // where the level was kept.
                                       setup->m_logEvent = 1;
                                   }
                               });
}
} // namespace zp::server
