// The control unit's operations on its children: the take-up of a new unit, its modem (real or virtual)
// and its cards added and removed, its reset and its modem's report record. The take-up runs in frames of
// its own; the additions and removals run in the caller's frames with the unit and the managers called
// between them; a virtual modem dropped inside a master modem's removal tests the unit once the outermost
// frame has ended. No frame is open while the unit or a manager is called. The cards and modems themselves
// are made by the card and modem managers.
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/EventSink/EventSinkTable.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeferredUnitWork.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/CardSync.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ChildManagers.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ModemReport.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBInternal.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "Com/Bstr.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "ObjectStore/Dictionary.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibModems.h"
#include "LATHMERELib.h"
#include "PIMBROOKLib.h"

#include <Ice/Proxy.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using zp::com::CBstr;
using zp::com::ComPtr;
using zp::remote::Modal;

// The server's string table entries of the take-up and the modem search.
constexpr const char* kNoZdaDetected = "No ZDA was detected.";                                     // 1034
constexpr const char* kAddFailed = "QNB Device Add Failed.";                                       // 1035
constexpr const char* kAddFailedFormat = "%s  %s";                                                 // 1036
constexpr const char* kHierarchyAddFailed = "The QNB could not be added to the hierarchy - 0x%x."; // 1037
constexpr const char* kNoHierarchyInterface = "Hierarchy interface error could not be retrieved."; // 1038
constexpr const char* kAllAdded = "The QNB and all children were added successfully.";             // 1039
constexpr const char* kPropertiesFailed =
    "The QNB could not retrieve properties from the hardware (0x%x)"; // 1043

// The internal events of the children's operations (severity 0, the unit's UID as source).
constexpr const char* kUnableToAddQnb = "Unable to add QNB.";
constexpr const char* kUnableToAddToHierarchy = "Unable to add QNB to hierarchy";
constexpr const char* kNoHardwareInterface = "Unable to create interface to hardware";
constexpr const char* kNoHardwareConnection = "Unable to connect to hardware.";
constexpr const char* kNoCardManager = "Unable to create interface to JBN manager";
constexpr const char* kCardNotCreated = "JBN not created properly";
constexpr int kChildrenLogSeverity = 0;

constexpr USHORT kModemDeviceType = 3;
constexpr USHORT kTakeUpEventClass = 1;
constexpr USHORT kTakeUpEventCode = 3;
constexpr const char* kProvisionalName = "QNB";

std::string with_result(const char* format, HRESULT hr)
{
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(hr));
    return text;
}

CBstr server_bstr()
{
    CBstr server;
    server.Attach(get_local_ip_address());
    return server;
}

template <class Prx> std::shared_ptr<Prx> cached(short slot)
{
    std::shared_ptr<Ice::ObjectPrx> itf;
    if (FAILED(get_interface(slot, itf)) || !itf)
        return nullptr;
    return Ice::uncheckedCast<Prx>(itf);
}

using UnitOp = std::function<HRESULT(Transaction&, CQNB&)>;
} // namespace

HRESULT CQNB::pass_state_down(const UnitFrame& frame, const UnitOp& body)
{
    CDeferredUnitWork children;
    bool gathered = false; // the first frame was undone on purpose
    const HRESULT hr = frame(
        [&](Transaction& tx, CQNB& unit) -> HRESULT
        {
            gathered = false;
            children.begin_gathering();
            const HRESULT result = body(tx, unit);
            children.end_phase();
            if (children.empty() && !children.whole())
                return result;
            // A failure after children gathered work: their stores would stay without their calls.
            if (FAILED(result))
                children.set_whole();
            gathered = true;
            // The modem's push queued by this frame goes with it; the frame that stays queues it again.
            tx.Abort();
        });
    if (!gathered)
        return hr;
    if (children.whole())
        return frame(body);
    children.run();
    return frame(
        [&](Transaction& tx, CQNB& unit)
        {
            children.begin_replaying();
            const HRESULT result = body(tx, unit);
            children.end_phase();
            return result;
        });
}

std::function<HRESULT(LONG, LONG, LONG, LONG, LONG&)> card_manager()
{
    if (const auto own = child_managers())
        return own->add_jbn;
    const auto cards = cached<B::IJBNManagementPrx>(SLOT_JBN_MANAGER);
    if (!cards)
        return {};
    return [cards](LONG token, LONG parent, LONG slot, LONG viaWizard, LONG& uid)
    {
        int made = 0;
        const HRESULT hr = Modal([&] { return cards->AddJBN(token, parent, slot, viaWizard, made); });
        uid = made;
        return hr;
    };
}

