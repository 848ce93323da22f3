// The entry points of the headend-modem driver library: its object map of the three modem classes.
#include "Outside/ZDADriver/ZDAClasses.h"
#include "Outside/ZDADriver/ZDAConfig.h"
#include "Outside/ZDADriver/ZDARoute.h"
#include "Outside/ZDADriver/ZDAService.h"

#include "Com/Module.h"

namespace
{
const zp::com::ObjectMapEntry kObjectMap[] = {
    zp::com::ObjectEntry<CZDAConfig>(zp::zda::kZDAConfigRegistration),
    zp::com::ObjectEntry<CZDARoute>(zp::zda::kZDARouteRegistration),
    zp::com::ObjectEntry<CZDAService>(zp::zda::kZDAServiceRegistration),
};
} // namespace

ZP_COM_LIBRARY_ENTRY_POINTS(kObjectMap)
