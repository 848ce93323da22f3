/*
 * Answers questions about control units without touching a window: which commands are enabled,
 * which picture index fits a state, whether an address is acceptable, and what the hardware rows
 * and alarm texts say. Results depend on the arguments, fixed tables and the string table, which
 * UnitRes prepares through AddUnitStrings before each lookup. Some functions return a string id or
 * a table index, not a text, and leave the caller to resolve it.
 */
#include "Client/Aldmoor/Units/UnitRules.h"

#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitStrings.h"

#include "Ui/StringTable.h"

#include "BRENMARSHLibRecords.h"

#include <algorithm>
#include <cstdio>

namespace
{
std::string UnitRes(UINT nID)
{
    AddUnitStrings();
    return zp::ui::LoadResString(nID);
}

// The format must hold exactly one int conversion, since the value is passed as int; some formats
// come from the string table. Output beyond 127 characters is cut off.
std::string UnitPrintf(const std::string& format, long value)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<int>(value));
    return buffer;
}
} // namespace

BOOL IsQnbCommandEnabled(UINT nID, const CQnbCommandState& state)
{
    // An unset hasPrivilege counts as having no privilege, so the commands that need one stay
    // disabled.
    const auto privilege = [&state](long lBit) { return state.hasPrivilege && state.hasPrivilege(lBit); };
    const size_t n = state.nSelected;
    // The QNB2 model text is compared byte for byte.
    const bool bQnb2 = n > 0 && state.strModel == UnitRes(IDS_QNB2_MODEL);
    bool bEnabled = false;
    switch (nID)
    {
    case ID_CONFIG_REPORT:
    case ID_SNAPSHOTS:
        bEnabled = true;
        break;
    // Looks at the privilege alone; the number of selected units plays no part here.
    case ID_DELETE:
        bEnabled = privilege(PRIV_ADD_DELETE_NETWORK_ELEMENTS);
        break;
    case ID_UPDATE_FIRMWARE:
        // With nothing selected no privilege is asked for. For one unit the enabled state must be
        // exactly 1, not merely nonzero.
        bEnabled = n == 0 || (n == 1 && privilege(PRIV_UPDATE_FIRMWARE) && state.lEnabledState == 1);
        break;
    case ID_PROPERTIES:
        bEnabled = n == 1 && privilege(PRIV_MODIFY_NETWORK_ELEMENTS);
        break;
    case ID_EVENT_LOG:
        bEnabled = privilege(PRIV_VIEW_EVENT_LOG);
        break;
    case ID_NEW_JBN:
        bEnabled = privilege(PRIV_ADD_DELETE_NETWORK_ELEMENTS) && n == 1 && !bQnb2;
        break;
    case ID_REBOOT:
        bEnabled = n == 1 && privilege(PRIV_REBOOT);
        break;
    case ID_NEW_ZDA:
        bEnabled = privilege(PRIV_ADD_DELETE_NETWORK_ELEMENTS) && n == 1 && !state.bMarkedWithModem;
        break;
    case ID_RESTORE_QNB:
        bEnabled = n == 1 && privilege(PRIV_ADD_DELETE_NETWORK_ELEMENTS) && state.bHaveRestore;
        break;
    case ID_NEW_VIRTUAL_ZDA:
        bEnabled = privilege(PRIV_ADD_DELETE_NETWORK_ELEMENTS) && n == 1 && bQnb2 && !state.bMarkedWithModem;
        break;
    // A command not listed above is enabled only while nothing is selected.
    default:
        bEnabled = n == 0;
        break;
    }
    return bEnabled ? TRUE : FALSE;
}

// Firmware status 1 wins over severity and connection. Otherwise a known severity has a picture
// for a unit that is online and enabled, and the same picture's other form five places further:
// severity 4 gives 1 when live, and 6 when the unit is online but disabled. The severity codes are
// those QnbSeverityName puts into words.
int QnbImageIndex(long lSeverity, long lOnline, long lEnabled, long lFirmwareStatus)
{
    if (lFirmwareStatus == 1)
        return 10;
    const bool bLive = lOnline != 0 && lEnabled != 0;
    switch (lSeverity)
    {
    case 5:
        return bLive ? 0 : 5;
    case 4:
        return bLive ? 1 : 6;
    case 3:
        return bLive ? 2 : 7;
    case 2:
        return bLive ? 4 : 9;
    case 0:
        return bLive ? 3 : 8;
    default:
        return 3;
    }
}

// Position carries the meaning in this list. It has eleven entries, matching the indexes 0 to 10
// that QnbImageIndex returns, so a new icon belongs at the end.
const std::vector<UINT>& QnbIconResources()
{
    static const std::vector<UINT> icons = {129, 131, 132, 117, 133, 135, 137, 140, 119, 141, 287};
    return icons;
}

UINT CheckQnbAddress(const std::string& address)
{
    if (address.empty())
        return IDS_QNB_ENTER_ADDRESS;
    const std::string allowed = UnitRes(IDS_QNB_ADDRESS_CHARS);
    // Characters are checked over the whole address before any dot is, so an address with both
    // kinds of mistake gets the character message.
    if (address.find_first_not_of(allowed) != std::string::npos)
        return IDS_QNB_INVALID_CHARS;
    int nDots = 0;
    for (size_t i = 0; i < address.size(); ++i)
    {
        if (address[i] != '.')
            continue;
        // The test for i == 0 comes first and keeps address[i - 1] from reading before the start.
        // In "1..2" the dot at index 2 follows another dot and ends the check.
        if (i == 0 || address[i - 1] == '.')
            return IDS_QNB_DOTS_BACK_TO_BACK;
        ++nDots;
    }
    // Exactly three dots pass; any other count gives this message.
    return nDots == 3 ? 0 : IDS_QNB_TOO_MANY_DOTS;
}