namespace
{
// The modem manager's two additions, the same way (slot 23).
struct ModemManager
{
    std::function<HRESULT(LONG, LONG, SHORT, LONG, LONG&)> add_zda;
    std::function<HRESULT(LONG, LONG, LONG, LONG&)> add_virtual_zda;
};

enum class ModemAddition
{
    Real,
    Virtual,
};

// A process's own managers may make real modems without making virtual ones: the addition the process
// does not have answers REGDB_E_CLASSNOTREG, as a manager class that is not registered.
HRESULT modem_manager(ModemAddition addition, ModemManager& manager)
{
    if (const auto own = child_managers())
    {
        manager = {own->add_zda, own->add_virtual_zda};
        const bool has = addition == ModemAddition::Real ? static_cast<bool>(manager.add_zda)
                                                         : static_cast<bool>(manager.add_virtual_zda);
        return has ? S_OK : REGDB_E_CLASSNOTREG;
    }
    std::shared_ptr<Ice::ObjectPrx> itf;
    HRESULT hr = get_interface(SLOT_ZDA_MANAGER, itf);
    if (SUCCEEDED(hr) && !itf)
        hr = E_UNEXPECTED;
    if (FAILED(hr))
        return hr;
    const auto modems = Ice::uncheckedCast<B::IZDAManagementPrx>(itf);
    manager.add_zda = [modems](LONG token, LONG parent, SHORT port, LONG viaWizard, LONG& uid)
    {
        int made = 0;
        const HRESULT r = Modal([&] { return modems->AddZDA(token, parent, port, viaWizard, made); });
        uid = made;
        return r;
    };
    manager.add_virtual_zda = [modems](LONG token, LONG master, LONG slave, LONG& uid)
    {
        int made = 0;
        const HRESULT r = Modal([&] { return modems->AddVirtualZDA(token, master, slave, made); });
        uid = made;
        return r;
    };
    return S_OK;
}

// Whether the hierarchy files `child` under `parent` (true when there is no hierarchy to ask).
bool is_filed_under(LONG child, LONG parent)
{
    const auto tree = element_hierarchy();
    LONG filed = 0;
    return !tree || (SUCCEEDED(tree->GetParent(child, filed)) && filed == parent);
}
} // namespace

// --- the modem ---

HRESULT CQNB::detect_modem(const std::string& softwareRevision, const std::string& address, USHORT& portNo,
                           bool& detected)
{
    portNo = 0;
    detected = false;
    // Revisions are numbers: "1.90" is below "2.00", "10.00" is not.
    if (read_version_number(softwareRevision) < read_version_number(kModemRevisionText))
        return S_OK;
    ComPtr<IQNBConfig> config;
    HRESULT hr = make_qnb_config(config);
    if (FAILED(hr))
        return hr;
    const CBstr server = server_bstr();
    const CBstr unit(address);
    hr = config->Connect(server.Get(), unit.Get());
    if (FAILED(hr))
        return hr;
    USHORT ports = 0;
    hr = config->GetNumIoPorts(&ports);
    for (USHORT port = 1; SUCCEEDED(hr) && port <= ports; ++port)
    {
        QNBIoPortInfoStc info{};
        info.PortNo = port;
        info.usDevId = port;
        hr = config->GetIoPortInfo(port, &info);
        if (SUCCEEDED(hr) && info.usDevTypeDetected == kModemDeviceType)
        {
            portNo = static_cast<USHORT>(info.PortNo & 0xFFFF);
            detected = true;
            break;
        }
        // A port that cannot be read is passed over; only the last call's result is answered.
        if (FAILED(hr) && port < ports)
            hr = S_OK;
    }
    (void)config->Disconnect();
    return hr;
}

HRESULT CQNB::add_zda(const UnitFrame& frame, LONG& uid)
{
    uid = 0;
    std::string revision;
    std::string address;
    LONG unitUid = 0;
    bool ran = false; // the frame may answer before it runs the step (a success code of the status check)
    HRESULT hr = frame(
        [&](Transaction&, CQNB& unit)
        {
            ran = true;
            if (unit.m_masterZdaUid != 0)
                return ZPS_E_MODEM_PRESENT;
            if (!unit.m_status.effective_enabled())
                return ZPS_E_UNIT_DISABLED;
            revision = unit.m_hardware.get_software_revision();
            address = unit.m_comm.get_ip_address();
            unitUid = unit.m_lUID;
            return S_OK;
        });
    if (FAILED(hr) || !ran)
        return hr;
    USHORT port = 0;
    bool detected = false;
    if (FAILED(detect_modem(revision, address, port, detected)))
        return ZPS_E_ADD_FAILED;
    if (!detected)
    {
        log_unit_event(kNoZdaDetected, Zephrin::Lathmere::EVENT_TYPE_NEW_DEVICE, unitUid);
        return ZPS_E_NO_MODEM_FOUND;
    }
    ModemManager modems;
    if (hr = modem_manager(ModemAddition::Real, modems); FAILED(hr))
        return hr;
    LONG made = 0;
    hr = modems.add_zda(get_element_token(), unitUid, static_cast<SHORT>(port), 1, made);
    if (FAILED(hr) && hr != DEVERR_COMM_FAILURE)
        return hr;
    const HRESULT stored = frame(
        [&](Transaction& tx, CQNB& unit)
        {
            if (SUCCEEDED(hr))
                unit.m_masterZdaUid = made;
            else
                unit.connection_failed(tx, kIQNBConfigText);
            return S_OK;
        });
    if (FAILED(hr))
        return ZPS_E_NO_CONNECTION;
    if (FAILED(stored))
        return stored;
    uid = made;
    return hr;
}

