#include "Client/Aldmoor/ClientRegUpdater.h"

#include <strings.h>

BOOL CClientRegUpdater::IsKnownVersionKey(const std::string& keyName) const
{
    // Key names compare without regard to case, as the registry's do.
    return ::strcasecmp(keyName.c_str(), "v2.2") == 0 ? TRUE : FALSE;
}
