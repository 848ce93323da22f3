/*
 * Turns plain modem values into decisions: which icon, which commands, which delete comes next,
 * which alarm text, which telemetry level and which row sorts first. Nothing is kept between
 * calls, and the delete walk reaches the outside only through the callbacks it is given. Levels
 * are worked out in dBmV and converted at the edges, so the spin and the bounds agree whatever
 * unit the user has chosen.
 */
#include "Client/Aldmoor/Modems/ModemRules.h"

#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Common/UnitsOfMeasure.h"

#include <QString>

#include <cmath>
#include <cstdlib>

int ZdaImageIndex(long lSeverity, long lOnline, long lEnabled, long lBroadcast, long lFirmwareStatus,
                  BOOL bVirtual)
{
    // A virtual modem shows no severity: 10 when it is online, enabled and broadcasting, otherwise
    // 11.
    if (bVirtual)
    {
        if (lFirmwareStatus == 1 || lOnline == 0 || lEnabled == 0)
            return 11;
        return lBroadcast != 0 ? 10 : 11;
    }
    // Tested before the severity, so this firmware status hides any alarm: severity 5 with status
    // 1 still gives 8.
    if (lFirmwareStatus == 1)
        return 8;
    // Each listed severity has two icons five apart. Severity 4 gives 1 when all three states are
    // set, and 6 as soon as one of them is 0.
    const bool bLive = lOnline != 0 && lEnabled != 0 && lBroadcast != 0;
    switch (lSeverity)
    {
    case 5:
        return bLive ? 0 : 5;
    case 4:
        return bLive ? 1 : 6;
    case 3:
        return bLive ? 2 : 7;
    case 0:
        return bLive ? 3 : 8;
    case 2:
        return bLive ? 4 : 9;
    default:
        return 3;
    }
}

BOOL IsZdaCommandEnabled(UINT nID, const CZdaCommandState& state)
{
    // An empty hasPrivilege counts as a refusal; calling an empty std::function would throw.
    const auto privilege = [&state](long lBit) { return state.hasPrivilege && state.hasPrivilege(lBit); };
    const size_t n = state.nSelected;
    bool bEnabled = false;
    switch (nID)
    {
    case ID_CONFIG_REPORT:
        bEnabled = true;
        break;
    case ID_DELETE:
        bEnabled = privilege(PRIV_ADD_DELETE_NETWORK_ELEMENTS);
        break;
    case ID_UPDATE_FIRMWARE:
        bEnabled = privilege(PRIV_UPDATE_FIRMWARE) && n == 0;
        break;
    case ID_PROPERTIES:
        bEnabled = n == 1 && privilege(PRIV_MODIFY_NETWORK_ELEMENTS);
        break;
    case ID_EVENT_LOG:
        bEnabled = privilege(PRIV_VIEW_EVENT_LOG);
        break;
    case ID_ZDA_BROADCAST_LIST:
        // The count is tested along with lEnabled because lEnabled describes a modem only when
        // exactly one is selected.
        bEnabled = privilege(PRIV_EDIT_BROADCAST) && n == 1 && state.lEnabled != 0;
        break;
    default:
        bEnabled = n == 0;
        break;
    }
    return bEnabled ? TRUE : FALSE;
}

void DeleteZdaWalk(const std::vector<CZdaDeleteTarget>& targets,
                   const std::function<HRESULT(const CZdaDeleteTarget&)>& deleteOne,
                   const std::function<void(HRESULT)>& onFailure,
                   const std::function<void(const CZdaDeleteTarget&)>& onDeleted)
{
    bool bSkipping = false;
    long lFailedParent = 0;
    for (const CZdaDeleteTarget& target : targets)
    {
        // Only an unbroken run of the failed parent is skipped. With parents 7, 7, 9, 7 and a
        // failure on the first, the second is skipped, 9 is tried, and the last 7 is tried again.
        if (bSkipping && target.lParentUid == lFailedParent)
            continue;
        bSkipping = false;
        const HRESULT hr = deleteOne(target);
        if (FAILED(hr))
        {
            onFailure(hr);
            bSkipping = true;
            lFailedParent = target.lParentUid;
            continue;
        }
        onDeleted(target);
    }
}

