// IMonitoringPlanEdit of the port manager.
#include "Server/ZPServer/ElementServer/ElementManagers/MonitoringPlanEdit.h"

#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PlanRecordWire.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PlanUtilities.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"

#include "Com/Bstr.h"

#include "BRENMARSHLibPlans.h"

#include <Ice/Current.h>
#include <Ice/Object.h>

#include <algorithm>
#include <functional>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using zp::com::CBstr;

// Serves the reading and editing of a port's monitoring plan and of the manager's default plan,
// converting between wire records and the server's own. Methods on a port go through the manager's
// element frames, where rights, lookup and status are checked by the method's table row. The
// default plan belongs to no element, so its methods ask their rights through plan_edit_rights
// first and then call the shared utilities object. VerifyAndModify is the one method split over
// two frames, because storing a plan also pushes it to the card.
constexpr std::string_view kPlanEdit = "IMonitoringPlanEdit";

// The rights of a manager-level method of the table; S_OK or the refusal.
HRESULT plan_edit_rights(std::string_view method, LONG token)
{
    // The method must be one of this interface's rows in the table: it has no "*" row to fall back
    // on, and the pointer is used untested. Every value of the row must be granted, and the first
    // refusal ends the check.
    const ManagerMethod* row = find_manager_method(ManagerClass::JBNPortManager, kPlanEdit, method);
    for (const DWORD permission : row->permissions())
        if (!check_rights(token, permission))
            return refusal_code();
    return S_OK;
}

