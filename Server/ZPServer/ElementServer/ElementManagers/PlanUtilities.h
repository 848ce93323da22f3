// ServerMonitoringPlanUtilities: the plan helper that every port manager object owns (made and destroyed
// with it, used on the main apartment only). It serves the default measurement (the one-slot plan under
// "mpDefaultRoot") and gives new ports their first plan: the template of 241 measurements (5.00 to
// 65.00 MHz in steps of 0.25 MHz, the default measurement's settings), built on first use from the default
// plan and kept for the life of the object, stored with the plan reset.
#pragma once

#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlanRecords.h"

#include "Com/HResult.h"
#include "Com/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zp::server
{
// The new-port template: how many measurements, from where, in which steps.
inline constexpr std::uint16_t kTemplateMeasurements = 241;
inline constexpr double kTemplateStartMHz = 5.0;
inline constexpr double kTemplateStepMHz = 0.25;

// The user name of the server's service account (the secret "ZPServerAccount" of the site's secrets
// store); false when the store does not have it. The name is never logged.
bool service_account_user(std::string& user);

class ServerMonitoringPlanUtilities
{
public:
    ServerMonitoringPlanUtilities();
    ~ServerMonitoringPlanUtilities();
    ServerMonitoringPlanUtilities(const ServerMonitoringPlanUtilities&) = delete;
    ServerMonitoringPlanUtilities& operator=(const ServerMonitoringPlanUtilities&) = delete;

    // --- the default measurement (each in a transaction of its own, with the frame's retry) ---
    // Edit version (the default plan's counter + 1; 0 before the transaction), header (new BSTRs, freed
    // with free_header_strings) and slot 0. 0x80044007 when the database cannot be opened, 0x80044000 on a
    // database error or a database without the default plan.
    HRESULT sa_get_default_jbn_port_mgr(ULONG& editVersion, MONITORING_PLAN_HEADER_TAG& header,
                                        MONITORING_PLAN_MEAS_TAG& measurement);
    // Stores the header and slot 0; the edit counter stays.
    HRESULT sa_set_default_jbn_port_mgr(const MONITORING_PLAN_HEADER_TAG& header,
                                        const MONITORING_PLAN_MEAS_TAG& measurement);
    // 0x80044021 unless editVersion is the default plan's counter + 1 (always 2); else as above.
    HRESULT sa_verify_and_set_default_jbn_port_mgr(ULONG editVersion,
                                                   const MONITORING_PLAN_HEADER_TAG& header,
                                                   const MONITORING_PLAN_MEAS_TAG& measurement);

    // --- new ports ---
    // Gives the new port `portUid` its first plan: the template (built on first use; a failed build is
    // tried again on the next call), then verify_and_modify_jbn_port_mgr. Runs its own transaction, which
    // joins the caller's when one is open on this thread (AddJBNPort's attempt).
    HRESULT verify_and_modify(LONG portUid);
    // The port family's backup lock (0x8004431b), then in a transaction of its own: the port (0x80044020
    // when absent or not a port) stores the plan with the reset flag and pushes it; a failure aborts the
    // transaction. No rights or connection check.
    HRESULT verify_and_modify_jbn_port_mgr(LONG portUid, ULONG editVersion,
                                           const MONITORING_PLAN_HEADER_TAG& header, USHORT count,
                                           const MONITORING_PLAN_MEAS_TAG* measurements);

    // Builds the template from the default plan; the read's failure (the template stays unbuilt).
    HRESULT build_template();
    bool template_built() const { return m_built; }
    // The template as built: edit version, header (user names as the service account's), measurements.
    ULONG template_edit_version() const { return m_editVersion; }
    const MONITORING_PLAN_HEADER_TAG& template_header() const { return m_header; }
    const std::vector<MONITORING_PLAN_MEAS_TAG>& template_measurements() const { return m_measurements; }
    const MONITORING_PLAN_MEAS_TAG& default_measurement() const { return m_default; }

private:
    bool m_built = false;
    ULONG m_editVersion = 0;
    MONITORING_PLAN_HEADER_TAG m_header{}; // owns its two BSTRs
    std::vector<MONITORING_PLAN_MEAS_TAG> m_measurements;
    MONITORING_PLAN_MEAS_TAG m_default{};
};
} // namespace zp::server
