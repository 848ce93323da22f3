/*
 * Answers the ports' display and command questions from plain values, keeping no state between
 * calls. Whatever depends on the session, the tree or the modem tables comes in through callbacks,
 * and a missing callback leads to a disabled command rather than a failed call. The caller picks
 * the enable function by command, makes the server call itself and then turns each HRESULT into a
 * message and a decision to go on or stop. Texts come from the string table, which is filled on
 * demand.
 */
#include "Client/Aldmoor/Ports/PortRules.h"

#include "Client/Aldmoor/Ports/PortIds.h"
#include "Client/Aldmoor/Ports/PortStrings.h"
#include "Ui/StringTable.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace
{
// Each severity owns a pair of icons, the even one plain and the odd one broadcasting: severity 4
// gives 2 or 3. The pairs do not follow the severities in order, since 2 maps to 8 and 9 and
// unlisted values to 6 and 7, so a formula cannot replace the table.
int OnlineImage(long lSeverity, long lBroadcast)
{
    const bool bBroadcast = lBroadcast != 0;
    switch (lSeverity)
    {
    case 5:
        return bBroadcast ? 1 : 0;
    case 4:
        return bBroadcast ? 3 : 2;
    case 3:
        return bBroadcast ? 5 : 4;
    case 2:
        return bBroadcast ? 9 : 8;
    default:
        return bBroadcast ? 7 : 6;
    }
}

// Offline ports have no broadcasting variant. An unlisted severity such as 1 falls back to 6, the
// plain icon the online table also uses for unlisted values.
int OfflineImage(long lSeverity)
{
    switch (lSeverity)
    {
    case 5:
        return 10;
    case 4:
        return 11;
    case 3:
        return 12;
    case 2:
        return 14;
    case 0:
        return 13;
    default:
        return 6;
    }
}

std::string PortText(UINT id)
{
    // Filling the table here lets the broadcast messages work even when no property sheet was ever
    // created.
    AddPortStrings();
    return zp::ui::LoadResString(id);
}
} // namespace

int PortImageIndex(long lSeverity, long lOnline, long lEnabled, long lBroadcast, long lFirmwareStatus)
{
    // Firmware status 1 outranks everything else and borrows the icon of an offline port with
    // severity 0.
    if (lFirmwareStatus == 1)
        return 13;
    if (lOnline != 0 && lEnabled != 0)
        return OnlineImage(lSeverity, lBroadcast);
    // Reached also by a port that is online but disabled: severity 5, online 1, enabled 0 gives
    // 10, whatever the broadcast state.
    return OfflineImage(lSeverity);
}

BOOL PortCommandEnabled(UINT nID, const CPortSelectionFacts& f, const std::function<BOOL(long)>& hasPrivilege)
{
    // Calling an empty std::function throws, so a missing callback counts as no privilege.
    const auto priv = [&](long p) { return hasPrivilege && hasPrivilege(p); };
    const bool one = f.nPorts == 1;
    // lEnabled is 0 as soon as one selected port is disabled, but lOnline speaks for the first
    // port only.
    const bool live = f.lOnline != 0 && f.lEnabled != 0;
    bool b = false;
    switch (nID)
    {
    case ID_PORT_LIVE_VIEW:
        b = one && live && priv(PRIV_PORT_LIVE_VIEW);
        break;
    case ID_PORT_3D_VIEW:
        b = f.nPorts >= 1 && live && priv(PRIV_PORT_LIVE_VIEW);
        break;
    case ID_PORT_SPECTRUM_ANALYZER:
        b = one && live && priv(PRIV_PORT_ANALYZER);
        break;
    case ID_PORT_DEMOD_ANALYZER:
        b = one && live && priv(PRIV_PORT_ANALYZER) && f.bJbn3Card;
        break;
    case ID_PORT_HISTORY:
        b = one && f.lEnabled != 0 && priv(PRIV_PORT_HISTORY);
        break;
    case ID_PORT_ALARM_VIEW:
    case ID_PORT_ALARM_VIEW_2:
        b = one && live && priv(PRIV_PORT_ALARM_VIEW);
        break;
    case ID_PORT_PLAN_EDITOR:
    case ID_PORT_PLAN_REPORT:
        b = one && f.lEnabled != 0;
        break;
    case ID_PORT_COPY_PLAN:
        b = one && priv(PRIV_PORT_COPY_PLAN) && f.lEnabled != 0;
        break;
    case ID_PORT_PASTE_PLAN:
        // Asks neither for a privilege nor for enabled ports, only for a target and a copied plan.
        b = f.nPorts >= 1 && f.bPlanCopied;
        break;
    case ID_PORT_IMPORT_PLAN:
    case ID_PORT_EXPORT_PLAN:
        b = one && f.lEnabled != 0;
        break;
    case ID_PORT_PROPERTIES:
        b = one && priv(PRIV_PORT_MODIFY);
        break;
    case ID_PORT_EVENT_LOG:
        b = priv(PRIV_PORT_EVENT_LOG);
        break;
    case ID_PORT_DEFAULT_BROADCAST:
        b = priv(PRIV_PORT_BROADCAST);
        break;
    case ID_PORT_CONFIG_REPORT:
    case ID_PORT_SNAPSHOTS:
        b = true;
        break;
    default:
        // Every other command of the tree's range, and every id outside it.
        b = f.nPorts == 0;
        break;
    }
    return b ? TRUE : FALSE;
}

