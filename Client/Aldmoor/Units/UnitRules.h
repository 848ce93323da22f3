// The control units' rules without widgets: the processor's enable table and icon table, the address check
// of the New control unit wizard, the Advanced page's value tables, and the texts the pages and the
// configuration report build from the unit's records. GoogleTest and QtTest check them without servers.
#pragma once

#include "Com/Types.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Zephrin::Brenmarsh
{
struct QNBHARDWAREPROP;
}

// What the enable table reads: the processor's selection and the session.
struct CQnbCommandState
{
    size_t nSelected = 0;          // selected control units
    long lEnabledState = 0;        // the first one's m_lEnabledState
    std::string strModel;          // the first one's model
    BOOL bMarkedWithModem = FALSE; // the first one in m_mapQnbHasZda
    BOOL bHaveRestore = FALSE;     // the processor holds IQNBRestore
    std::function<BOOL(long)> hasPrivilege;
};
BOOL IsQnbCommandEnabled(UINT nID, const CQnbCommandState& state);

// The offset within the processor's eleven icons (connected and limits play no part).
int QnbImageIndex(long lSeverity, long lOnline, long lEnabled, long lFirmwareStatus);
// The icon resources in offset order.
const std::vector<UINT>& QnbIconResources();

// The wizard's address check: 0 when it passes, else the id of the message to show. Numbers above 255 and
// a trailing dot pass (the server judges the address).
UINT CheckQnbAddress(const std::string& address);

// The Advanced page's tables: index to value, and value to index (-1 when not in the table).
const std::vector<std::pair<const char*, long>>& QnbWatchdogTable();
const std::vector<std::pair<const char*, long>>& QnbNotifyTable();
int QnbTableIndexOf(const std::vector<std::pair<const char*, long>>& table, long lValue);

// The alarm text of the Status page from the unit's own counts (critical, major, minor, warning).
std::string QnbAlarmStateText(unsigned nCritical, unsigned nMajor, unsigned nMinor, unsigned nWarning);
// The report's severity name of an alarm state (1 and unknown values: "UNKNOWN").
std::string QnbSeverityName(long lAlarmState);
// The report's name of a slot's detected device type.
std::string QnbSlotDeviceName(int nDetDevType);
// The report's notes block: one blank inserted after every line feed.
std::string QnbNotesBlock(const std::string& notes);
// The Hardware page's rows (name, value) in the page's order; at most two hard disks.
std::vector<std::pair<std::string, std::string>>
QnbHardwareRows(const Zephrin::Brenmarsh::QNBHARDWAREPROP& hw);
// The number of hard disks a record really describes: its count, at most the entries it carries and two.
int QnbHardDiskRows(const Zephrin::Brenmarsh::QNBHARDWAREPROP& hw);
