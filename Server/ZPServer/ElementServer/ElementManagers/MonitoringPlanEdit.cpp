// IMonitoringPlanEdit of the port manager.
#include "Server/ZPServer/ElementServer/ElementManagers/MonitoringPlanEdit.h"

#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PlanUtilities.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"

#include "Com/Bstr.h"

#include "BRENMARSHLib.h"

#include <Ice/Ice.h>

#include <algorithm>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using zp::com::CBstr;

constexpr std::string_view kPlanEdit = "IMonitoringPlanEdit";

// --- the records between the wire and the server ---

B::MONITORING_PLAN_REV_TAG plan_rev_to_wire(const MONITORING_PLAN_REV_TAG& r)
{
    return {static_cast<short>(r.majorRevNumber), static_cast<short>(r.minorRevNumber)};
}

MONITORING_PLAN_REV_TAG plan_rev_from_wire(const B::MONITORING_PLAN_REV_TAG& r)
{
    return {static_cast<std::uint16_t>(r.majorRevNumber), static_cast<std::uint16_t>(r.minorRevNumber)};
}

B::MONITORING_PLAN_HEADER_TAG plan_header_to_wire(const MONITORING_PLAN_HEADER_TAG& h)
{
    B::MONITORING_PLAN_HEADER_TAG w;
    w.version = plan_rev_to_wire(h.version);
    w.enabled = h.enabled;
    w.createDate = h.createDate;
    w.createUserID = h.createUserID ? std::string(zp::com::BstrView(h.createUserID)) : std::string();
    w.lastModifiedDate = h.lastModifiedDate;
    w.lastModifiedUserID =
        h.lastModifiedUserID ? std::string(zp::com::BstrView(h.lastModifiedUserID)) : std::string();
    w.ackRequired.assign(std::begin(h.ackRequired), std::end(h.ackRequired));
    return w;
}

// The header of the wire; the two user names live in `users` as long as the header is used.
MONITORING_PLAN_HEADER_TAG plan_header_from_wire(const B::MONITORING_PLAN_HEADER_TAG& w, CBstr (&users)[2])
{
    MONITORING_PLAN_HEADER_TAG h = fresh_header();
    h.version = plan_rev_from_wire(w.version);
    h.enabled = w.enabled;
    h.createDate = w.createDate;
    h.lastModifiedDate = w.lastModifiedDate;
    users[0] = CBstr(w.createUserID);
    users[1] = CBstr(w.lastModifiedUserID);
    h.createUserID = users[0].Get();
    h.lastModifiedUserID = users[1].Get();
    // Entries the caller did not send keep the fresh value.
    for (std::size_t k = 0; k < std::size(h.ackRequired) && k < w.ackRequired.size(); ++k)
        h.ackRequired[k] = w.ackRequired[k];
    return h;
}

B::MONITORING_PLAN_MEAS_TAG plan_meas_to_wire(const MONITORING_PLAN_MEAS_TAG& m)
{
    B::MONITORING_PLAN_MEAS_TAG w;
    w.present = m.present;
    w.measID = static_cast<short>(m.measID);
    w.enabled = m.enabled;
    w.percentile = m.percentile;
    w.freq = m.freq;
    w.dwellTime = static_cast<int>(m.dwellTime);
    w.rbw = m.rbw;
    w.vbw = m.vbw;
    w.detMode = m.detMode;
    for (const MONITORING_PLAN_MEAS_LIMIT_TAG& l : m.measLimit)
        w.measLimit.push_back({l.state, l.relationalOp, l.level, static_cast<int>(l.time),
                               static_cast<short>(l.numViolations), static_cast<int>(l.resetTime)});
    for (const MONITORING_PLAN_ARCH_LIMIT_TAG& a : m.archLimit)
        w.archLimit.push_back({a.state, static_cast<short>(a.statID), a.relationalOp, a.level});
    return w;
}

// A record of the wire; thresholds the caller did not send stay as in a fresh slot.
MONITORING_PLAN_MEAS_TAG plan_meas_from_wire(const B::MONITORING_PLAN_MEAS_TAG& w)
{
    MONITORING_PLAN_MEAS_TAG m = fresh_measurement();
    m.present = w.present;
    m.measID = static_cast<std::uint16_t>(w.measID);
    m.enabled = w.enabled;
    m.percentile = w.percentile;
    m.freq = w.freq;
    m.dwellTime = static_cast<std::uint32_t>(w.dwellTime);
    m.rbw = w.rbw;
    m.vbw = w.vbw;
    m.detMode = w.detMode;
    for (std::size_t i = 0; i < std::size(m.measLimit) && i < w.measLimit.size(); ++i)
    {
        const B::MONITORING_PLAN_MEAS_LIMIT_TAG& l = w.measLimit[i];
        m.measLimit[i].state = l.state;
        m.measLimit[i].relationalOp = l.relationalOp;
        m.measLimit[i].level = l.level;
        m.measLimit[i].time = static_cast<std::uint32_t>(l.time);
        m.measLimit[i].numViolations = static_cast<std::uint16_t>(l.numViolations);
        m.measLimit[i].resetTime = static_cast<std::uint32_t>(l.resetTime);
    }
    for (std::size_t i = 0; i < std::size(m.archLimit) && i < w.archLimit.size(); ++i)
    {
        const B::MONITORING_PLAN_ARCH_LIMIT_TAG& a = w.archLimit[i];
        m.archLimit[i].state = a.state;
        m.archLimit[i].statID = static_cast<std::uint16_t>(a.statID);
        m.archLimit[i].relationalOp = a.relationalOp;
        m.archLimit[i].level = a.level;
    }
    return m;
}

