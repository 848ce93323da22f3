// The interfaces and records of the card driver library JBN1 (type library JBN1Lib). The configuration
// side (card settings, monitoring plans, limit events, firmware service) and the data side (live traces,
// spectrum analyzer, demodulator, archive) keep their declarations in headers of their own; this header
// is the whole library. Every method returns an HRESULT: S_OK, a device status code
// (Interfaces/Device/DeviceStatus.h) or the card's own status word unchanged.
// The class ids and ProgIDs are in Drivers/Frame/DriverClasses.h.
#pragma once

#include "Interfaces/Drivers/JBN1ConfigLib.h"
#include "Interfaces/Drivers/JBN1DataLib.h"
