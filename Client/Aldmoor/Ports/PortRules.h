// The port processor's rules without widgets or servers: the icon table, the enable table, the broadcast
// commands' rules and their result table, the Hardware page's attenuation grid. GUI thread (pure functions).
#pragma once

#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Com/HResult.h"
#include "Com/Types.h"

#include <functional>
#include <string>

// Privileges of the port commands.
inline constexpr long PRIV_PORT_MODIFY = 1;
inline constexpr long PRIV_PORT_BROADCAST = 8;
inline constexpr long PRIV_PORT_LIVE_VIEW = 16;
inline constexpr long PRIV_PORT_ANALYZER = 32;
inline constexpr long PRIV_PORT_HISTORY = 64;
inline constexpr long PRIV_PORT_ALARM_VIEW = 128;
inline constexpr long PRIV_PORT_COPY_PLAN = 1024;
inline constexpr long PRIV_PORT_EVENT_LOG = 2048;

// The offset of a port's icon within the processor's fifteen.
int PortImageIndex(long lSeverity, long lOnline, long lEnabled, long lBroadcast, long lFirmwareStatus);

// What the enable table reads of the selection and the processor.
struct CPortSelectionFacts
{
    int nPorts = 0;
    long lOnline = 0;  // the first port's
    long lEnabled = 0; // the first port's, 0 when any selected port is disabled
    BOOL bPlanCopied = FALSE;
    bool bJbn3Card = false; // the first port's card model is "JBN3"
};

// The enable table of the port commands other than the three broadcast ones (which PortBroadcastEnabled
// answers).
BOOL PortCommandEnabled(UINT nID, const CPortSelectionFacts& facts,
                        const std::function<BOOL(long)>& hasPrivilege);

// The application's modem tables and the tree's parent lookup (-1: not in the tree), as the broadcast rules
// read them.
struct CBroadcastLookups
{
    std::function<long(long)> parentOf;
    std::function<BOOL(long)> unitHasModem;
    std::function<long(long)> modemOfUnit; // 0 when the unit has no entry
    std::function<BOOL(long)> modemEnabled;
};

enum class PortBroadcastCommand
{
    Add,
    Remove,
    Edit
};

BOOL PortBroadcastEnabled(PortBroadcastCommand command, const CHierarchyElementArray& ports, BOOL bPrivilege,
                          const CBroadcastLookups& lookups);

// One answer of AddToBroadcast or RemoveFromBroadcast: the message to show (empty: none; bServerError: the
// common server error instead) and whether the loop goes on.
struct CBroadcastStep
{
    std::string message;
    bool bServerError = false;
    bool bContinue = true;
};
CBroadcastStep BroadcastStepOf(PortBroadcastCommand command, HRESULT hr, const std::string& strPortName);

// The attenuation rounded to the step's grid (step x the integer part of (value + step / 2) / step), held
// within 0.0 to 50.0.
double RoundAttenuation(double dValue, long lStep);
