// The monitoring-plan store: records, revisions, card measurements, the compact slot storage and the default
// plan's migration.
#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlan.h"

#include <gtest/gtest.h>

TEST(MonitoringPlanTest, FreshSlotDefaults)
{
    const auto m = zp::server::fresh_measurement();
    EXPECT_EQ(20u, m.dwellTime);
}
