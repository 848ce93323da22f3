// The property records of one card as IJBNProperties::GetAll answers them, with the version number that a
// verified write passes back. Included by the cards' sources and their tests only.
#pragma once

#include "BRENMARSHLibRecords.h"

struct CCardRecords
{
    Zephrin::Brenmarsh::GENERALPROP general{};
    Zephrin::Brenmarsh::JBNHARDWAREPROP hardware{};
    Zephrin::Brenmarsh::NOTESPROP notes{};
    Zephrin::Brenmarsh::JBNSTATUSPROP status{};
    unsigned long version = 0;
};