// Only for use inside an operation run by the element frames; elsewhere the cast is unchecked and
// would be undefined for another kind of element.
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

    // The caller's size, the unnamed short, is ignored; sizeOut comes from the port. Here uid
    // stands before token, while ValidMonitoringPlan and MPGetVersionNumber take the token first.
    // Both are plain ints, so the compiler does not notice a swap.
    int GetLatest(int uid, int token, short, short& sizeOut, int& editVersion,
                  B::MONITORING_PLAN_HEADER_TAG& header, B::PlanMeasSeq& measurements,
                  const Ice::Current&) override
    {
        editVersion = 0;
        ULONG version = 0;
        const HRESULT hr = read_plan("GetLatest", ZP_TX_LABEL("get_latest_jbn_port_mgr"), uid, token, sizeOut,
                                     header, measurements,
                                     [&](Transaction& tx, CJBNPort& port, MONITORING_PLAN_HEADER_TAG& read,
                                         USHORT& size, std::vector<MONITORING_PLAN_MEAS_TAG>& slots)
                                     { return port.get_latest_plan(tx, version, read, size, slots); });
        // The version is handed out only with a plan that was read; on failure the caller keeps
        // the 0 set above.
        if (SUCCEEDED(hr))
            editVersion = static_cast<int>(version);
        return hr;
    }

    int GetVersioned(int uid, int token, B::MONITORING_PLAN_REV_TAG revision, short, short& sizeOut,
                     B::MONITORING_PLAN_HEADER_TAG& header, B::PlanMeasSeq& measurements,
                     const Ice::Current&) override
    {
        const MONITORING_PLAN_REV_TAG wanted = plan_rev_from_wire(revision);
        return read_plan("GetVersioned", ZP_TX_LABEL("get_versioned_jbn_port_mgr"), uid, token, sizeOut,
                         header, measurements,
                         [&](Transaction& tx, CJBNPort& port, MONITORING_PLAN_HEADER_TAG& read, USHORT& size,
                             std::vector<MONITORING_PLAN_MEAS_TAG>& slots)
                         { return port.get_versioned_plan(tx, wanted, read, size, slots); });
    }

    int VerifyAndModify(int uid, int token, int editVersion, B::MONITORING_PLAN_HEADER_TAG header, short size,
                        B::PlanMeasSeq measurements, const Ice::Current&) override
    {
        // The size counts no records beyond those sent, and no more than a plan has slots.
        const std::size_t count = std::min({static_cast<std::size_t>(std::max<short>(size, 0)),
                                            measurements.size(), static_cast<std::size_t>(kPortPlanSlots)});
        // Only the first count records are converted: a size of 5 with 3 measurements sent gives
        // 3, and a negative size gives 0. As count can never exceed the largest short, the later
        // cast of records.size() to USHORT loses nothing.
        std::vector<MONITORING_PLAN_MEAS_TAG> records;
        records.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            records.push_back(plan_meas_from_wire(measurements[i]));
        // These strings go into the header's conversion and must stay in scope as long as `stored`
        // is used, which is until both frames are done.
        CBstr users[2];
        const MONITORING_PLAN_HEADER_TAG stored = plan_header_from_wire(header, users);
        ElementMethodOptions options;
        // The lock is asked for this port in the first frame, so a locked port is refused before
        // the card is called.
        options.backupLock = backup_lock_check(BackupLockKind::Ports, uid);
        // The store is made once to gather the card's push (that frame is undone), the card is called
        // outside any transaction, and the store is made again with the card's answer in the next frame.
        // The first frame does nothing but the store and is undone: its slots need not be written.
        const auto store_in = [&](Transaction& tx, CNetworkElement& element, bool staged)
        {
            // Both frames pass the same version, header and records, so the second store repeats
            // what was gathered; only `staged` differs between them. The lambda captures by
            // reference, which is sound because run_split_element_method finishes before this
            // method returns.
            return plan_port_of(element).store_plan(tx, static_cast<ULONG>(editVersion), stored,
                                                    static_cast<USHORT>(records.size()), records.data(),
                                                    false, staged);
        };
        const auto gather = [&](Transaction& tx, CNetworkElement& element)
        { return store_in(tx, element, true); };
        const auto store = [&](Transaction& tx, CNetworkElement& element)
        { return store_in(tx, element, false); };
        // The method has no unit calls of its own, so the calls step just answers true and lets
        // the gathered push run. `store` serves twice: as the second frame's step, replaying the
        // card's answer, and as the whole method when the gathered work cannot be split.
        return run_split_element_method(
            ManagerClass::JBNPortManager, kPlanEdit, "VerifyAndModify", token,
            ZP_TX_LABEL("verify_and_modify_jbn_port_mgr"), uid, gather, [] { return true; }, store, store,
            options);
    }

    int GetDefault(int token, int& editVersion, B::MONITORING_PLAN_HEADER_TAG& header,
                   B::MONITORING_PLAN_MEAS_TAG& measurement, const Ice::Current&) override
    {
        editVersion = 0;
        // No element frame is involved here, so this is the only rights check of the method; the
        // same holds for the two setters of the default plan below.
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
        // The strings may be freed only now, after plan_header_to_wire has read them.
        free_header_strings(read);
        return hr;
    }

    int SetDefault(int token, B::MONITORING_PLAN_HEADER_TAG header, B::MONITORING_PLAN_MEAS_TAG measurement,
                   const Ice::Current&) override
    {
        if (const HRESULT refused = plan_edit_rights("SetDefault", token); FAILED(refused))
            return refused;
        // The strings live until the end of the method and so outlast the call that reads the
        // converted header.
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
        // The version is passed on uncompared: the check against the current default is left to
        // the utilities, whose result is the answer. SetDefault differs in sending no version at
        // all.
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
        // Both outputs are cleared first, so a refused or failed call answers version 0 and
        // revision 0, 0 and not what the caller passed in.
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
    using PlanRead = std::function<HRESULT(Transaction&, CJBNPort&, MONITORING_PLAN_HEADER_TAG&, USHORT&,
                                           std::vector<MONITORING_PLAN_MEAS_TAG>&)>;
    // A plan read of a port method: the size 0 until the read succeeds, then the header, the slots and the
    // size the port answered.
    static HRESULT read_plan(std::string_view method, const TransactionLabel& label, LONG uid, LONG token,
                             short& sizeOut, B::MONITORING_PLAN_HEADER_TAG& header,
                             B::PlanMeasSeq& measurements, const PlanRead& read)
    {
        // Set before the frame runs, so that a refusal by the frame also answers 0; header and
        // measurements are left untouched on failure.
        sizeOut = 0;
        USHORT size = 0;
        std::vector<MONITORING_PLAN_MEAS_TAG> slots;
        // Declared outside the operation because the result is converted only after the
        // transaction has ended. It starts from fresh_header because the operation frees the
        // header's strings before its first read as well.
        MONITORING_PLAN_HEADER_TAG got = fresh_header();
        const HRESULT hr =
            run_element_method(ManagerClass::JBNPortManager, kPlanEdit, method, token, label, uid,
                               [&](Transaction& tx, CNetworkElement& element)
                               {
                                   // A retried transaction reads again.
                                   free_header_strings(got);
                                   return read(tx, plan_port_of(element), got, size, slots);
                               });
        if (SUCCEEDED(hr))
        {
            header = plan_header_to_wire(got);
            measurements = plan_slots_to_wire(slots);
            sizeOut = static_cast<short>(size);
        }
        // Reached on success and on failure alike, as a failed read may already have put strings
        // into the header. It must stay below the conversion, which still reads them.
        free_header_strings(got);
        return hr;
    }

    // Used by the default plan's methods alone; those on a port work through the port object.
    std::shared_ptr<ServerMonitoringPlanUtilities> m_utilities;
};
} // namespace

std::shared_ptr<Ice::Object>
make_monitoring_plan_edit_servant(std::shared_ptr<ServerMonitoringPlanUtilities> utilities)
{
    // With a null pointer the servant gets utilities of its own, so m_utilities can be used
    // without a test in every method.
    if (!utilities)
        utilities = std::make_shared<ServerMonitoringPlanUtilities>();
    return std::make_shared<CMonitoringPlanEditServant>(std::move(utilities));
}
} // namespace zp::server
