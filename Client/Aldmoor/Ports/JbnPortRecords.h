// The property records of one port as GetAll answers them, with the version number a verified write passes
// back and the time since which history is collected. Included by the ports' sources and their tests only.
#pragma once

#include "BRENMARSHLibRecords.h"

struct CJbnPortRecords
{
    Zephrin::Brenmarsh::GENERALPROP general{};
    Zephrin::Brenmarsh::PORTHARDWAREPROP hardware{};
    Zephrin::Brenmarsh::NOTESPROP notes{};
    Zephrin::Brenmarsh::JBNSTATUSPROP status{};
    long psvTime = 0; // seconds since 1970; below 1: nothing collected
    unsigned long version = 0;
};
