// JBN1Lib, data side: the interfaces and records of JBN1MonDat, JBN1SA, JBN3Demod and JBN1ArchDat.
#pragma once

#include "Com/Bstr.h"
#include "Com/Interfaces.h"