HRESULT CQNB::attach_virtual_zda(const UnitPairFrame& frame, LONG& uid)
{
    uid = 0;
    std::string path;
    std::string revision;
    std::string address;
    LONG slaveUid = 0;
    LONG masterUid = 0;
    bool ran = false; // the frame may answer before it runs the step (a success code of its checks)
    HRESULT hr = frame(
        [&](Transaction& tx, CQNB& slave, CQNB& master)
        {
            ran = true;
            if (slave.m_masterZdaUid != 0)
                return ZPS_E_MODEM_PRESENT;
            if (!slave.m_status.effective_enabled() || !master.m_status.effective_enabled())
                return ZPS_E_UNIT_DISABLED;
            path = tx.path();
            revision = slave.m_hardware.get_software_revision();
            address = slave.m_comm.get_ip_address();
            slaveUid = slave.m_lUID;
            masterUid = master.m_lUID;
            return S_OK;
        });
    if (FAILED(hr) || !ran)
        return hr;
    USHORT port = 0;
    bool detected = false;
    hr = detect_modem(revision, address, port, detected);
    // A unit with a modem of its own takes no virtual one.
    if (detected)
        return ZPS_E_OWN_MODEM;
    if (FAILED(hr))
        return map_device_error(hr);
    ModemManager modems;
    if (hr = modem_manager(ModemAddition::Virtual, modems); FAILED(hr))
        return hr;
    // The unit with the real modem first, the slave second; the manager's frames are its own.
    LONG made = 0;
    if (hr = modems.add_virtual_zda(get_element_token(), masterUid, slaveUid, made); FAILED(hr))
        return hr;
    ran = false;
    hr = frame(
        [&](Transaction& tx, CQNB& slave, CQNB& master)
        {
            ran = true;
            // Another modem may have come meanwhile.
            if (slave.m_masterZdaUid != 0)
                return ZPS_E_MODEM_PRESENT;
            // The master records it first: a master that cannot leaves the slave as it was.
            const HRESULT recorded = master.add_virtual_zda(tx, made);
            if (SUCCEEDED(recorded))
                slave.m_masterZdaUid = made;
            return recorded;
        });
    if (SUCCEEDED(hr) && ran)
    {
        uid = made;
        return hr;
    }
    // The virtual modem made for this attachment does not stay unrecorded.
    (void)in_unit_frame(path, slaveUid, ZP_TX_LABEL("attach_virtual_zda_undo"), ZPS_E_DATABASE_EXCEPTION,
                        TransactionKind::Update,
                        [&](Transaction& tx, CQNB&)
                        {
                            if (CNetworkElement* modem = find_element(tx, made))
                                tx.Delete(modem);
                            return S_OK;
                        });
    return FAILED(hr) ? hr : E_UNEXPECTED;
}