B::PlanMeasSeq plan_slots_to_wire(const std::vector<MONITORING_PLAN_MEAS_TAG>& slots)
{
    B::PlanMeasSeq w;
    w.reserve(slots.size());
    for (const MONITORING_PLAN_MEAS_TAG& m : slots)
        w.push_back(plan_meas_to_wire(m));
    return w;
}

// The rights of a manager-level method of the table; S_OK or the refusal.
HRESULT plan_edit_rights(std::string_view method, LONG token)
{
    const ManagerMethod* row = find_manager_method(ManagerClass::JBNPortManager, kPlanEdit, method);
    for (const DWORD permission : row->permissions())
        if (!check_rights(token, permission))
            return refusal_code();
    return S_OK;
}

CJBNPort& plan_port_of(CNetworkElement& element)
{
    // The frame has checked the kind: a port of this manager is a CJBNPort.
    return static_cast<CJBNPort&>(element);
}

class CMonitoringPlanEditServant final : public B::IMonitoringPlanEdit
{
public:
    explicit CMonitoringPlanEditServant(std::shared_ptr<ServerMonitoringPlanUtilities> utilities)
        : m_utilities(std::move(utilities))
    {
    }

    int GetLatest(int uid, int token, short, short& sizeOut, int& editVersion,
                  B::MONITORING_PLAN_HEADER_TAG& header, B::PlanMeasSeq& measurements,
                  const Ice::Current&) override
    {
        sizeOut = 0;
        editVersion = 0;
        ULONG version = 0;
        USHORT size = 0;
        std::vector<MONITORING_PLAN_MEAS_TAG> slots;
        MONITORING_PLAN_HEADER_TAG read = fresh_header();
        const HRESULT hr = run_element_method(ManagerClass::JBNPortManager, kPlanEdit, "GetLatest", token,
                                              ZP_TX_LABEL("get_latest_jbn_port_mgr"), uid,
                                              [&](Transaction& tx, CNetworkElement& element)
                                              {
                                                  free_header_strings(read);
                                                  return plan_port_of(element).get_latest_plan(
                                                      tx, version, read, size, slots);
                                              });
        if (SUCCEEDED(hr))
        {
            editVersion = static_cast<int>(version);
            header = plan_header_to_wire(read);
            measurements = plan_slots_to_wire(slots);
            sizeOut = static_cast<short>(size);
        }
        free_header_strings(read);
        return hr;
    }

    int GetVersioned(int uid, int token, B::MONITORING_PLAN_REV_TAG revision, short, short& sizeOut,
                     B::MONITORING_PLAN_HEADER_TAG& header, B::PlanMeasSeq& measurements,
                     const Ice::Current&) override
    {
        sizeOut = 0;
        USHORT size = 0;
        std::vector<MONITORING_PLAN_MEAS_TAG> slots;
        MONITORING_PLAN_HEADER_TAG read = fresh_header();
        const MONITORING_PLAN_REV_TAG wanted = plan_rev_from_wire(revision);
        const HRESULT hr = run_element_method(ManagerClass::JBNPortManager, kPlanEdit, "GetVersioned", token,
                                              ZP_TX_LABEL("get_versioned_jbn_port_mgr"), uid,
                                              [&](Transaction& tx, CNetworkElement& element)
                                              {
                                                  free_header_strings(read);
                                                  return plan_port_of(element).get_versioned_plan(
                                                      tx, wanted, read, size, slots);
                                              });
        if (SUCCEEDED(hr))
        {
            header = plan_header_to_wire(read);
            measurements = plan_slots_to_wire(slots);
            sizeOut = static_cast<short>(size);
        }
        free_header_strings(read);
        return hr;
    }

