// IMonitoringPlanEdit, the port manager's facet through which the plan editor reads and stores a port's
// monitoring plan and the server-wide default measurement. Port methods run in the managers' frame and hand
// the work to the port element; the three default methods go to the manager object's plan utilities.
#pragma once

#include <memory>

namespace Ice
{
class Object;
}

namespace zp::server
{
class ServerMonitoringPlanUtilities;

// The servant of one port manager object, sharing the object's plan utilities with its other facets.
std::shared_ptr<Ice::Object>
make_monitoring_plan_edit_servant(std::shared_ptr<ServerMonitoringPlanUtilities> utilities);
} // namespace zp::server
