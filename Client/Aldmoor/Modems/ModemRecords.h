// The property records of one headend modem as GetAll answers them, with the two version numbers that the
// two verified writes pass back (the general group's and the telemetry's). Included by the modems' sources
// and their tests only (the records' header is cheap; the proxies stay in ModemCalls.cpp).
#pragma once

#include "BRENMARSHLibRecords.h"

struct CZdaRecords
{
    Zephrin::Brenmarsh::GENERALPROP general{};
    Zephrin::Brenmarsh::ZDASTATUSPROP status{};
    Zephrin::Brenmarsh::ZDAHARDWAREPROP hardware{};
    Zephrin::Brenmarsh::NOTESPROP notes{};
    unsigned long versionNumber = 0;
    unsigned long telemetryVersionNumber = 0;
};
