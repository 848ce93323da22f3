// Linked into the device and driver tests (zp_testing_device): their failures print the device statuses by
// name, DEVERR_NOT_CONNECTED rather than 0x80041003.
#include "Interfaces/Device/DeviceStatus.h"

#include "ZpTesting.h"

namespace
{
[[maybe_unused]] const bool g_bNamed = (zp::testing::SetHResultNamer(&zp::device::DeviceStatusText), true);
} // namespace