HRESULT CQNB::delete_zda(const UnitFrame& frame, LONG zdaUid)
{
    ComPtr<IQNBConfig> config;
    UnitLink link;
    bool connected = false; // the connection table has the unit connected
    _ELEMENTTYPE type = ELEMENT_NONE;
    USHORT port = 0;
    bool ran = false; // the frame may answer before it runs the step (a success code of the status check)
    HRESULT hr = frame(
        [&](Transaction& tx, CQNB& unit)
        {
            ran = true;
            config = nullptr;
            if (FAILED(make_qnb_config(config)))
                return E_UNEXPECTED;
            CNetworkElement* modem = find_element(tx, zdaUid);
            if (!modem)
                return ZPS_E_NOT_INITIALIZED;
            if (const HRESULT status = modem->get_connection_status();
                status != S_OK && status != ZPS_E_ADD_FAILED)
                return ZPS_E_NOT_INITIALIZED;
            connected = unit.request_connection(tx) == 1;
            link = unit.unit_link();
            type = modem->get_type();
            port = static_cast<USHORT>(modem->get_position());
            return S_OK;
        });
    if (FAILED(hr) || !ran)
        return hr;

    bool reached = false;
    hr = ZPS_E_NOT_CONNECTED;
    if (connected)
    {
        const CBstr server = server_bstr();
        const CBstr unit(link.storedAddress);
        if (SUCCEEDED(config->Connect(server.Get(), unit.Get())))
        {
            reached = true;
            hr = S_OK;
        }
        else
        {
            unit_connection_failed(link, kIQNBConfigText);
            hr = ZPS_E_NO_CONNECTION;
        }
    }
    bool remove = false;
    switch (type)
    {
    case ELEMENT_ZDA:
        if (reached)
        {
            QNBIoPortInfoStc info{};
            info.PortNo = port;
            info.usDevId = port;
            // The port's other settings go back as the unit has them; only the assignment is cleared.
            hr = config->GetIoPortInfo(port, &info);
            if (SUCCEEDED(hr))
            {
                info.PortNo = port;
                info.usDevTypeAssigned = 0;
                hr = config->PutIoPortInfo(port, info);
            }
            hr = SUCCEEDED(hr) ? S_OK : ZPS_E_NO_CONNECTION;
            // A modem whose unit kept the assignment stays, with its UID (a failure stores nothing).
            remove = SUCCEEDED(hr);
        }
        break;
    case ELEMENT_VIRTUAL_ZDA:
        remove = reached;
        break;
    default:
        hr = ZPS_E_NO_SUCH_ELEMENT;
        break;
    }
    if (reached)
        (void)config->Disconnect();
    config = nullptr;
    if (!remove)
        return hr;
    return frame(
        [&](Transaction& tx, CQNB& unit)
        {
            CNetworkElement* modem = find_element(tx, zdaUid);
            if (!modem)
                return ZPS_E_NOT_INITIALIZED;
            // Its removal takes it out of the database and the hierarchy model; the modem's own calls (its
            // routes, its master forgotten) follow once this frame has ended.
            tx.Delete(modem);
            unit.m_masterZdaUid = 0;
            return S_OK;
        });
}

namespace
{
// A dropped virtual modem's connection test of its unit, made once the removal has committed.
struct DropConnectionTest
{
    std::string path;
    LONG modemUid = 0;
    UnitLink link;
    ComPtr<IQNBConfig> config;
};

void run_drop_connection_test(const DropConnectionTest& test)
{
    // A modem still stored was kept by a removal that did not commit: the unit is not asked.
    bool removed = false;
    (void)in_unit_frame(test.path, test.link.uid, ZP_TX_LABEL("drop_virtual_zda_check"),
                        ZPS_E_DATABASE_EXCEPTION, TransactionKind::ReadOnly,
                        [&](Transaction& tx, CQNB&)
                        {
                            removed = find_element(tx, test.modemUid) == nullptr;
                            return S_OK;
                        });
    if (!removed || unit_request_connection(test.link) != 1)
        return;
    const CBstr server = server_bstr();
    const CBstr unit(test.link.storedAddress);
    if (FAILED(test.config->Connect(server.Get(), unit.Get())))
    {
        unit_connection_failed(test.link, kIQNBConfigText);
        return;
    }
    (void)test.config->Disconnect();
}
} // namespace

HRESULT CQNB::drop_virtual_zda(Transaction& tx, LONG zdaUid)
{
    auto test = std::make_shared<DropConnectionTest>();
    if (FAILED(make_qnb_config(test->config)))
        return E_UNEXPECTED;
    CNetworkElement* modem = find_element(tx, zdaUid);
    if (!modem)
        return ZPS_E_NOT_INITIALIZED;
    if (const HRESULT status = modem->get_connection_status(); status != S_OK && status != ZPS_E_ADD_FAILED)
        return ZPS_E_NOT_INITIALIZED;
    if (modem->get_type() != ELEMENT_VIRTUAL_ZDA)
        return ZPS_E_NO_SUCH_ELEMENT;
    test->path = tx.path();
    test->modemUid = zdaUid;
    test->link = unit_link();
    // Queued before the modem's own calls, which its deletion queues: the unit is tested first, as before.
    run_after_outermost_transaction("qnb_drop_virtual_zda_" + std::to_string(zdaUid),
                                    [test] { run_drop_connection_test(*test); });
    tx.Delete(modem);
    m_masterZdaUid = 0;
    return S_OK;
}

HRESULT CQNB::get_zda_info(Transaction& tx, B::ZDAINFO& info)
{
    const LONG uid = get_master_zda_uid(tx, 0);
    CNetworkElement* modem = uid != 0 ? find_element(tx, uid) : nullptr;
    auto* report = dynamic_cast<IModemReport*>(modem);
    if (!report || (modem->get_type() != ELEMENT_ZDA && modem->get_type() != ELEMENT_VIRTUAL_ZDA))
        return ZPS_E_NO_MODEM_FOUND;
    (void)report->get_zda_info(tx, info);
    return S_OK;
}

