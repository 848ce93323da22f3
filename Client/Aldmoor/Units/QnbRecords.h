// The property records of one control unit as GetAll answers them, with the version number that a verified
// write passes back. Included by the control units' sources and their tests only (the records' header is
// cheap; the interfaces' proxies stay in QnbCalls.cpp).
#pragma once

#include "BRENMARSHLibRecords.h"

struct CQnbRecords
{
    Zephrin::Brenmarsh::QNBADVANCEDPROP advanced{};
    Zephrin::Brenmarsh::QNBCOMMPROP comm{};
    Zephrin::Brenmarsh::GENERALPROP general{};
    Zephrin::Brenmarsh::QNBHARDWAREPROP hardware{};
    Zephrin::Brenmarsh::NOTESPROP notes{};
    Zephrin::Brenmarsh::QNBSTATUSPROP status{};
    unsigned long version = 0;
};
