// The entry points of the boot-notification library: its object map of the one class.
#include "Outside/BootNotification/BootMessageSource.h"
#include "Outside/BootNotification/BootNotificationLib.h"

#include "Com/Module.h"

namespace
{
const zp::com::ObjectMapEntry kObjectMap[] = {
    zp::com::ObjectEntry<CBootMessageSource>(zp::boot::kBootMessageSourceRegistration),
};
} // namespace

ZP_COM_LIBRARY_ENTRY_POINTS(kObjectMap)