// --- the cards ---

HRESULT CQNB::add_jbn(const UnitFrame& frame, SHORT slotNumber, const std::string& label, LONG& uid)
{
    uid = 0;
    std::string address;
    LONG unitUid = 0;
    LONG sink = 0;
    bool ran = false; // the frame may answer before it runs the step (a success code of the status check)
    HRESULT hr = frame(
        [&](Transaction&, CQNB& unit)
        {
            ran = true;
            if (!unit.m_status.effective_enabled())
                return ZPS_E_UNIT_DISABLED;
            address = unit.m_comm.get_ip_address();
            unitUid = unit.m_lUID;
            sink = unit.m_eventSink;
            return S_OK;
        });
    if (FAILED(hr) || !ran)
        return hr;
    ComPtr<IQNBConfig> config;
    if (FAILED(make_qnb_config(config)))
    {
        log_unit(kNoHardwareInterface, kChildrenLogSeverity, unitUid);
        return E_UNEXPECTED;
    }
    const CBstr server = server_bstr();
    if (server.IsNull())
        return E_UNEXPECTED;
    const CBstr unit(address);
    if (FAILED(config->Connect(server.Get(), unit.Get())))
    {
        log_unit(kNoHardwareConnection, kChildrenLogSeverity, unitUid);
        (void)set_connection_state_of(0, unitUid, sink, address);
        return ZPS_E_NO_CONNECTION;
    }
    QNBSlotInfoStc slot{};
    const HRESULT read = config->GetSlotInfo(static_cast<USHORT>(slotNumber), &slot);
    (void)config->Disconnect();
    config = nullptr;
    if (FAILED(read))
        return ZPS_E_NO_CONNECTION;
    if (is_card_type(slot.usDevTypeAssigned))
        return ZPS_E_SLOT_ASSIGNED;

    const auto addJbn = card_manager();
    if (!addJbn)
    {
        log_unit(kNoCardManager, kChildrenLogSeverity, unitUid);
        return E_UNEXPECTED;
    }
    // The card manager takes the slot's device id, not the slot number asked for; its frames are its own.
    if (hr = addJbn(get_element_token(), unitUid, slot.usDevId, 1, uid); FAILED(hr))
        return hr;
    const LONG card = uid;
    // The label, and the unit's state passed down to the new card with its calls outside the frames.
    hr = pass_state_down(frame,
                         [&](Transaction& tx, CQNB& parent)
                         {
                             CNetworkElement* element = find_element(tx, card);
                             auto* sync = dynamic_cast<ICardSync*>(element);
                             if (!sync || element->get_type() != ELEMENT_JBN)
                             {
                                 log_unit(kCardNotCreated, kChildrenLogSeverity, unitUid);
                                 return E_UNEXPECTED;
                             }
                             sync->set_label(tx, label);
                             return SUCCEEDED(parent.propagate_parent_state(tx)) ? S_OK : E_UNEXPECTED;
                         });
    if (FAILED(hr))
    {
        // The card made for this add does not stay without its label.
        (void)frame(
            [&](Transaction& tx, CQNB&)
            {
                if (CNetworkElement* element = find_element(tx, card))
                    tx.Delete(element);
                return S_OK;
            });
    }
    return hr;
}