// Pairs the shown text with its value in seconds: "15 minutes" is 15 * 60 = 900.
const std::vector<std::pair<const char*, long>>& QnbWatchdogTable()
{
    static const std::vector<std::pair<const char*, long>> table = {
        {"1 minute", 60}, {"5 minutes", 300}, {"15 minutes", 900}, {"30 minutes", 1800}, {"45 minutes", 2700},
        {"1 hour", 3600}, {"2 hours", 7200},  {"4 hours", 14400},  {"8 hours", 28800},
    };
    return table;
}

const std::vector<std::pair<const char*, long>>& QnbNotifyTable()
{
    static const std::vector<std::pair<const char*, long>> table = {
        {"50 events", 50},   {"100 events", 100},   {"200 events", 200},
        {"500 events", 500}, {"1000 events", 1000},
    };
    return table;
}

// Finds exact values only. In the watchdog table 900 gives index 2, while 600 lies between two
// entries and gives -1, which the caller must handle before indexing.
int QnbTableIndexOf(const std::vector<std::pair<const char*, long>>& table, long lValue)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].second == lValue)
            return static_cast<int>(i);
    return -1;
}

// The most severe nonzero count decides and the sizes do not matter: 0 critical, 2 major and 5
// minor give the major text.
std::string QnbAlarmStateText(unsigned nCritical, unsigned nMajor, unsigned nMinor, unsigned nWarning)
{
    if (nCritical != 0)
        return UnitRes(IDS_CRITICAL);
    if (nMajor != 0)
        return UnitRes(IDS_MAJOR);
    if (nMinor != 0)
        return UnitRes(IDS_MINOR);
    if (nWarning != 0)
        return UnitRes(IDS_WARNING);
    return UnitRes(IDS_QNB_NO_ALARM);
}

std::string QnbSeverityName(long lAlarmState)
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
    // Code 1 has no name either and ends here.
    default:
        return "UNKNOWN";
    }
}

std::string QnbSlotDeviceName(int nDetDevType)
{
    switch (nDetDevType)
    {
    case 1:
        return "MVME2700";
    case 7:
        return "MVME5500";
    case 2:
        return "JBN1";
    case 6:
        return "JBN2";
    case 8:
        return "JBN3";
    default:
        return "Empty";
    }
}

// Indents every line after the first by one space: "a\nb" becomes "a\n b". The 8 extra characters
// only save early reallocations; the string grows when there are more line breaks.
std::string QnbNotesBlock(const std::string& notes)
{
    std::string block;
    block.reserve(notes.size() + 8);
    for (const char c : notes)
    {
        block += c;
        if (c == '\n')
            block += ' ';
    }
    return block;
}

int QnbHardDiskRows(const Zephrin::Brenmarsh::QNBHARDWAREPROP& hw)
{
    // The count comes from the unit; only the entries the record carries (two at most) are shown.
    const int entries = static_cast<int>(std::min<size_t>(hw.hardDiskInfo.size(), 2));
    // A reported count of 5 with two entries gives 2, and a negative count gives 0. This bound is
    // what keeps the index in QnbHardwareRows inside hardDiskInfo.
    return std::clamp(hw.hardDisks, 0, entries);
}

std::vector<std::pair<std::string, std::string>>
QnbHardwareRows(const Zephrin::Brenmarsh::QNBHARDWAREPROP& hw)
{
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back(UnitRes(IDS_QNB_MODEL_NUMBER), hw.modelNumber);
    rows.emplace_back(UnitRes(IDS_QNB_SBC_MODEL), hw.SBCModelNumber);
    rows.emplace_back(UnitRes(IDS_QNB_SERIAL), hw.serialNumber);
    // Shows the count as the unit reported it, which can be higher than the number of disks
    // detailed below.
    rows.emplace_back(UnitRes(IDS_QNB_HARD_DISKS), UnitPrintf("%d", hw.hardDisks));
    const std::string kb = UnitRes(IDS_QNB_KB);
    for (int k = 0; k < QnbHardDiskRows(hw); ++k)
    {
        const auto& disk = hw.hardDiskInfo[static_cast<size_t>(k)];
        // A heading row with an empty value, numbered from 1. Each disk adds four rows to the
        // eight fixed ones, so two disks make 16 rows.
        rows.emplace_back(UnitPrintf(UnitRes(IDS_QNB_HARD_DISK), k + 1), std::string());
        rows.emplace_back(UnitRes(IDS_QNB_USED_SPACE), UnitPrintf(kb, disk.usedSpace));
        rows.emplace_back(UnitRes(IDS_QNB_FREE_SPACE), UnitPrintf(kb, disk.freeSpace));
        rows.emplace_back(UnitRes(IDS_QNB_TOTAL_CAPACITY), UnitPrintf(kb, disk.capacity));
    }
    rows.emplace_back(UnitRes(IDS_QNB_RAM_SIZE), hw.ramSize);
    rows.emplace_back(UnitRes(IDS_QNB_FLASH_SIZE), hw.flashSize);
    rows.emplace_back("Firmware Package Rev.", hw.firmwareRev);
    rows.emplace_back("Firmware Rev.", hw.softwareRev);
    return rows;
}
