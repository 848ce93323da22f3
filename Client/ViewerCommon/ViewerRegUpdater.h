// The settings of the live viewer and the 3D view carried over from their earlier versions (v2.3, v2.4).
#pragma once

#include "Common/RegUpdater.h"

#include <strings.h>

class CMVRegUpdater final : public CRegUpdater
{
public:
    using CRegUpdater::CRegUpdater;
    BOOL IsKnownVersionKey(const std::string& keyName) const override
    {
        return ::strcasecmp(keyName.c_str(), "v2.4") == 0 || ::strcasecmp(keyName.c_str(), "v2.3") == 0;
    }
};