HRESULT CQNB::delete_jbn(const UnitFrame& frame, LONG jbnUid)
{
    std::string address;
    LONG unitUid = 0;
    bool removable = false;
    USHORT slot = 0;
    ComPtr<IQNBConfig> config;
    bool ran = false; // the frame may answer before it runs the step (a success code of the status check)
    HRESULT hr = frame(
        [&](Transaction& tx, CQNB& unit)
        {
            ran = true;
            if (!unit.m_status.effective_enabled())
                return ZPS_E_UNIT_DISABLED;
            config = nullptr;
            if (FAILED(make_qnb_config(config)))
                return E_UNEXPECTED;
            if (server_bstr().IsNull())
                return E_UNEXPECTED;
            if (unit.request_connection(tx) == 0)
                return ZPS_E_NOT_CONNECTED;
            address = unit.m_comm.get_ip_address();
            unitUid = unit.m_lUID;
            // Only a card of this unit is removed here; a waiting card (or one whose status is any other
            // non-negative value but 0) is not. A failed card (0x80044116) may go.
            CNetworkElement* card = find_element(tx, jbnUid);
            const HRESULT status = card ? card->get_connection_status() : ZPS_E_NOT_INITIALIZED;
            removable = card && status != ZPS_E_NOT_INITIALIZED && (status < 0 || status == S_OK) &&
                        card->get_type() == ELEMENT_JBN && is_filed_under(jbnUid, unitUid);
            if (removable)
                slot = static_cast<USHORT>(card->get_position());
            return S_OK;
        });
    if (FAILED(hr) || !ran)
        return hr;
    const CBstr server = server_bstr();
    const CBstr unit(address);
    if (FAILED(config->Connect(server.Get(), unit.Get())))
    {
        (void)frame(
            [&](Transaction& tx, CQNB& parent)
            {
                parent.connection_failed(tx, kIQNBConfigText);
                return S_OK;
            });
        return ZPS_E_NO_CONNECTION;
    }
    if (!removable)
    {
        (void)config->Disconnect();
        return ZPS_E_NOT_INITIALIZED;
    }
    QNBSlotInfoStc info{};
    // The slot's other settings go back as the unit has them; only the assignment is cleared.
    hr = config->GetSlotInfo(slot, &info);
    if (SUCCEEDED(hr))
    {
        info.usDevTypeAssigned = 0;
        hr = config->PutSlotInfo(slot, info);
    }
    (void)config->Disconnect();
    config = nullptr;
    if (FAILED(hr))
        return ZPS_E_NO_CONNECTION;
    return frame(
        [&](Transaction& tx, CQNB&)
        {
            // Its removal takes its ports and their hierarchy entries with it.
            if (CNetworkElement* card = find_element(tx, jbnUid))
                tx.Delete(card);
            for (CNetworkElement* other : unit_cards(tx, unitUid))
                if (auto* sync = dynamic_cast<ICardSync*>(other))
                    sync->notify_children(tx, slot);
            return S_OK;
        });
}

// --- the unit ---

HRESULT CQNB::reset_qnb(Transaction& tx)
{
    (void)tx;
    if (!m_status.effective_enabled())
        return ZPS_E_UNIT_DISABLED;
    ComPtr<IQNBComm> comm;
    if (FAILED(make_qnb_comm(comm)))
        return ZPS_E_NO_CONNECTION;
    const CBstr server = server_bstr();
    const CBstr unit(m_comm.get_ip_address());
    const HRESULT hr = comm->ResetQNB(server.Get(), unit.Get(), 0);
    return FAILED(hr) ? ZPS_E_NO_CONNECTION : hr;
}

namespace
{
// The unit's slots read on a connection of their own; false (nothing kept) when one could not be read.
bool read_slots(const std::string& address, USHORT count, std::vector<QNBSlotInfoStc>& slots, HRESULT& status,
                const std::function<void()>& connected)
{
    slots.clear();
    ComPtr<IQNBConfig> config;
    if (FAILED(make_qnb_config(config)))
    {
        status = ZPS_S_CHILD_MISSING;
        return false;
    }
    const CBstr server = server_bstr();
    const CBstr unit(address);
    if (FAILED(config->Connect(server.Get(), unit.Get())))
    {
        status = ZPS_E_ADD_FAILED;
        return false;
    }
    status = ZPS_S_READING_SLOTS;
    connected();
    for (USHORT slot = 0; slot < count; ++slot)
    {
        QNBSlotInfoStc info{};
        if (FAILED(config->GetSlotInfo(slot, &info)))
        {
            (void)config->Disconnect();
            slots.clear();
            status = ZPS_E_ADD_FAILED;
            return false;
        }
        slots.push_back(info);
    }
    (void)config->Disconnect();
    return true;
}
} // namespace

