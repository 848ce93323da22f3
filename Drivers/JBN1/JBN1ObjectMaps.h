// The two halves of the JBN1 object map, each in the order of JBN1ClassRegistrations(): the configuration
// classes (JBN1Cfg, JBN1MonCfg, JBN1MonEvnt, JBN1Service) and the data classes (JBN1MonDat, JBN1SA,
// JBN3Demod, JBN1ArchDat). JBN1Library.cpp joins them into the library's map.
#pragma once

#include "Com/Module.h"

#include <span>

namespace zp::driver
{
std::span<const zp::com::ObjectMapEntry> JBN1ConfigObjectMap();
std::span<const zp::com::ObjectMapEntry> JBN1DataObjectMap();

// The registration of one JBN1 class, as Drivers/Frame/DriverClasses.cpp lists it.
const zp::com::ClassRegistration& JBN1RegistrationOf(REFCLSID clsid);
} // namespace zp::driver
