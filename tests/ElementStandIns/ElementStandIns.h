// Test-only element kinds over the element base, for the central server's tests before (and beside) the real
// ones: a minimal control unit (type 1), a card (type 2, position = slot), a port (type 3, position 1 to 8,
// with an ordered list of monitoring plans), a headend modem (type 5, or 6 at position 0); and a hierarchy
// stand-in holding the element tree in memory.
//
// The card, port and modem hand the parent's operations to the parent. Every other operation the core calls
// is recorded in StandInLog ("name uid [arguments]") and answers the result scripted for its name
// (StandInLog::Script; S_OK unless told). Removal is Transaction::Delete: the cascade (ports first, alarms
// acknowledged, children's parent-connected flag cleared, the parent's connection request cancelled, the
// hierarchy entry and the collection entry removed) runs in OnPersistentDelete, never when a loaded object
// is let go.
#pragma once

#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlan.h"
#include "Server/ZPServer/ElementServer/NetworkElement/CardPortReport.h"
#include "Server/ZPServer/ElementServer/NetworkElement/CardSync.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ModemReport.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ModemSync.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/NetworkElement/PortHardware.h"
#include "Server/ZPServer/ElementServer/NetworkElement/PortPlans.h"
#include "Server/ZPServer/ElementServer/NetworkElement/VirtualModems.h"

