// The headend modem's programs, version 1 (ZDAROUTESVR.x, ZDASERVICESVR.x, ZDACFGSVR.x): one small function
// per procedure and one table per program. Every change tells an open modem dialog; route changes also
// refill the slot view.
#include "Simulator/SimRpcProgram.h"

#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/SimHandlerFields.h"
#include "Simulator/SimText.h"

#include "Interfaces/Device/ZDACFGSVR.h"
#include "Interfaces/Device/ZDAROUTESVR.h"
#include "Interfaces/Device/ZDASERVICESVR.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

namespace
{
using sim_handler::Arg;
using sim_handler::FillFileInfo;
using sim_handler::Status;
using sim_handler::Text;

// The modem's text getters: the field's text, cut to what the result holds.
template <auto Field, typename Res> void ModemText(CBrackwaterDoc& d, const NoArg&, Res& r)
{
    // Field is a pointer to member fixed at compile time, so each text field gets its own handler
    // of the one shape the tables below take.
    Text(r, d.m_qnb.m_zda.*Field);
}

// The texts the host sets (label, notes, location) fill their whole field: a label of 40 characters comes
// back as 40, with no terminator inside the field, as the modem answers them.
template <auto Field, typename Res> void ModemFullText(CBrackwaterDoc& d, const NoArg&, Res& r)
{
    const std::string& text = d.m_qnb.m_zda.*Field;
    r.ulReturn = 0;
    // sizeof gives the field's full size, with no byte kept back for a terminator. A text as long
    // as the field or longer therefore leaves no zero in it, and a reader must stop at the field's
    // size.
    const std::size_t n = std::min(text.size(), sizeof r.szValue);
    std::memcpy(r.szValue, text.data(), n);
    // Clears the rest, so no old bytes go out behind a short text: 4 characters in a field of 10
    // are followed by 6 zeros. When the text fills the field the count is 0 and nothing is
    // written.
    std::memset(r.szValue + n, 0, sizeof r.szValue - n);
}

// The modem's value puts: the value stored, and the modem dialog told.
template <auto Field, typename Arg> void ModemPut(CBrackwaterDoc& d, const Arg& value, u_int& r)
{
    // Arg is the template's own type here and hides the sim_handler::Arg that PutLabel calls. The
    // value is stored before Notify, so a dialog that reads the field on being told finds the new
    // one.
    d.m_qnb.m_zda.*Field = value;
    d.m_qnb.m_zda.Notify();
    r = 0;
}

ZdaRouteParms Parms(const ZDARouteParmsStc& a)
{
    // The values go by position, so their order must match ZdaRouteParms. Swapping two of the same
    // kind, such as the start and stop frequency, would still compile.
    return {a.usJbnId, a.usPortId, a.ulDwell, a.dStartFreq, a.dStopFreq, a.nDetMode, a.nVBW, a.nRBW};
}

// ZDAROUTESVR
// ------------------------------------------------------------------------------------------------
void RouteConnect(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    r = Status(d.m_qnb.m_zda.RouteConnect());
}
void RouteDisconnect(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    // Just the flag changes: the routes stay in the table, and a second disconnect also answers 0.
    d.m_qnb.m_zda.m_bRouteConnected = false;
    r = 0;
}
void Route(CBrackwaterDoc& d, const ZDARouteParmsStc& a, u_int& r)
{
    r = Status(d.m_qnb.m_zda.Route(Parms(a), d.m_jbnMgr));
    // Sent after the model has been called and whatever it answered, so a refused route refills
    // the slot view too.
    d.m_qnb.Notify(WM_SIM_REFILL_SLOTS);
}
void StopRoute(CBrackwaterDoc& d, const ZDARoutePortStc& a, u_int& r)
{
    // The reply is 0 for any card and port, whether or not they name a route.
    d.m_qnb.m_zda.StopRoute(a.usJbnId, a.usPortId);
    d.m_qnb.Notify(WM_SIM_REFILL_SLOTS);
    r = 0;
}
void ModifyParms(CBrackwaterDoc& d, const ZDARouteParmsStc& a, u_int& r)
{
    // Unlike Route, this answers a fixed 0 and asks for no slot refill here.
    d.m_qnb.m_zda.ModifyParms(Parms(a), d.m_jbnMgr);
    r = 0;
}
void GetRoutingList(CBrackwaterDoc&, const NoArg&, ZDARetRoutingListStc& r)
{
    r.ulReturn = 0; // an empty list, whatever the table holds, as the modems answer
    r.usCount = 0;
}
void GetParams(CBrackwaterDoc& d, const ZDARoutePortStc& a, ZDARetRouteParmsStc& r)
{
    // Set before the lookup, so a pair without a route also answers 0, with Parms left as it came
    // in. The return code alone does not tell the two cases apart.
    r.ulReturn = 0;
    const int i = d.m_qnb.m_zda.FindRoute(a.usJbnId, a.usPortId);
    if (i < 0)
        return;
    const ZdaRoute& route = d.m_qnb.m_zda.m_routes[i];
    // Filled by position: the literal 0 holds the third place, between port and dwell. Without it
    // the dwell and all values after it would move up by one member.
    r.Parms = {route.usJbnId,   route.usPortId, 0,          route.ulDwell, route.dStartFreq,
               route.dStopFreq, route.nDetMode, route.nVBW, route.nRBW};
}
void RemoveAll(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    d.m_qnb.m_zda.RemoveAll();
    d.m_qnb.Notify(WM_SIM_REFILL_SLOTS);
    r = 0;
}

// Each entry names the request type, the reply type and the handler taking both; the number in
// brackets is the procedure a client calls, so it must stay with its handler.
constexpr SimProcedure kRoute[] = {
    SimProc<NoArg, u_int, RouteConnect>(1),
    SimProc<NoArg, u_int, RouteDisconnect>(2),
    SimProc<ZDARouteParmsStc, u_int, Route>(3),
    SimProc<ZDARoutePortStc, u_int, StopRoute>(4),
    SimProc<ZDARouteParmsStc, u_int, ModifyParms>(5),
    SimProc<NoArg, ZDARetRoutingListStc, GetRoutingList>(6),
    SimProc<ZDARoutePortStc, ZDARetRouteParmsStc, GetParams>(7),
    SimProc<NoArg, u_int, RemoveAll>(8),
};

// ZDASERVICESVR
// ----------------------------------------------------------------------------------------------
void SvcConnect(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    r = Status(d.m_qnb.m_zda.SvcConnect());
}
void SvcDisconnect(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    d.m_qnb.m_zda.m_bSvcConnected = false;
    r = 0;
}
void InstallFw(CBrackwaterDoc&, const ZDAInstallFwStc&, u_int& r)
{
    // Any install request is accepted and nothing is changed, so the revision texts read the same
    // afterwards.
    r = 0;
}
void FindFirst(CBrackwaterDoc& d, const NoArg&, ZDARetFileInfoStc& r)
{
    CFirmwareFolder::FileInfo info;
    FillFileInfo(d.m_qnb.m_zda.FindFirst(d.m_qnb.m_firmwareFolder, info), info, r);
}
void FindNext(CBrackwaterDoc& d, const NoArg&, ZDARetFileInfoStc& r)
{
    CFirmwareFolder::FileInfo info;
    // No folder is passed, unlike in FindFirst: the place in the listing is kept between calls, so
    // FindFirst has to come before.
    FillFileInfo(d.m_qnb.m_zda.FindNext(info), info, r);
}

// Procedure 3 reads the same field as procedure 4 of kCfg, so both programs report one firmware
// revision.
constexpr SimProcedure kService[] = {
    SimProc<NoArg, u_int, SvcConnect>(1),
    SimProc<NoArg, u_int, SvcDisconnect>(2),
    SimProc<NoArg, ZDARetString10Stc, ModemText<&CZda::m_strFirmwareRev>>(3),
    SimProc<NoArg, ZDARetString10Stc, ModemText<&CZda::m_strBootFirmwareRev>>(4),
    SimProc<ZDAInstallFwStc, u_int, InstallFw>(5),
    SimProc<NoArg, ZDARetFileInfoStc, FindFirst>(6),
    SimProc<NoArg, ZDARetFileInfoStc, FindNext>(7),
};

// ZDACFGSVR
// --------------------------------------------------------------------------------------------------
void CfgConnect(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    r = Status(d.m_qnb.m_zda.CfgConnect());
}
void CfgDisconnect(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    d.m_qnb.m_zda.m_bCfgConnected = false;
    r = 0;
}
void GetTelemetryFreq(CBrackwaterDoc& d, const NoArg&, ZDARetDoubleStc& r)
{
    r = {0, d.m_qnb.m_zda.m_dTelemetryFreq};
}
void GetTelemetryLevel(CBrackwaterDoc& d, const NoArg&, ZDARetULongStc& r)
{
    r = {0, d.m_qnb.m_zda.m_ulTelemetryLevel};
}
void GetState(CBrackwaterDoc& d, const NoArg&, ZDARetShortStc& r)
{
    // The reply carries a signed short, and braces refuse a narrowing conversion without the cast.
    // A state of 40000 goes out as -25536, the same 16 bits.
    r = {0, static_cast<short>(d.m_qnb.m_zda.m_usState)};
}
void GetUid(CBrackwaterDoc& d, const NoArg&, ZDARetULongStc& r)
{
    r = {0, d.m_qnb.m_zda.m_ulUID};
}
void GetBroadcastState(CBrackwaterDoc& d, const NoArg&, ZDARetShortStc& r)
{
    r = {0, static_cast<short>(d.m_qnb.m_zda.m_usBroadcastState)};
}
void PutLabel(CBrackwaterDoc& d, const DeviceString& a, u_int& r)
{
    // Keeps at most 40 characters, so a label of 50 loses its last 10; an empty one is stored as
    // empty. The new string owns its characters and does not depend on the request staying alive.
    d.m_qnb.m_zda.m_strLabel = std::string(Arg(a).substr(0, 40));
    d.m_qnb.m_zda.Notify();
    r = 0;
}
void PutNotes(CBrackwaterDoc& d, const DeviceString& a, u_int& r)
{
    d.m_qnb.m_zda.m_strNotes = std::string(Arg(a).substr(0, 1024));
    d.m_qnb.m_zda.Notify();
    r = 0;
}
void PutLocation(CBrackwaterDoc& d, const DeviceString& a, u_int& r)
{
    d.m_qnb.m_zda.m_strLocation = std::string(Arg(a).substr(0, 255));
    d.m_qnb.m_zda.Notify();
    r = 0;
}

// Puts and gets do not follow one order: the telemetry frequency is put by 5 and read by 6, but
// the state is read by 9 and put by 10. Check the number of each before moving an entry.
constexpr SimProcedure kCfg[] = {
    SimProc<NoArg, u_int, CfgConnect>(1),
    SimProc<NoArg, u_int, CfgDisconnect>(2),
    SimProc<NoArg, ZDARetString15Stc, ModemText<&CZda::m_strSerial>>(3),
    SimProc<NoArg, ZDARetString10Stc, ModemText<&CZda::m_strFirmwareRev>>(4),
    SimProc<double, u_int, ModemPut<&CZda::m_dTelemetryFreq>>(5),
    SimProc<NoArg, ZDARetDoubleStc, GetTelemetryFreq>(6),
    SimProc<u_int, u_int, ModemPut<&CZda::m_ulTelemetryLevel>>(7),
    SimProc<NoArg, ZDARetULongStc, GetTelemetryLevel>(8),
    SimProc<NoArg, ZDARetShortStc, GetState>(9),
    SimProc<u_short, u_int, ModemPut<&CZda::m_usState>>(10),
    SimProc<u_int, u_int, ModemPut<&CZda::m_ulUID>>(11),
    SimProc<NoArg, ZDARetULongStc, GetUid>(12),
    SimProc<NoArg, ZDARetShortStc, GetBroadcastState>(13),
    SimProc<u_short, u_int, ModemPut<&CZda::m_usBroadcastState>>(14),
    SimProc<NoArg, ZDARetString40Stc, ModemText<&CZda::m_strModel>>(15),
    SimProc<DeviceString, u_int, PutLabel>(16),
    SimProc<NoArg, ZDARetString40Stc, ModemFullText<&CZda::m_strLabel>>(17),
    SimProc<DeviceString, u_int, PutNotes>(18),
    SimProc<NoArg, ZDARetString1024Stc, ModemFullText<&CZda::m_strNotes>>(19),
    SimProc<DeviceString, u_int, PutLocation>(20),
    SimProc<NoArg, ZDARetString255Stc, ModemFullText<&CZda::m_strLocation>>(21),
};

// A procedure table is handed out by ZdaPrograms just through its row here, next to its program
// number.
const SimProgram kPrograms[] = {
    {"ZDAROUTESVR", "ZDAROUTESVRVERS", ZDAROUTESVR, kRoute},
    {"ZDASERVICESVR", "ZDASERVICESVRVERS", ZDASERVICESVR, kService},
    {"ZDACFGSVR", "ZDACFGSVRVERS", ZDACFGSVR, kCfg},
};
} // namespace

std::span<const SimProgram> ZdaPrograms()
{
    // The array has static storage, so the span stays valid after the return and callers need no
    // copy.
    return kPrograms;
}
