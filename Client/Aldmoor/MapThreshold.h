// The four threshold names of the central server (ISystemControllerProperties::GetThresholdNames on the
// forwarding front's SystemControllerManager, with the session's token).
#pragma once

#include "Com/HResult.h"

#include <array>
#include <string>

class CMapThreshold
{
public:
    HRESULT GetThresholdNames(std::array<std::string, 4>& names);
};
