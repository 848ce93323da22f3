// The viewers' settings migration: CRegUpdater with the version keys the viewers once wrote. The check is
// never consulted by the migration itself; it answers as the viewers always did.
#pragma once

#include "Common/RegUpdater.h"

class CPHRegUpdater final : public CRegUpdater
{
public:
    using CRegUpdater::CRegUpdater;
    BOOL IsKnownVersionKey(const std::string& keyName) const override
    {
        return keyName == "v1.1" || keyName == "v1";
    }
};