    int VerifyAndModify(int uid, int token, int editVersion, B::MONITORING_PLAN_HEADER_TAG header, short size,
                        B::PlanMeasSeq measurements, const Ice::Current&) override
    {
        // The size counts no records beyond those sent, and no more than a plan has slots.
        const std::size_t count = std::min({static_cast<std::size_t>(std::max<short>(size, 0)),
                                            measurements.size(), static_cast<std::size_t>(kPortPlanSlots)});
        std::vector<MONITORING_PLAN_MEAS_TAG> records;
        records.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            records.push_back(plan_meas_from_wire(measurements[i]));
        CBstr users[2];
        const MONITORING_PLAN_HEADER_TAG stored = plan_header_from_wire(header, users);
        ElementMethodOptions options;
        options.backupLock = backup_lock_check(BackupLockKind::Ports, uid);
        return run_element_method(
            ManagerClass::JBNPortManager, kPlanEdit, "VerifyAndModify", token,
            ZP_TX_LABEL("verify_and_modify_jbn_port_mgr"), uid,
            [&](Transaction& tx, CNetworkElement& element)
            {
                return plan_port_of(element).store_plan(tx, static_cast<ULONG>(editVersion), stored,
                                                        static_cast<USHORT>(records.size()), records.data(),
                                                        false);
            },
            options);
    }

    int GetDefault(int token, int& editVersion, B::MONITORING_PLAN_HEADER_TAG& header,
                   B::MONITORING_PLAN_MEAS_TAG& measurement, const Ice::Current&) override
    {
        editVersion = 0;
        if (const HRESULT refused = plan_edit_rights("GetDefault", token); FAILED(refused))
            return refused;
        ULONG version = 0;
        MONITORING_PLAN_HEADER_TAG read{};
        MONITORING_PLAN_MEAS_TAG slot{};
        const HRESULT hr = m_utilities->sa_get_default_jbn_port_mgr(version, read, slot);
        if (FAILED(hr))
            return hr;
        editVersion = static_cast<int>(version);
        header = plan_header_to_wire(read);
        measurement = plan_meas_to_wire(slot);
        free_header_strings(read);
        return hr;
    }

    int SetDefault(int token, B::MONITORING_PLAN_HEADER_TAG header, B::MONITORING_PLAN_MEAS_TAG measurement,
                   const Ice::Current&) override
    {
        if (const HRESULT refused = plan_edit_rights("SetDefault", token); FAILED(refused))
            return refused;
        CBstr users[2];
        return m_utilities->sa_set_default_jbn_port_mgr(plan_header_from_wire(header, users),
                                                        plan_meas_from_wire(measurement));
    }

    int VerifyAndSetDefault(int token, int editVersion, B::MONITORING_PLAN_HEADER_TAG header,
                            B::MONITORING_PLAN_MEAS_TAG measurement, const Ice::Current&) override
    {
        if (const HRESULT refused = plan_edit_rights("VerifyAndSetDefault", token); FAILED(refused))
            return refused;
        CBstr users[2];
        return m_utilities->sa_verify_and_set_default_jbn_port_mgr(static_cast<ULONG>(editVersion),
                                                                   plan_header_from_wire(header, users),
                                                                   plan_meas_from_wire(measurement));
    }

    int ValidMonitoringPlan(int token, int uid, const Ice::Current&) override
    {
        return run_element_method(ManagerClass::JBNPortManager, kPlanEdit, "ValidMonitoringPlan", token,
                                  ZP_TX_LABEL("valid_mon_plan_jbn_port_mgr"), uid,
                                  [](Transaction& tx, CNetworkElement& element)
                                  { return plan_port_of(element).valid_plan(tx); });
    }

    int MPGetVersionNumber(int token, int uid, int& editVersion, B::MONITORING_PLAN_REV_TAG& revision,
                           const Ice::Current&) override
    {
        editVersion = 0;
        revision = {0, 0};
        ULONG version = 0;
        MONITORING_PLAN_REV_TAG read{};
        const HRESULT hr =
            run_element_method(ManagerClass::JBNPortManager, kPlanEdit, "MPGetVersionNumber", token,
                               ZP_TX_LABEL("get_mp_version_number_jbn_port_mgr"), uid,
                               [&](Transaction& tx, CNetworkElement& element)
                               { return plan_port_of(element).get_plan_version(tx, version, read); });
        if (SUCCEEDED(hr))
        {
            editVersion = static_cast<int>(version);
            revision = plan_rev_to_wire(read);
        }
        return hr;
    }

private:
    std::shared_ptr<ServerMonitoringPlanUtilities> m_utilities;
};
} // namespace

std::shared_ptr<Ice::Object>
make_monitoring_plan_edit_servant(std::shared_ptr<ServerMonitoringPlanUtilities> utilities)
{
    if (!utilities)
        utilities = std::make_shared<ServerMonitoringPlanUtilities>();
    return std::make_shared<CMonitoringPlanEditServant>(std::move(utilities));
}
} // namespace zp::server