#include "ObjectStore/List.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zp::server::testing
{
// The element tree in memory. Delete is the hierarchy model's removal (IHierarchyUpdate::Delete), recorded.
class CStandInHierarchy : public IElementHierarchy
{
public:
    void Add(LONG uid, LONG parent);
    // Takes the entry out of the tree (its children keep theirs).
    void Remove(LONG uid);
    // The hierarchy model's removal: recorded in StandInLog as "hierarchy_delete uid", then Remove.
    void Delete(LONG uid);
    std::vector<LONG> Children(LONG uid);
    void Clear();

    HRESULT GetParent(LONG uid, LONG& parent) override;
    HRESULT GetFirstChild(LONG uid, LONG& child) override;
    HRESULT GetNext(LONG uid, LONG& next) override;

private:
    std::mutex m_mutex;
    std::map<LONG, LONG> m_parent;
    std::map<LONG, std::vector<LONG>> m_children;
};

// The hierarchy stand-in of the process (the test build of the server files its elements here).
std::shared_ptr<CStandInHierarchy> standin_hierarchy();

// What the stand-ins saw, in order, and the results they answer.
struct StandInLog
{
    static inline std::vector<std::string> calls;
    // The element events the stand-ins received or queued (class and code), in order.
    static inline std::vector<CElementEvent> events;
    static inline HRESULT takeParentStateResult = S_OK;
    static inline std::map<std::string, HRESULT> results;

    static void Reset();
    // The result the operation of that name answers from now on ("take_parent_state", "get_info", ...).
    static void Script(const std::string& operation, HRESULT hr);
    static HRESULT Result(const std::string& operation);
    static void Record(const std::string& call);
    // The recorded calls that begin with `prefix`.
    static std::vector<std::string> CallsOf(const std::string& prefix);
};

// A monitoring plan for a stand-in port's list: a fresh 250-slot plan at revision `major`.0.
CMonitoringPlan* new_standin_plan(Transaction& tx, std::uint16_t major);

// What the card, port and modem share: the parent's operations handed to the parent, the recorded
// take_parent_state and handle_device_event, and the removal cascade.
class CStandInElementBase : public CNetworkElement
{
    ZP_PERSISTENT(CStandInElementBase, CNetworkElement)
public:
    LONG request_connection(Transaction& tx) override;
    LONG handle_device_event(Transaction& tx, LONG code, void* record) override;
    LONG connection_lost(Transaction& tx) override;
    void connection_failed(Transaction& tx, const std::string& what) override;
    void cancel_connection_request(Transaction& tx, CNetworkElement* element) override;
    // Stores the three parent flags and answers the scripted result; a failure stores nothing.
    HRESULT take_parent_state(Transaction& tx, LONG disabled, LONG limitsOff, LONG alarmsOff) override;
    LONG get_master_zda_uid(Transaction& tx, SHORT position) override;
    HRESULT get_report_data(Transaction& tx, const ElementReportData& out) override;
    LONG get_position() override { return m_position; }
    std::string get_ip_address(Transaction& tx) override;

    LONG m_position = 0;
    template <class B> static void Describe(B& b)
    {
        CNetworkElement::Describe(b);
        b.Field("m_position", &CStandInElementBase::m_position);
    }

protected:
    explicit CStandInElementBase(zp::objectstore::LoadTag tag) : CNetworkElement(tag) {}
    CStandInElementBase(const std::string& path, LONG position);

    // The removal: alarms acknowledged, children's parent-connected flag 0, the parent's connection request
    // cancelled, out of the hierarchy and the collection.
    void OnPersistentDelete(Transaction& tx) override;
    // The hierarchy children's elements, in order.
    std::vector<CNetworkElement*> children(Transaction& tx);
    void record(const std::string& operation, const std::string& arguments = {}) const;
};

// The minimal control unit: reached directly, its own address; recorded cancel_connection_request and
// drop_virtual_zda.
class CStandInUnit : public CStandInElementBase, public IModemHolder
{
    ZP_PERSISTENT(CStandInUnit, CStandInElementBase)
public:
    explicit CStandInUnit(zp::objectstore::LoadTag tag) : CStandInElementBase(tag) {}
    explicit CStandInUnit(const std::string& path) : CStandInElementBase(path, 0) {}
    LONG request_connection(Transaction&) override { return m_status.m_connected; }
    LONG connection_lost(Transaction&) override { return 0; }
    void connection_failed(Transaction&, const std::string&) override {}
    void cancel_connection_request(Transaction& tx, CNetworkElement* element) override;
    LONG get_master_zda_uid(Transaction&, SHORT) override { return 0; }
    HRESULT get_report_data(Transaction&, const ElementReportData&) override { return S_OK; }
    std::string get_ip_address(Transaction&) override { return m_ipAddress.str(); }
    _ELEMENTTYPE get_type() override { return ELEMENT_QNB; }
    // Deletes the unit's modem element (the modem's removal cascade runs).
    HRESULT drop_virtual_zda(Transaction& tx, LONG modemUid) override;

    os_CString m_ipAddress{"10.1.2.3"};
    static void Describe(zp::objectstore::Builder<CStandInUnit>& b)
    {
        CStandInElementBase::Describe(b);
        b.Field("m_ipAddress", &CStandInUnit::m_ipAddress);
    }

protected:
    // A unit is removed by its own code; here only its collection entry goes.
    void OnPersistentDelete(Transaction& tx) override;
};

// The card's configuration report (the fields the core reads of it).
struct StandInCardInfo
{
    LONG deviceType = 0;
    std::string modelNumber;
    LONG enabled = 0;
    LONG thresholds = 0;
    LONG alarms = 0;
    std::string label;
    DATE calibrationDue = 0;
    std::string serialNumber;
    std::string revision;
    LONG uid = 0;
};

class CStandInCard : public CStandInElementBase,
                     public ICardPortReport,
                     public ICardSync,
                     public ICardModelNumber
{
    ZP_PERSISTENT(CStandInCard, CStandInElementBase)
public:
    explicit CStandInCard(zp::objectstore::LoadTag tag) : CStandInElementBase(tag) {}
    CStandInCard(const std::string& path, LONG slot) : CStandInElementBase(path, slot) {}
    _ELEMENTTYPE get_type() override { return ELEMENT_JBN; }

    HRESULT get_info(Transaction& tx, StandInCardInfo& info);
    // 0x80070057 for a null out pointer.
    HRESULT get_model_number(std::string* model) override;
    void set_label(Transaction& tx, const std::string& label) override;
    // Entry n: the UID of the child port at position n + 1 (0 when there is none).
    HRESULT get_port_uids(Transaction& tx, LONG (&uids)[8]) override;
    // Recorded as "refresh_and_notify uid" when its calls run.
    CardCallSteps refresh_and_notify_steps(Transaction& tx) override;
    // The card list's entry: type, model, effective flags, label, UID ("get_card_info").
    HRESULT get_card_info(Transaction& tx, Zephrin::Brenmarsh::JBNINFO& info) override;
    // Recorded as "verify_port_plan uid port" when the work runs.
    std::function<HRESULT()> verify_port_plan_work(Transaction& tx, LONG portUid) override;
    // Recorded as "refresh_ports uid" when the work runs.
    std::function<HRESULT()> refresh_ports_work(Transaction& tx) override;
    HRESULT raise_port_event_3(Transaction& tx);
    // Recorded as "raise_port_event_19 uid" (with "with restore sink" when one is given) when the work runs.
    std::function<HRESULT()> reapply_work(Transaction& tx,
                                          std::shared_ptr<Ice::ObjectPrx> restoreSink) override;
    // Each port drops its live connections that involve the slot.
    void notify_children(Transaction& tx, LONG slot) override;
    // The report of GetJBNPortList: each child port at position n fills entry n - 1 (its effective flags,
    // label, location, the stand-in port's two hardware values, its uid); the other entries stay.
    HRESULT collect_ports(Transaction& tx, CardPortRecords& ports) override;

    os_CString m_modelNumber{"JBN1"};
    static void Describe(zp::objectstore::Builder<CStandInCard>& b)
    {
        CStandInElementBase::Describe(b);
        b.Field("m_modelNumber", &CStandInCard::m_modelNumber);
    }
    // Removals run, for tests that only count them.
    static inline int s_removals = 0;

protected:
    // The ports and their hierarchy entries go first, then the card's own cascade.
    void OnPersistentDelete(Transaction& tx) override;
};

class CStandInPort : public CStandInElementBase, public IPortPlans, public IPortHardware
{
    ZP_PERSISTENT(CStandInPort, CStandInElementBase)
public:
    explicit CStandInPort(zp::objectstore::LoadTag tag) : CStandInElementBase(tag) {}
    CStandInPort(const std::string& path, LONG port) : CStandInElementBase(path, port) {}
    _ELEMENTTYPE get_type() override { return ELEMENT_JBNPORT; }

    // Raises the edit version, stores both values and queues a class-16, code-2 element event.
    HRESULT set_hw_properties(Transaction& tx, double testPointComp, double maxInputPower) override;
    // Appends a plan to the ordered list (the first is the current plan).
    void add_plan(Transaction& tx, CMonitoringPlan* plan);
    std::vector<CMonitoringPlan*> plans(Transaction& tx);
    // The port's share of the card's notify_children.
    void close_slot_connections(LONG slot);
    std::int64_t keep_first_plan(Transaction& tx) override;

    double m_testPointComp = 0;
    double m_maxInputPower = 0;
    zp::objectstore::Ref<MonitoringPlanList> m_plans;
    static void Describe(zp::objectstore::Builder<CStandInPort>& b)
    {
        CStandInElementBase::Describe(b);
        b.Field("m_testPointComp", &CStandInPort::m_testPointComp);
        b.Field("m_maxInputPower", &CStandInPort::m_maxInputPower);
        b.Field("m_plans", &CStandInPort::m_plans);
    }

protected:
    // The plans go with the port.
    void OnPersistentDelete(Transaction& tx) override;
};

// The modem's configuration report.
struct StandInModemInfo
{
    LONG enabled = 0;
    LONG broadcasting = 0;
    LONG alarms = 0;
    std::string label;
    std::string location;
    std::string model;
    std::string serialNumber;
    std::string firmwareRevision;
};

inline constexpr int kVirtualModemSlots = 14;

// A headend modem: type 5 at a non-zero position (the IO port), 6 (virtual) at position 0.
class CStandInModem : public CStandInElementBase,
                      public IVirtualModemSlots,
                      public IModemReport,
                      public IModemSync
{
    ZP_PERSISTENT(CStandInModem, CStandInElementBase)
public:
    explicit CStandInModem(zp::objectstore::LoadTag tag) : CStandInElementBase(tag) {}
    CStandInModem(const std::string& path, LONG position) : CStandInElementBase(path, position) {}
    _ELEMENTTYPE get_type() override { return m_position ? ELEMENT_ZDA : ELEMENT_VIRTUAL_ZDA; }
    LONG get_master_zda_uid(Transaction& tx, SHORT position) override;

    HRESULT get_info(Transaction& tx, StandInModemInfo& info);
    // get_info's record as the unit's report takes it.
    HRESULT get_zda_info(Transaction& tx, Zephrin::Brenmarsh::ZDAINFO& info) override;
    // The first free of the 14 slots; false when all are taken.
    bool add_virtual_zda(LONG uid) override;
    // Non-zero when the slot held it.
    LONG remove_virtual_zda(LONG uid) override;
    HRESULT connect_with_request_3(Transaction& tx) override;
    HRESULT connect_with_request_7(Transaction& tx);
    HRESULT connect_for_broadcast(Transaction& tx) override;

    LONG m_virtualModems[kVirtualModemSlots] = {};
    USHORT m_flags = 0;
    static void Describe(zp::objectstore::Builder<CStandInModem>& b)
    {
        CStandInElementBase::Describe(b);
        b.Field("m_virtualModems", &CStandInModem::m_virtualModems);
        b.Field("m_flags", &CStandInModem::m_flags);
    }

protected:
    // A real modem first has each slave unit that holds one of its virtual modems drop it.
    void OnPersistentDelete(Transaction& tx) override;

private:
    HRESULT connect(Transaction& tx, const char* operation, USHORT eventClass);
};
} // namespace zp::server::testing
