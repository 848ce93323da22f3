// The recording fakes of the headend-modem driver's classes ZDAConfig, ZDARoute and ZDAService, served by the
// fake driver library (FakeDrivers.h) under the driver's class ids, and the control unit's IO-port records
// that the fake IQNBConfig answers. Calls are recorded as "IZDAConfig.PutLabel" with the arguments as text
// and answer the script of FakeDrivers (Fail, Out...). Unscripted: texts empty, numbers 0, states and
// levels 1. FakeDrivers::Reset forgets what is set here too.
#pragma once

#include "Com/HResult.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Interfaces/Drivers/ZDALib.h"

#include <span>
#include <string>
#include <vector>

namespace zp::com
{
struct ObjectMapEntry;
} // namespace zp::com

namespace zp::testing
{
struct FakeOut;

class FakeModemDrivers
{
public:
    // The files IZDAService.FindFirstFile and FindNextFile list, in order (each record's bstrFileName the
    // name, the other fields 0); past the last, FindNextFile answers E_FAIL, and FindFirstFile does on an
    // empty list.
    static void OutFirmwareFiles(std::vector<std::string> names);
    // The record IQNBConfig.GetIoPortInfo answers for `port` (unscripted: all 0). A successful
    // PutIoPortInfo stores its record there.
    static void OutIoPortInfo(USHORT port, const QNBIoPortInfoStc& info);
    static QNBIoPortInfoStc IoPortInfo(USHORT port);
    // The route records IZDARoute.Route and ModifyRoute received, in order.
    static std::vector<ZDARouteParameterStc> Routes();

    // The library's own use: forgets the state above; the object map of the three classes.
    static void Reset();
    static std::span<const zp::com::ObjectMapEntry> ObjectMap();
};

// The recording of FakeDrivers.cpp, for the classes of this file.
HRESULT RecordFakeCall(std::string_view method, std::string args, FakeOut* out);
void CountFakeObject();
} // namespace zp::testing