// Climbs from each port to its card and from there to its unit, and refuses at the first port that
// breaks a rule. All ports must be enabled and sit on one unit: units 7 and 7 pass, 7 and 9 do
// not. Add wants every port silent, Remove and Edit want every port broadcasting.
BOOL PortBroadcastEnabled(PortBroadcastCommand command, const CHierarchyElementArray& ports, BOOL bPrivilege,
                          const CBroadcastLookups& lookups)
{
    if (!bPrivilege || ports.empty() || !lookups.parentOf)
        return FALSE;
    if (command == PortBroadcastCommand::Edit && ports.size() != 1)
        return FALSE;
    long lUnit = -1;
    for (const CHierarchyElement& port : ports)
    {
        const long lCard = lookups.parentOf(static_cast<long>(port.GetUid()));
        // A card that is not in the tree must not be looked up again, so -1 is carried over.
        const long lPortUnit = lCard != -1 ? lookups.parentOf(lCard) : -1;
        if (lCard == -1 || lPortUnit == -1)
            return FALSE;
        if (lUnit != -1 && lPortUnit != lUnit)
            return FALSE;
        lUnit = lPortUnit;
        if (port.GetEnabledState() == 0)
            return FALSE;
        const bool bBroadcasting = port.GetBroadcastState() != 0;
        if (command == PortBroadcastCommand::Add ? bBroadcasting : !bBroadcasting)
            return FALSE;
    }
    if (!lookups.unitHasModem || !lookups.unitHasModem(lUnit))
        return FALSE;
    // Only Add needs the modem enabled; ports can still be removed or edited while it is disabled.
    // A unit without an entry asks modemEnabled about 0.
    if (command == PortBroadcastCommand::Add)
    {
        const long lModem = lookups.modemOfUnit ? lookups.modemOfUnit(lUnit) : 0;
        if (!lookups.modemEnabled || !lookups.modemEnabled(lModem))
            return FALSE;
    }
    return TRUE;
}

CBroadcastStep BroadcastStepOf(PortBroadcastCommand command, HRESULT hr, const std::string& strPortName)
{
    CBroadcastStep step;
    if (SUCCEEDED(hr))
        return step;
    // Edit counts as not adding and so gets the same answers as Remove.
    const bool bAdd = command == PortBroadcastCommand::Add;
    char text[1024];
    switch (static_cast<std::uint32_t>(hr))
    {
    case 0x80044401:
        std::snprintf(text, sizeof text, "%s Port: %s\n", PortText(IDS_PORT_NO_COMMUNICATION).c_str(),
                      strPortName.c_str());
        step.message = text;
        return step;
    case 0x80044020:
        std::snprintf(text, sizeof text,
                      bAdd ? "Failed to add Port: %s. %s" : "Failed to remove Port: %s. %s",
                      strPortName.c_str(), PortText(IDS_PORT_INVALID_ID).c_str());
        step.message = text;
        return step;
    // This code and the next ones have a text for one direction only; in the other they break out
    // to the common server error below.
    case 0x80044319:
        if (!bAdd)
        {
            step.message = PortText(IDS_PORT_NOT_BROADCASTING) + "\n";
            step.bContinue = false;
            return step;
        }
        break;
    case 0x8004431A:
        if (bAdd)
        {
            step.message = PortText(IDS_PORT_ALREADY_BROADCAST) + "\n";
            step.bContinue = false;
            return step;
        }
        break;
    case 0x80044400:
        if (bAdd)
        {
            step.message = PortText(IDS_PORT_ZDA_DISABLED) + "\n";
            step.bContinue = false;
            return step;
        }
        break;
    case 0x80044402:
        if (bAdd)
        {
            std::snprintf(text, sizeof text, "%sFailed to add Port: %s\n",
                          PortText(IDS_PORT_ROUTES_FULL).c_str(), strPortName.c_str());
            step.message = text;
            // bContinue stays true, so the loop goes on to the next port, unlike the other
            // Add-only refusals.
            return step;
        }
        break;
    default:
        break;
    }
    step.bServerError = true;
    step.bContinue = false;
    return step;
}

// Halves round up: with step 10, 14 gives trunc(1.9) = 1 and so 10, while 15 gives 2 and so 20. A
// step of 0 or less counts as 10.
double RoundAttenuation(double dValue, long lStep)
{
    const double step = lStep > 0 ? static_cast<double>(lStep) : 10.0;
    double rounded = step * std::trunc((dValue + step / 2.0) / step);
    if (rounded < 0.0)
        rounded = 0.0;
    // The limit is applied after rounding, so the result can lie off the grid: 55 with step 20
    // rounds to 60 and returns 50.
    if (rounded > 50.0)
        rounded = 50.0;
    return rounded;
}
