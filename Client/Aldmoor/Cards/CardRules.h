// The cards' rules without widgets: the processor's icon index and enable table, the walk of a multiple
// delete, the card's configuration report as rows, the slot table's texts, the Hardware page's rows and
// the restore report's lines. The tests check them without servers.
#pragma once

#include "Com/HResult.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct CCardRecords;
namespace Zephrin::Brenmarsh
{
struct JBNHARDWAREPROP;
struct JBNHARDWAREEXTPROP;
struct SLOT_TABLE;
} // namespace Zephrin::Brenmarsh

// The index within the card's 20 icons; connected and limits play no part.
int CardImageIndex(long lSeverity, long lOnline, long lEnabled, const std::string& model, long lUnitFirmware);

// What the enable table reads: each selected card's enabled state and its unit's model, and the session.
struct CCardCommandState
{
    struct Card
    {
        long lEnabledState = 0;
        std::string strParentModel;
    };
    std::vector<Card> cards;
    std::function<BOOL(long)> hasPrivilege;
};
BOOL IsCardCommandEnabled(UINT nID, const CCardCommandState& state);

// The delete of the selected cards (unit, card) in order: a refusal other than "not found" (0x80044020,
// counted as done) is reported and skips the following cards of that unit until a card of another unit.
void WalkCardDeletes(const std::vector<std::pair<long, long>>& cards,
                     const std::function<HRESULT(long, long)>& deleteCard,
                     const std::function<void(HRESULT)>& report);

// The card's Device/Port Configuration Report: title, header, the label block, four tables of
// (caption, value) rows and the notes block.
struct CCardReportContent
{
    std::string title;
    std::string header;
    std::string label;
    std::vector<std::vector<std::pair<std::string, std::string>>> tables;
    std::string notes;
};
struct CCardReportInput
{
    long lUid = 0;
    const CCardRecords* records = nullptr;
    const Zephrin::Brenmarsh::JBNHARDWAREEXTPROP* hardwareEx = nullptr; // null: not present
    bool bReportData = false;                                           // GetReportData answered
    std::string unitLabel;
    std::string unitLocation;
    short nSlot = 0;
    std::string now;         // the server's time as "%s %s"
    std::string deviceTitle; // page setup's device report title
    std::function<std::string(double)> date;
    std::function<std::string(double)> dateTime;
};
CCardReportContent BuildCardReport(const CCardReportInput& input);

// The slot table's texts: a device type's name ("Empty", "JBN1", "JBN2", "JBN3", else empty), a status's
// name and a slot's Device Name.
std::string SlotDeviceTypeName(int nType);
std::string SlotStatusName(int nStatus);
std::string SlotDeviceLabel(const Zephrin::Brenmarsh::SLOT_TABLE& slot);

// The Hardware page's rows (caption, value); hardwareEx null: the extended record is not present.
std::vector<std::pair<std::string, std::string>>
CardHardwareRows(const Zephrin::Brenmarsh::JBNHARDWAREPROP& hw,
                 const Zephrin::Brenmarsh::JBNHARDWAREEXTPROP* hardwareEx);

// One outcome of the restore (JBN_STATUS).
struct JBN_STATUS
{
    std::string label;
    std::uint16_t startModel = 0;
    std::uint16_t endModel = 0;
    bool isZda = false;
    bool isVirtualZda = false;
};
std::string RestoreModelName(unsigned nModel);
// "QNB Restore Successful", "<unit> Restored" and one line per record in arrival order.
std::string RestoreReportText(const std::string& unitName, const std::vector<JBN_STATUS>& records);
