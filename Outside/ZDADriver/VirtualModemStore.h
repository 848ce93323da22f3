// What a virtual modem (device id 0) holds, kept by the driver itself: a virtual modem has no program of its
// own on its unit. One record per receiving unit address, in the registry stand-in under
// HKLM\Software\Kestrow\YD\ZDADriver\VirtualModems\<address>, so that it outlives the process that wrote it.
// A unit without a record reads as a new one: the modem's default texts, state 1, broadcast 0, no master.
//
// Values of a record: "MasterAddress" (REG_SZ), "Uid", "State", "BroadcastState" (REG_DWORD), "Label",
// "Location", "Notes" (REG_SZ) and "Routes" (REG_SZ: "card:port" pairs separated by blanks).
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <string>
#include <string_view>
#include <vector>

namespace zp::zda
{
inline constexpr const char* kVirtualModemsKey = "Software\\Kestrow\\YD\\ZDADriver\\VirtualModems"; // HKLM

struct ModemPort
{
    USHORT usJbnId = 0;
    USHORT usPortId = 0;
    friend bool operator==(const ModemPort&, const ModemPort&) = default;
};

struct VirtualModemRecord
{
    std::string masterAddress; // empty: no master yet
    ULONG ulUid = 0;
    SHORT nState = 1;
    SHORT nBroadcastState = 0;
    std::string label = "ZDA1 Default Label";
    std::string location = "ZDA1 Default Location";
    std::string notes = "ZDA1 Default Notes";
    std::vector<ModemPort> routes; // the routes this virtual modem made on its master, in order
};

// The record of a unit (a new one when there is none).
VirtualModemRecord LoadVirtualModem(std::string_view unitAddress);
// Writes the whole record; a registry failure as an HRESULT.
[[nodiscard]] HRESULT SaveVirtualModem(std::string_view unitAddress, const VirtualModemRecord& record);
// Removes the record; S_OK also when there was none.
[[nodiscard]] HRESULT DeleteVirtualModem(std::string_view unitAddress);
// The addresses of every unit that has a record.
std::vector<std::string> VirtualModemUnits();
} // namespace zp::zda
