// Start-up and shutdown of the central server around its message loop.
#include "Server/ZPServer/ElementServer/Brenmarsh/RunServer.h"

#include "Server/ServerCommon/ServiceModule.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/ServerLogin.h"
#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/ElementManager/HierarchyModelTree.h"
#include "Server/ZPServer/ElementServer/ElementManagers/CardManager.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PlanUtilities.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ZDAManager.h"
#include "Server/ZPServer/ElementServer/EventJournal/EventJournal.h"
#include "Server/ZPServer/ElementServer/EventSink/EventSinkTable.h"
#include "Server/ZPServer/ElementServer/EventSink/JournalReplay.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/MessageFilter/MessageFilter.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmRequests.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ChildManagers.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/EventDelivery.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/QNBManager/QNBManager.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/SeverityLevel.h"
#include "Server/ZPServer/ElementServer/SystemController/SystemControllerManager.h"

#include "Com/Apartment.h"
#include "Log/Log.h"
#include "Remote/MessageFilter.h"
#include "Remote/MessageLoop.h"
#include "Remote/Security.h"
#include "Remote/ServerObjects.h"

#include <array>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace zp::server
{
namespace
{
void Step(const char* text)
{
    zp::log::Write(zp::log::Level::Info, "server", "%s", text);
}
} // namespace

HRESULT run_server(CServiceModule& module, zp::remote::CMessageLoop& loop)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // Connect and impersonate, as every server of the system; the result does not matter.
    (void)CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    Step("start: process security set");

    // A test class under an id of the object map takes its place (registered first, the map's entry is
    // refused as registered already).
    std::vector<DWORD> cookies;
    for (const auto map : {BrenmarshTestClasses(), BrenmarshObjectMap()})
        for (const auto& entry : map)
        {
            if (!entry.maker)
                continue;
            DWORD cookie = 0;
            if (SUCCEEDED(zp::remote::CoRegisterClassObject(entry.registration.clsid, entry.maker, &cookie)))
                cookies.push_back(cookie);
        }
    zp::log::Write(zp::log::Level::Info, "server", "start: %zu class objects registered", cookies.size());

    module.LogServiceEvent("Service started");
    module.SetServiceStatus(ServiceState::Running);

    if (const HRESULT hr = server_globals_init(); FAILED(hr))
        zp::log::Write(zp::log::Level::Error, "server", "start: the server's settings could not be read: %s",
                       HResultText(hr).c_str());
    else
        Step("start: globals initialised");

    if (SUCCEEDED(server_login()))
        Step("start: logged in");
    else
        Step("start: login failed, token 0");

    // Read here rather than after the alarm synchronisation: the element manager's construction, the units'
    // start and the synchronisation log internal events from this thread, which a level of -1 would drop.
    read_severity_level_action(get_server_token());
    // The control-unit manager reports each removed unit to the security server.
    set_unit_removal_report([](LONG uid) { return report_qnb_removed(uid); });

    if (SUCCEEDED(zp::remote::CoRegisterMessageFilter(std::make_shared<MessageFilter>())))
        Step("start: message filter registered");

    // The unit events are stored in the journal before they are acknowledged; what it still holds from
    // before this start is handed on before any new event (the forwarders wait from now on).
    std::shared_ptr<CEventJournal> journal;
    if (const char* name = get_database_name())
    {
        EventJournalSettings settings;
        settings.maxBytes = read_event_journal_bytes();
        journal = std::make_shared<CEventJournal>(name, settings);
        if (const HRESULT hr = journal->open(); FAILED(hr))
        {
            zp::log::Write(zp::log::Level::Error, "server",
                           "start: the event journal could not be opened (unit events are not stored): %s",
                           HResultText(hr).c_str());
            journal.reset();
        }
        else
        {
            set_event_journal(journal);
            hold_for_journal_replay();
            Step("start: event journal opened");
        }
    }
    const auto end_journal = [&journal]
    {
        stop_journal_replay();
        set_event_journal(nullptr);
        if (journal)
            journal->close();
        journal.reset();
    };

    // The element manager owns the element and label collections and the interface cache; the elements read
    // their tree from the hierarchy model through that cache. It also starts the boot notices, without which
    // the server does not serve.
    auto manager = std::make_unique<ElementManager>(get_server_token(), [&module]
                                                    { module.SetServiceStatus(ServiceState::StopPending); });
    if (const HRESULT hr = manager->construction_result(); FAILED(hr))
    {
        zp::log::Write(zp::log::Level::Error, "server", "start: the element manager could not start: %s",
                       HResultText(hr).c_str());
        manager.reset();
        end_journal();
        (void)zp::remote::CoRegisterMessageFilter(nullptr);
        (void)server_globals_cleanup();
        server_logout();
        for (const DWORD cookie : cookies)
            (void)zp::remote::CoRevokeClassObject(cookie);
        Step("shutdown: start-up abandoned");
        if (SUCCEEDED(com))
            CoUninitialize();
        return hr;
    }
    set_element_hierarchy(std::make_shared<CHierarchyModelTree>(get_server_token()));
    // The units add the cards and the modems they find through this process's card and modem managers
    // (slots 9 and 23 of the interface cache, the server's own classes, stay empty), unless the process
    // installed managers of its own (the test build's stand-ins). A virtual modem is added with the master
    // unit first, the receiving unit second.
    const bool ownChildManagers = !child_managers();
    if (ownChildManagers)
        set_child_managers(
            []
            {
                ChildManagers managers;
                managers.add_jbn = [](LONG token, LONG parent, LONG slot, LONG viaWizard, LONG& uid)
                { return CCardManager().AddJBN(token, parent, static_cast<ULONG>(slot), viaWizard, uid); };
                managers.add_zda = [](LONG token, LONG parent, SHORT deviceId, LONG viaWizard, LONG& uid) {
                    return CZDAManager().AddZDA(token, parent, static_cast<USHORT>(deviceId), viaWizard, uid);
                };
                managers.add_virtual_zda = [](LONG token, LONG master, LONG slave, LONG& uid)
                { return CZDAManager().AddVirtualZDA(token, master, slave, uid); };
                return managers;
            });
    // The ports that a unit sets up again after a repair of swapped cards get the new-port plan of the port
    // manager's plan helper (one for the run, main thread).
    set_port_plan_verifier([plans = std::make_shared<ServerMonitoringPlanUtilities>()](LONG portUid)
                           { return plans->verify_and_modify(portUid); });
    // A new card adds its ports through the server's own port manager, in the add's transaction.
    set_card_port_adder(
        [ports = CPortManager(make_port_manager_state())](LONG token, LONG index, LONG card) mutable
        { return ports.AddJBNPort(token, static_cast<ULONG>(index), card); });
    // The threshold texts of device events are the names the system controller keeps (read on the main
    // thread, inside the event's transaction).
    set_threshold_name_reader(
        [](std::vector<std::string>& names)
        {
            std::array<std::string, 4> got;
            const HRESULT hr = get_threshold_names(get_server_token(), got);
            if (FAILED(hr))
                return hr;
            names.assign(got.begin(), got.end());
            return S_OK;
        });
    Step("start: element manager built");

    // The elements' alarm ids against the alarm server's, when the setting asks for it: read in the manager's
    // frame, asked with no frame open (so never under the write lock), and the answers stored in one frame.
    {
        std::vector<AlarmSyncQuery> queries;
        std::string path;
        manager->db_sync(
            [&](Transaction& tx, CNetworkElement& element)
            {
                // The frame begun again walks the elements again, from the lowest UID.
                if (!queries.empty() && element.get_uid() <= queries.back().uid)
                    queries.clear();
                path = tx.path();
                queries.push_back(read_alarm_sync(element));
            });
        for (AlarmSyncQuery& query : queries)
            send_alarm_sync(query);
        if (const HRESULT hr = apply_alarm_syncs(path, queries); FAILED(hr))
            zp::log::Write(zp::log::Level::Error, "server",
                           "start: the alarm synchronisation was not stored: %s", HResultText(hr).c_str());
    }
    Step("start: alarms synchronised");
    if (journal)
    {
        zp::log::Write(zp::log::Level::Info, "server", "start: event journal holds %lld events to replay",
                       static_cast<long long>(journal->entries()));
        start_journal_replay(journal);
    }

    // The event outbox's worker sends what the elements' event handling wrote (and what an earlier run left),
    // from its own thread, with the interface cache that the element manager owns.
    std::unique_ptr<CEventOutboxWorker> outbox;
    if (const char* name = get_database_name(); name && *name)
    {
        const DWORD megabytes = read_server_dword(kEventOutboxLimitValue).value_or(1024);
        set_event_outbox_limit(static_cast<std::int64_t>(megabytes) * 1024 * 1024);
        outbox = std::make_unique<CEventOutboxWorker>(name, make_side_server_delivery());
        set_event_outbox_worker(outbox.get());
        outbox->Start();
        Step("start: event outbox worker started");
    }

    // As a service only the stop control ends the run, not the lock count.
    const bool holdProcess = module.RunningAsService();
    if (holdProcess)
        zp::remote::CoAddRefServerProcess();
    // The start notices load every element in one transaction (each row with the copy its commit compares
    // against, about 13 KB a port): freed since, that memory stays with the allocator unless it is handed
    // back, and it was most of the server's resident memory per unit.
    (void)malloc_trim(0);
    Step("start: serving");
    zp::remote::RunServer(&loop);
    Step("shutdown: message loop ended");
    // Open live, analyzer, demodulator and archive connections end with the run: their driver objects go
    // while the driver library is loaded.
    CJBNPort::release_live_driver_objects();
    CJBNPort::release_demod_driver_objects();
    CJBNPort::release_sa_driver_objects();
    CJBNPort::release_arch_driver_objects();

    // Before the interface cache goes with the manager; what it has not sent stays for the next run.
    set_event_outbox_worker(nullptr);
    outbox.reset();
    Step("shutdown: event outbox worker ended");
    set_threshold_name_reader(nullptr);
    if (ownChildManagers)
        set_child_managers({});
    set_port_plan_verifier(nullptr);
    set_card_port_adder(nullptr);
    set_element_hierarchy(nullptr);
    manager.reset();
    Step("shutdown: element manager destroyed");
    // The sinks' forwarders end (a call of theirs queued here is served meanwhile).
    shutdown_event_sinks();
    Step("shutdown: event sinks ended");
    end_journal();
    (void)zp::remote::CoRegisterMessageFilter(nullptr);

    (void)server_globals_cleanup();
    Step("shutdown: globals cleaned up");
    server_logout();
    Step("shutdown: logged out");
    for (const DWORD cookie : cookies)
        (void)zp::remote::CoRevokeClassObject(cookie);
    Step("shutdown: class objects revoked");
    if (holdProcess)
        zp::remote::CoReleaseServerProcess();
    if (SUCCEEDED(com))
        CoUninitialize();
    Step("shutdown: done");
    return S_OK;
}
} // namespace zp::server
