// The port manager's plan utilities: the default measurement and the first plan of new ports.
#include "Server/ZPServer/ElementServer/ElementManagers/PlanUtilities.h"

#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ElementAlarmSetup.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeferredUnitWork.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlan.h"

#include "Com/Bstr.h"
#include "Registry/Registry.h"
#include "Registry/SecretStore.h"

#include <ctime>

namespace zp::server
{
namespace
{
// The default plan's header and slot 0 replaced; its edit counter stays.
HRESULT store_default(const TransactionLabel& label, const ULONG* expectedVersion,
                      const MONITORING_PLAN_HEADER_TAG& header, const MONITORING_PLAN_MEAS_TAG& measurement)
{
    // The version check and both stores share one transaction, so no other edit can come between
    // them.
    return run_frame(later_step_frame(label),
                     [&](Transaction& tx)
                     {
                         CMonitoringPlan* plan = default_plan(tx);
                         if (!plan)
                             return ZPS_E_DATABASE_EXCEPTION;
                         // Callers hold the counter plus one, as sa_get_default_jbn_port_mgr
                         // reports it: with a counter of 1 the matching version is 2. A null
                         // pointer, from the plain set method, skips the check.
                         if (expectedVersion && *expectedVersion != plan->edit_counter() + 1)
                             return ZPS_E_STALE_VERSION;
                         plan->set_header(header);
                         plan->set_measurement(tx, 0, measurement);
                         return S_OK;
                     });
}

// Wipes a secret's copy before its memory is given back.
struct AccountText
{
    std::string value;
    ~AccountText()
    {
        // Written through a volatile pointer so that the compiler cannot drop the writes to a
        // string about to be destroyed.
        volatile char* p = value.data();
        for (std::size_t i = 0; i < value.size(); ++i)
            p[i] = 0;
    }
};
} // namespace

// `user` is written only on success; on false it keeps what the caller had in it.
bool service_account_user(std::string& user)
{
    zp::reg::CSecretStore secrets;
    AccountText account;
    if (secrets.Get("ZPServerAccount", account.value) != ERROR_SUCCESS)
        return false;
    user = account.value;
    return true;
}

ServerMonitoringPlanUtilities::ServerMonitoringPlanUtilities() : m_header(fresh_header()) {}

// m_header owns its two strings, and the deleted copy operations keep a second object from freeing
// the same ones.
ServerMonitoringPlanUtilities::~ServerMonitoringPlanUtilities()
{
    free_header_strings(m_header);
}

// Reads into locals and hands them over once the transaction has succeeded, so a failure leaves
// `header` and `measurement` as they were and `editVersion` at 0. The strings then belong to the
// caller; what `header` held before is overwritten, not freed.
HRESULT ServerMonitoringPlanUtilities::sa_get_default_jbn_port_mgr(ULONG& editVersion,
                                                                   MONITORING_PLAN_HEADER_TAG& header,
                                                                   MONITORING_PLAN_MEAS_TAG& measurement)
{
    editVersion = 0;
    ULONG version = 0;
    MONITORING_PLAN_HEADER_TAG read = fresh_header();
    MONITORING_PLAN_MEAS_TAG slot{};
    const HRESULT hr = run_frame(later_step_frame(ZP_TX_LABEL("sa_get_default_jbn_port_mgr")),
                                 [&](Transaction& tx)
                                 {
                                     // A retried transaction reads again from the start.
                                     free_header_strings(read);
                                     CMonitoringPlan* plan = default_plan(tx);
                                     if (!plan)
                                         return ZPS_E_DATABASE_EXCEPTION;
                                     version = plan->edit_counter() + 1;
                                     plan->get_header(read);
                                     slot = plan->get_measurement(tx, 0);
                                     return S_OK;
                                 });
    if (FAILED(hr))
    {
        // The work may have filled `read` before the transaction failed, so its strings are
        // released here.
        free_header_strings(read);
        return hr;
    }
    editVersion = version;
    header = read;
    measurement = slot;
    return hr;
}

HRESULT
ServerMonitoringPlanUtilities::sa_set_default_jbn_port_mgr(const MONITORING_PLAN_HEADER_TAG& header,
                                                           const MONITORING_PLAN_MEAS_TAG& measurement)
{
    return store_default(ZP_TX_LABEL("sa_set_default_jbn_port_mgr"), nullptr, header, measurement);
}

HRESULT ServerMonitoringPlanUtilities::sa_verify_and_set_default_jbn_port_mgr(
    ULONG editVersion, const MONITORING_PLAN_HEADER_TAG& header, const MONITORING_PLAN_MEAS_TAG& measurement)
{
    return store_default(ZP_TX_LABEL("sa_verify_and_set_default_jbn_port_mgr"), &editVersion, header,
                         measurement);
}

// Everything is made in locals first and the members are replaced at the end, so a failed read
// leaves the object as it was.
HRESULT ServerMonitoringPlanUtilities::build_template()
{
    ULONG version = 0;
    MONITORING_PLAN_HEADER_TAG header{};
    MONITORING_PLAN_MEAS_TAG measurement{};
    if (const HRESULT hr = sa_get_default_jbn_port_mgr(version, header, measurement); FAILED(hr))
        return hr;

    // Each frequency from its index, so that no rounding adds up over the series.
    std::vector<MONITORING_PLAN_MEAS_TAG> measurements;
    measurements.reserve(kTemplateMeasurements);
    for (std::uint16_t i = 0; i < kTemplateMeasurements; ++i)
    {
        // A copy of the default slot with index, frequency and the two flags replaced: entry 0 is
        // 5.00 MHz, entry 4 is 5 + 0.25 * 4 = 6.00 and entry 240 is 65.00.
        MONITORING_PLAN_MEAS_TAG m = measurement;
        m.present = 1;
        m.measID = i;
        m.enabled = 1;
        m.freq = kTemplateStartMHz + kTemplateStepMHz * i;
        measurements.push_back(m);
    }

    std::string user;
    (void)service_account_user(user);
    // The default plan's user names came as new strings with the read; they are freed before the
    // service account's name takes their place. Without that secret `user` stays empty and the
    // fields get empty names.
    free_header_strings(header);
    header.enabled = 1;
    header.createDate = header.lastModifiedDate = static_cast<std::int32_t>(std::time(nullptr));
    header.createUserID = SysAllocString(user.c_str());
    header.lastModifiedUserID = SysAllocString(user.c_str());

    // The previous template's strings go before the struct copy overwrites their pointers; from
    // the copy on, m_header owns the new ones.
    free_header_strings(m_header);
    m_header = header;
    m_measurements = std::move(measurements);
    m_default = measurement;
    m_editVersion = version;
    m_built = true;
    return S_OK;
}

HRESULT ServerMonitoringPlanUtilities::verify_and_modify(LONG portUid)
{
    // The template is a snapshot: a default plan edited after the first successful build does not
    // reach later ports of this object unless build_template is called again.
    if (!m_built)
        if (const HRESULT hr = build_template(); FAILED(hr))
            return hr;
    return verify_and_modify_jbn_port_mgr(portUid, m_editVersion, m_header,
                                          static_cast<USHORT>(m_measurements.size()), m_measurements.data());
}

HRESULT ServerMonitoringPlanUtilities::verify_and_modify_jbn_port_mgr(
    LONG portUid, ULONG editVersion, const MONITORING_PLAN_HEADER_TAG& header, USHORT count,
    const MONITORING_PLAN_MEAS_TAG* measurements)
{
    FrameCall call = later_step_frame(ZP_TX_LABEL("verify_and_modify_jbn_port_mgr"));
    call.backupLock = backup_lock_check(BackupLockKind::Ports, portUid);
    ElementTarget target;
    target.uid = portUid;
    target.isKind = [](CNetworkElement& element) { return element.get_type() == ELEMENT_JBNPORT; };
    target.status = StatusCheck::Off;
    // The first frame does nothing but this store and is undone: its slots need not be written.
    const auto store_in = [&](Transaction& tx, CNetworkElement& element, bool staged) -> HRESULT
    {
        auto* port = dynamic_cast<CJBNPort*>(&element);
        if (!port)
            return ZPS_E_NO_SUCH_ELEMENT;
        return port->store_plan(tx, editVersion, header, count, measurements, true, staged);
    };
    const auto store = [&](Transaction& tx, CNetworkElement& element)
    { return store_in(tx, element, false); };

    // The store is made once to gather the card's push (that frame is undone), the card is called outside
    // any transaction, and the store is made again with the card's answer in the next frame.
    CDeferredUnitWork push;
    bool ready = false;
    const HRESULT hr = run_element_frame(call, target,
                                         [&](Transaction& tx, CNetworkElement& element) -> HRESULT
                                         {
                                             // A retried frame starts gathering afresh, so the
                                             // flag must not survive from the earlier try.
                                             ready = false;
                                             push.begin_gathering();
                                             const HRESULT read = store_in(tx, element, true);
                                             push.end_phase();
                                             // A failure after the push was gathered: its stores would
                                             // stay without their calls.
                                             if (FAILED(read) && push.empty())
                                                 return read;
                                             if (FAILED(read))
                                                 push.set_whole();
                                             ready = true;
                                             tx.Abort(); // what the store made is only for the calls to read
                                         });
    if (!ready)
        return hr;

    // The rights and the backup lock were checked in the first frame.
    FrameCall later = later_step_frame(ZP_TX_LABEL("verify_and_modify_jbn_port_mgr"));
    // The store runs again in one frame, with neither gathering nor replaying, and its result,
    // failure included, is the method's.
    if (push.whole())
        return run_element_frame(later, target, store);
    push.run();
    return run_element_frame(later, target,
                             [&](Transaction& tx, CNetworkElement& element)
                             {
                                 // The same store as in the first frame, now unstaged, works with
                                 // the answers that run() collected, so the slots are written for
                                 // good without waiting on the card inside the transaction.
                                 push.begin_replaying();
                                 const HRESULT result = store(tx, element);
                                 push.end_phase();
                                 return result;
                             });
}
} // namespace zp::server
