// The main client's settings updater: carries the settings of an older version key into "All Versions" at
// the first start of this version (Common/RegUpdater.h). It knows the older key "v2.2" besides the two the
// base looks for.
#pragma once

#include "Common/RegistryUtil.h"
#include "Common/RegUpdater.h"

class CClientRegUpdater final : public CRegUpdater
{
public:
    CClientRegUpdater(const std::string& registryKey, const std::string& profileName)
        : CRegUpdater(registryKey, profileName)
    {
    }
    BOOL IsKnownVersionKey(const std::string& keyName) const override;

private:
    CRegistryUtil m_regUtil;
};
