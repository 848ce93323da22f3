// The maintenance switches of the five side servers as data: which switches each knows, in the order it tests
// them, how far a switch's text reaches, and what happens after one matched. The scanner itself is
// Server/ServerCommon's (whole arguments only; paths and the run time's --Ice arguments are never switches).
#pragma once

#include "Server/ServerCommon/SwitchScanner.h"

#include <string_view>

namespace zp::server
{
enum class SideServerVariant
{
    Lathmere,  // event log: the switch is the last argument; the first match ends the process
    Sedgefall, // alarms: every switch of the line is carried out; of RegServer and UnregServer the first
    Pimbrook,  // hierarchy: every switch of the line is carried out; EvolveDB takes three operands
    Nettleby,  // notification: as Lathmere
    Hobrin,    // snapshots: DBINIT and ConvertTime go on; UnregServer, RegServer and EvolveDB end at once
};

inline constexpr std::string_view kRegServer = "RegServer";
inline constexpr std::string_view kUnregServer = "UnregServer";
inline constexpr std::string_view kDbInit = "DBINIT";
inline constexpr std::string_view kConvertTime = "ConvertTime";
inline constexpr std::string_view kEvolveDB = "EvolveDB";

// The switch table of a side server.
const SwitchTable& SideServerSwitchTable(SideServerVariant variant);
// "Lathmere", ...
const char* SideServerVariantName(SideServerVariant variant);
} // namespace zp::server
