// JBN1Lib, configuration side: the interfaces and records of JBN1Cfg, JBN1MonCfg, JBN1MonEvnt and
// JBN1Service.
#pragma once

#include "Com/Bstr.h"
#include "Com/Interfaces.h"

// The revision of a port's monitoring plan.
struct JBN1MonPlanRevStc
{
    USHORT uMajorRevNo;
    USHORT uMinorRevNo;
};