std::string ZdaAlarmStateName(long lAlarmState)
{
    // Built on the Status page's text so the two wordings cannot drift apart; only the empty
    // answer is replaced.
    const std::string text = ZdaStatusAlarmText(lAlarmState);
    return text.empty() ? std::string("UNKNOWN") : text;
}

std::string ZdaStatusAlarmText(long lAlarmState)
{
    switch (lAlarmState)
    {
    case 0:
        return "No Alarm";
    case 2:
        return "Warning";
    case 3:
        return "Minor";
    case 4:
        return "Major";
    case 5:
        return "Critical";
    default:
        return {};
    }
}

void ZdaLevelBounds(int nUnits, double& lower, double& upper)
{
    switch (nUnits)
    {
    // The three pairs are one range: 20 to 50 dBmV less 48.75 for dBm, plus 60 for dBuV.
    case CUnitsOfMeasure::UNITS_DBM:
        lower = -28.75;
        upper = 1.25;
        break;
    case CUnitsOfMeasure::UNITS_DBUV:
        lower = 80.0;
        upper = 110.0;
        break;
    default:
        lower = kZdaMinLevelDBmV;
        upper = kZdaMaxLevelDBmV;
        break;
    }
}

unsigned long ZdaStoredLevel(double levelDBmV)
{
    long whole = static_cast<long>(std::trunc(levelDBmV));
    // Compared with 0 and not 1 because an odd negative number leaves -1 in C++.
    if (whole % 2 != 0)
        whole = static_cast<long>(std::trunc(levelDBmV + 1.0));
    // A negative level is stored as 0; cast directly it would wrap to a huge unsigned value.
    return whole < 0 ? 0UL : static_cast<unsigned long>(whole);
}

// Rounds to a thousandth first, so conversion noise cannot swallow a click: 29.9999999 going up
// would otherwise stop at 30 and seem not to move. In dBmV, 30.5 goes up to 32 and down to 30,
// while an even 30 goes to 32 or 28.
double ZdaSpinLevel(double level, int nUnits, bool bUp)
{
    CUnitsOfMeasure units;
    units.SetUnits(nUnits);
    double dbmv = level;
    units.ToDBmV(&dbmv);
    // The next even whole dBmV in the click's direction, 2 dB on from an even one; kept within 20 to 50
    // dBmV (the same bounds in every unit).
    const double rounded = std::round(dbmv * 1000.0) / 1000.0;
    long next = 0;
    if (bUp)
    {
        const long ceiling = static_cast<long>(std::ceil(rounded));
        next = ceiling % 2 == 0 ? ceiling : ceiling + 1;
        if (next <= rounded)
            next += 2;
        if (next > static_cast<long>(kZdaMaxLevelDBmV))
            next = static_cast<long>(kZdaMaxLevelDBmV);
    }
    else
    {
        const long floor = static_cast<long>(std::floor(rounded));
        next = floor % 2 == 0 ? floor : floor - 1;
        if (next >= rounded)
            next -= 2;
        if (next < static_cast<long>(kZdaMinLevelDBmV))
            next = static_cast<long>(kZdaMinLevelDBmV);
    }
    double result = static_cast<double>(next);
    units.FromDBmV(&result);
    return result;
}

int CompareZdaCells(ZdaColumnKind kind, const std::string& left, const std::string& right, double leftDate,
                    double rightDate)
{
    switch (kind)
    {
    case ZdaColumnKind::Date:
        return leftDate < rightDate ? -1 : leftDate > rightDate ? 1 : 0;
    case ZdaColumnKind::Number:
    {
        // Compared as numbers so that 9 sorts before 10; text with no leading number counts as 0.
        const long a = std::strtol(left.c_str(), nullptr, 10);
        const long b = std::strtol(right.c_str(), nullptr, 10);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    case ZdaColumnKind::Text:
    default:
        return QString::fromStdString(left).compare(QString::fromStdString(right), Qt::CaseInsensitive);
    }
}