HRESULT CQNB::take_up(zp::objectstore::Database& db, const std::string& path, const B::QNBCOMMPROP& comm,
                      std::string& message, HRESULT& statusWord, LONG& uid)
{
    uid = 0;
    message.clear();
    ElementManager* manager = get_element_manager();
    const auto update = manager ? manager->get_hierarchy_update() : nullptr;
    const LONG token = get_element_token();
    std::string detail;
    HRESULT result = S_OK;
    // The unit's status word as the take-up goes; stored with each frame.
    HRESULT status = S_OK;
    bool made = false;
    // The frames' work on the unit (found again by UID; it may have gone meanwhile).
    const auto on_unit =
        [&](const TransactionLabel& label, const std::function<void(Transaction&, CQNB&)>& work)
    {
        bool found = false;
        const HRESULT tx = run_transaction(db, label, TransactionKind::Update,
                                           [&](Transaction& t)
                                           {
                                               found = false;
                                               auto* unit = dynamic_cast<CQNB*>(find_element(t, uid));
                                               if (!unit)
                                                   return;
                                               found = true;
                                               work(t, *unit);
                                           });
        if (FAILED(tx))
            return tx;
        return found ? S_OK : ZPS_E_NO_SUCH_ELEMENT;
    };

    // 1. The unit made with its settings and entered in the collection, committed before anything is called;
    // what the calls need is kept as plain values.
    std::string address;
    LONG sink = 0;
    UnitDescription description;
    std::function<HRESULT()> add_entry;
    HRESULT tx = run_transaction(
        db, ZP_TX_LABEL("take_up_qnb"), TransactionKind::Update,
        [&](Transaction& t)
        {
            made = false;
            auto* unit = t.New<CQNB>(path);
            uid = unit ? unit->get_uid() : 0;
            if (uid == 0)
            {
                result = ZPS_E_NO_MEMORY;
                t.Abort();
            }
            if (!update)
            {
                status = ZPS_E_ADD_FAILED;
                log_unit(kUnableToAddQnb, kChildrenLogSeverity, uid);
                detail = kNoHierarchyInterface;
                result = ZPS_E_ADD_FAILED;
                // Nothing of the unit is stored.
                t.Abort();
            }
            unit->m_eventSink = create_sink();
            (void)unit->pending_requests(t, true);
            (void)unit->set_comm(comm);
            if (auto* elements = t.Get(t.RootRef<ElementDictionary>("networkElements")))
                elements->Insert(uid, unit);
            address = unit->get_ip_address(t);
            sink = unit->m_eventSink;
            description = unit->read_begin(true);
            made = true;
            // A root under the provisional name; the label read from the unit follows.
            add_entry = [update, token, id = uid, type = unit->get_type(),
                         alarm = unit->m_status.get_alarm_state(), online = unit->m_status.m_online,
                         connected = unit->m_status.m_connected, enabled = unit->m_status.m_enabled,
                         limits = unit->m_status.m_limitsEnabled, broadcast = unit->m_status.m_broadcast]
            {
                return Modal(
                    [&]
                    {
                        return update->Add(token, id, 0, type, alarm, online, connected, enabled, limits,
                                           broadcast, kProvisionalName);
                    });
            };
        });
    if (FAILED(tx))
    {
        made = false;
        result = tx;
        status = ZPS_E_ADD_FAILED;
    }
    if (!made)
    {
        if (result == ZPS_E_NO_MEMORY)
        {
            uid = 0;
            return result;
        }
        char text[512];
        std::snprintf(text, sizeof text, kAddFailedFormat, kAddFailed, detail.c_str());
        message = text;
        statusWord = status;
        return FAILED(result) ? result : ZPS_E_ADD_FAILED;
    }

    // 2. The hierarchy entry, then the unit's description (a new unit first gets the server's address, the
    // time and its UID), outside any transaction.
    bool modemFailed = false;
    result = add_entry();
    if (FAILED(result))
    {
        status = ZPS_E_ADD_FAILED;
        log_unit(kUnableToAddToHierarchy, kChildrenLogSeverity, uid);
        detail = with_result(kHierarchyAddFailed, result);
    }
    else
    {
        // The status word a call admitted during the wait (IsInitialized) reads, committed before the read.
        const auto show_status = [&](HRESULT word)
        {
            (void)on_unit(ZP_TX_LABEL("take_up_qnb_status"),
                          [&](Transaction&, CQNB& unit) { unit.m_statusWord = word; });
        };
        show_status(ZPS_S_READING_PROPERTIES);
        read_from_unit(description);
        std::string revision;
        USHORT slotCount = 0;
        HRESULT stored = S_OK;
        tx = on_unit(ZP_TX_LABEL("take_up_qnb_properties"),
                     [&](Transaction& t, CQNB& unit)
                     {
                         unit.m_statusWord = ZPS_S_READING_PROPERTIES;
                         stored = unit.read_end(t, description);
                         if (FAILED(stored))
                             unit.m_statusWord = ZPS_E_ADD_FAILED;
                         else
                             unit.m_keeperStarted = 1;
                         revision = unit.m_hardware.get_software_revision();
                         slotCount = unit.m_slotCount;
                     });
        result = FAILED(tx) ? tx : stored;
        if (FAILED(result))
        {
            status = ZPS_E_ADD_FAILED;
            detail = with_result(kPropertiesFailed, result);
        }
        else
        {
            status = ZPS_S_READING_PROPERTIES;
            (void)set_connection_state_of(1, uid, sink, address);

            // 3. The modem on the unit's IO ports, added through the modem manager (whose frames are its
            // own); the outcome stored on the unit after it.
            USHORT port = 0;
            bool detected = false;
            HRESULT modemResult = S_OK;
            LONG modem = 0;
            if (FAILED(detect_modem(revision, address, port, detected)))
                modemResult = ZPS_E_ADD_FAILED;
            else if (!detected)
            {
                log_unit_event(kNoZdaDetected, Zephrin::Lathmere::EVENT_TYPE_NEW_DEVICE, uid);
                modemResult = ZPS_E_NO_MODEM_FOUND;
            }
            else
            {
                ModemManager modems;
                modemResult = modem_manager(ModemAddition::Real, modems);
                if (SUCCEEDED(modemResult))
                    modemResult = modems.add_zda(token, uid, static_cast<SHORT>(port), 0, modem);
                if (SUCCEEDED(modemResult) || modemResult == DEVERR_COMM_FAILURE)
                {
                    tx = on_unit(ZP_TX_LABEL("take_up_qnb_modem"),
                                 [&](Transaction& t, CQNB& unit)
                                 {
                                     if (SUCCEEDED(modemResult))
                                         unit.m_masterZdaUid = modem;
                                     else
                                         unit.connection_failed(t, kIQNBConfigText);
                                 });
                    if (modemResult == DEVERR_COMM_FAILURE)
                        modemResult = ZPS_E_NO_CONNECTION;
                    if (FAILED(tx))
                        modemResult = tx;
                }
            }
            modemFailed = FAILED(modemResult) && modemResult != ZPS_E_NO_MODEM_FOUND;

            // 4. The cards of the slots that detect one, each added through the card manager (whose frames
            // are its own).
            const auto addJbn = card_manager();
            std::vector<QNBSlotInfoStc> slots;
            bool listed = false;
            if (!addJbn)
                status = ZPS_S_CHILD_MISSING;
            else
                listed =
                    read_slots(address, slotCount, slots, status, [&] { show_status(ZPS_S_READING_SLOTS); });
            bool cardFailed = false;
            for (const QNBSlotInfoStc& info : slots)
            {
                if (!is_card_type(info.usDevTypeDetected))
                    continue;
                LONG card = 0;
                if (FAILED(addJbn(token, uid, info.usDevId, 0, card)))
                    cardFailed = true;
            }
            if (listed)
            {
                // The unit's state passed down to its children, the cards' calls outside the frames.
                const auto cardsFrame = [&](const UnitOp& op)
                {
                    HRESULT answer = S_OK;
                    const HRESULT framed = on_unit(ZP_TX_LABEL("take_up_qnb_cards"),
                                                   [&](Transaction& t, CQNB& unit) { answer = op(t, unit); });
                    return FAILED(framed) ? framed : answer;
                };
                tx = pass_state_down(cardsFrame,
                                     [](Transaction& t, CQNB& unit)
                                     {
                                         (void)unit.propagate_parent_state(t);
                                         unit.notify_name_and_state(t, true);
                                         return S_OK;
                                     });
                status = cardFailed ? ZPS_S_CHILD_MISSING : ZPS_S_VIA_PARENT;
                result = cardFailed ? ZPS_S_CHILD_MISSING : S_OK;
                if (FAILED(tx))
                {
                    status = ZPS_E_ADD_FAILED;
                    result = tx;
                }
            }
            else
                result = status;
        }
    }

    // 5. The end: a failed take-up takes the unit out again with whatever it got meanwhile; a good one
    // marks the children connected and starts the keeper once the frame has committed.
    if (status == ZPS_E_ADD_FAILED)
    {
        (void)Modal([&] { return update->Delete(token, uid); });
        (void)on_unit(ZP_TX_LABEL("take_up_qnb_undo"),
                      [&](Transaction& t, CQNB& unit)
                      {
                          unit.m_statusWord = ZPS_E_ADD_FAILED;
                          if (auto* labels =
                                  t.Get(t.RootRef<zp::objectstore::Dictionary<os_CString>>("elementLabels")))
                              labels->RemoveAll(uid);
                          t.Delete(&unit);
                      });
        char text[512];
        std::snprintf(text, sizeof text, kAddFailedFormat, kAddFailed, detail.c_str());
        message = text;
        if (SUCCEEDED(result))
            result = ZPS_E_ADD_FAILED;
        statusWord = ZPS_E_ADD_FAILED;
        return result;
    }
    const bool startKeeper = result >= 0 && !modemFailed;
    tx = on_unit(ZP_TX_LABEL("take_up_qnb_end"),
                 [&](Transaction& t, CQNB& unit)
                 {
                     if (startKeeper)
                         unit.start_keeper();
                     unit.set_parent_connected(t, 1);
                     unit.m_statusWord = ZPS_S_VIA_PARENT;
                 });
    if (status != ZPS_S_CHILD_MISSING)
        message = kAllAdded;
    statusWord = ZPS_S_VIA_PARENT;
    return FAILED(tx) ? tx : S_OK;
}
} // namespace zp::server
