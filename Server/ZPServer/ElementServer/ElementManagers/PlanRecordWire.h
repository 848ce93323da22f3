// The monitoring-plan records of the wire (BRENMARSHLib.ice) and of the server (MonitoringPlanRecords.h),
// one into the other. Fields the wire does not carry (thresholds or acknowledgement flags beyond those
// sent) keep the values of a fresh slot or header.
#pragma once

#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlanRecords.h"

#include "Com/Bstr.h"

#include "BRENMARSHLibRecords.h"

#include <vector>

namespace zp::server
{
Zephrin::Brenmarsh::MONITORING_PLAN_REV_TAG plan_rev_to_wire(const MONITORING_PLAN_REV_TAG& r);
MONITORING_PLAN_REV_TAG plan_rev_from_wire(const Zephrin::Brenmarsh::MONITORING_PLAN_REV_TAG& r);
Zephrin::Brenmarsh::MONITORING_PLAN_HEADER_TAG plan_header_to_wire(const MONITORING_PLAN_HEADER_TAG& h);
// The two user names live in `users` as long as the header is used.
MONITORING_PLAN_HEADER_TAG plan_header_from_wire(const Zephrin::Brenmarsh::MONITORING_PLAN_HEADER_TAG& w,
                                                 zp::com::CBstr (&users)[2]);
Zephrin::Brenmarsh::MONITORING_PLAN_MEAS_TAG plan_meas_to_wire(const MONITORING_PLAN_MEAS_TAG& m);
MONITORING_PLAN_MEAS_TAG plan_meas_from_wire(const Zephrin::Brenmarsh::MONITORING_PLAN_MEAS_TAG& w);
Zephrin::Brenmarsh::PlanMeasSeq plan_slots_to_wire(const std::vector<MONITORING_PLAN_MEAS_TAG>& slots);
// A short record with its four thresholds and its interval threshold.
Zephrin::Brenmarsh::MONITORING_PLAN_MEAS_SHORT_TAG
plan_short_to_wire(const MONITORING_PLAN_MEAS_SHORT_TAG& m);
// The first `count` short records (bounded by the vector) into `plan`; their number.
int plan_short_list_to_wire(const std::vector<MONITORING_PLAN_MEAS_SHORT_TAG>& records, LONG count,
                            Zephrin::Brenmarsh::PlanMeasShortSeq& plan);
} // namespace zp::server
