// The data half of the JBN1 object map.
#include "Drivers/JBN1/JBN1ObjectMaps.h"

namespace zp::driver
{
std::span<const zp::com::ObjectMapEntry> JBN1DataObjectMap()
{
    return {};
}
} // namespace zp::driver
