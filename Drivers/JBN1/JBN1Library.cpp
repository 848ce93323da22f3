// The entry points of the JBN1 library: its object map of the card classes, and the registration of
// those classes and of the type library JBN1Lib.
#include "Drivers/Frame/DriverClasses.h"
#include "Drivers/JBN1/JBN1ObjectMaps.h"

#include <initializer_list>
#include <span>
#include <vector>

namespace
{
// Built at the first call: the halves live in other translation units, whose initialisation need not
// have run when this library's globals are set up.
const std::vector<zp::com::ObjectMapEntry>& ObjectMap()
{
    static const std::vector<zp::com::ObjectMapEntry> map = []
    {
        std::vector<zp::com::ObjectMapEntry> entries;
        for (const auto half : {zp::driver::JBN1ConfigObjectMap(), zp::driver::JBN1DataObjectMap()})
            entries.insert(entries.end(), half.begin(), half.end());
        return entries;
    }();
    return map;
}
} // namespace

ZP_DRIVER_LIBRARY_ENTRY_POINTS(ObjectMap, ::zp::driver::kJBN1TypeLibrary,
                               ::zp::driver::JBN1ClassRegistrations)
