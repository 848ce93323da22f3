/*
 * Turns card records, slot entries and restore outcomes into icon indexes, enable answers, table
 * rows and report text, without touching a window or a server. The command processor gathers the
 * data, passes it in with callbacks for privileges, deletes and date texts, and acts on what comes
 * back. The functions keep no state between calls; what they share is the string table, so those
 * that look up a text call AddCardStrings first. Model codes 2, 6 and 8 stand for JBN1, JBN2 and
 * JBN3 in both the slot and the restore functions.
 */
#include "Client/Aldmoor/Cards/CardRules.h"

#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Cards/CardIds.h"
#include "Client/Aldmoor/Cards/CardRecords.h"
#include "Client/Aldmoor/Cards/CardStrings.h"
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitRules.h"
#include "Common/FormatMessageText.h"
#include "Ui/StringTable.h"

#include <cstdio>

namespace
{
// As a signed HRESULT this value is negative, so FAILED is true for it. WalkCardDeletes must
// therefore exclude it by name to count a card that is already gone as deleted.
constexpr HRESULT kCardNotFound = static_cast<HRESULT>(0x80044020);

// The format must take exactly two doubles. Longer output is cut to 127 characters; 5 and 1002
// with the frequency format give "5.000 - 1002.000 MHz".
std::string CardFormat(const char* format, double a, double b)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}
} // namespace

// The numbers must match the order in which CJBNCmdProc::LoadImages appends the icons. A JBN3
// starts at 10 and a card that is offline or disabled adds 5 to its severity's place: severity 2,
// offline, JBN3 gives 10 + 9 = 19.
int CardImageIndex(long lSeverity, long lOnline, long lEnabled, const std::string& model, long lUnitFirmware)
{
    // Tested before model, severity and state, so a unit firmware value of 1 overrides all of
    // them.
    if (lUnitFirmware == 1)
        return 8;
    const int offset = model == "JBN3" ? 10 : 0;
    const bool bLive = lOnline != 0 && lEnabled != 0;
    switch (lSeverity)
    {
    case 5:
        return offset + (bLive ? 0 : 5);
    case 4:
        return offset + (bLive ? 1 : 6);
    case 3:
        return offset + (bLive ? 2 : 7);
    case 2:
        return offset + (bLive ? 4 : 9);
    case 0:
        return offset + (bLive ? 3 : 8);
    // A severity outside the listed ones, such as 1, takes the "none" icon of its model's block
    // whether or not the card is live.
    default:
        return offset + 3;
    }
}

// An empty hasPrivilege counts as no privilege, so the commands that need one stay disabled.
// Commands not listed here are enabled only while no card is selected.
BOOL IsCardCommandEnabled(UINT nID, const CCardCommandState& state)
{
    AddCardStrings();
    const auto privilege = [&state](long lPrivilege)
    { return state.hasPrivilege ? state.hasPrivilege(lPrivilege) : FALSE; };
    const size_t count = state.cards.size();
    switch (nID)
    {
    case ID_CONFIG_REPORT:
    case ID_SNAPSHOTS:
        return TRUE;
    case ID_DELETE:
    {
        if (!privilege(PRIV_ADD_DELETE_NETWORK_ELEMENTS))
            return FALSE;
        const std::string qnb2 = zp::ui::LoadResString(IDS_QNB2_MODEL);
        // One card under a unit of this model disables the delete for the whole selection, because
        // the command works on all selected cards together.
        for (const auto& card : state.cards)
            if (card.strParentModel == qnb2)
                return FALSE;
        return TRUE;
    }
    case ID_UPDATE_FIRMWARE:
        return privilege(PRIV_UPDATE_FIRMWARE) && count == 0 ? TRUE : FALSE;
    case ID_PROPERTIES:
        return count == 1 && privilege(PRIV_MODIFY_NETWORK_ELEMENTS) ? TRUE : FALSE;
    case ID_EVENT_LOG:
        return privilege(PRIV_VIEW_EVENT_LOG);
    case ID_ENABLE_ALL_PORTS:
    {
        if (!privilege(PRIV_MODIFY_NETWORK_ELEMENTS))
            return FALSE;
        // A single selected card with enabled state 0 turns the command off for the whole
        // selection.
        for (const auto& card : state.cards)
            if (card.lEnabledState == 0)
                return FALSE;
        return TRUE;
    }
    default:
        return count == 0 ? TRUE : FALSE;
    }
}

// Only one unit is marked at a time. With (1,10), (1,11), (2,20), (1,12) and a refusal for card
// 10, card 11 is skipped, card 20 clears the mark, and card 12 is tried again although it belongs
// to unit 1. Cards of one unit should stand together if a refusal is to skip them all.
void WalkCardDeletes(const std::vector<std::pair<long, long>>& cards,
                     const std::function<HRESULT(long, long)>& deleteCard,
                     const std::function<void(HRESULT)>& report)
{
    long lMarkedUnit = 0;
    bool bMarked = false;
    for (const auto& [lUnit, lCard] : cards)
    {
        if (bMarked && lUnit == lMarkedUnit)
            continue;
        bMarked = false;
        const HRESULT hr = deleteCard(lUnit, lCard);
        if (FAILED(hr) && hr != kCardNotFound)
        {
            report(hr);
            lMarkedUnit = lUnit;
            bMarked = true;
        }
    }
}

// The caller must set records, date and dateTime: they are used without a test, and calling an
// empty std::function throws. hardwareEx may be null and deviceTitle may be empty; both cases have
// their own branch.
CCardReportContent BuildCardReport(const CCardReportInput& in)
{
    AddCardStrings();
    CCardReportContent out;
    const CCardRecords& r = *in.records;
    out.title = zp::ui::LoadResString(IDS_QNB_REPORT_TITLE);
    if (in.deviceTitle.empty())
    {
        char header[1024];
        std::snprintf(header, sizeof header, zp::ui::LoadResString(IDS_JBN_REPORT_HEADER).c_str(),
                      in.now.c_str());
        out.header = header;
    }
    else
        out.header = in.now + "  " + in.deviceTitle;
    out.label = r.general.label;
    // Table 1.
    std::vector<std::pair<std::string, std::string>> table;
    // Without the report data the unit's label, location and slot are unknown, so the location
    // stored in the card's general record takes their place.
    if (in.bReportData)
    {
        table.emplace_back("Location:", in.unitLabel);
        table.emplace_back(" ", in.unitLocation);
        table.emplace_back(" ", "Slot " + std::to_string(in.nSlot));
    }
    else
        table.emplace_back("Location:", r.general.location);
    table.emplace_back("ID Number:", std::to_string(static_cast<int>(in.lUid)));
    out.tables.push_back(std::move(table));
    // Table 2.
    const auto& hw = r.hardware;
    // The table was moved from above; this assignment gives it defined contents again before more
    // rows are added.
    table = {{"Model Number:", hw.modelNumber},
             {"Serial No:", hw.serialNumber},
             {"Calibration Date:", in.date(hw.calibrationDate)},
             {"Calibration Due:", in.date(hw.calibrationDueDate)}};
    // Both conditions are needed: the extended record may have been read for another model too,
    // and a JBN3 may come without one. Either way the report falls back to the single firmware
    // row.
    if (hw.modelNumber == "JBN3" && in.hardwareEx != nullptr)
    {
        table.emplace_back("Card Firmware Rev:", hw.firmwareRev);
        table.emplace_back("DSP Firmware Rev:", in.hardwareEx->firmwareDSPRev);
        table.emplace_back("DEMOD Firmware Rev:", in.hardwareEx->firmwareDEMODRev);
        table.emplace_back("FPGA Firmware Rev:", in.hardwareEx->firmwareFPGARev);
    }
    else
        table.emplace_back("Firmware Rev:", hw.firmwareRev);
    table.emplace_back("Frequency Range:", CardFormat("%.3f - %.3f MHz", hw.minFreq, hw.maxFreq));
    out.tables.push_back(std::move(table));
    // Table 3.
    out.tables.push_back({{"Created:", in.dateTime(r.general.creationDate)},
                          {"Last Changed Date:", in.dateTime(r.general.modifyDate)},
                          {"Last Changed By:", r.general.lastUser}});
    // Table 4.
    const bool bEnabled = r.status.JBNEnable != 0;
    // A disabled device shows its alarms and threshold checking as "Disabled" even where their own
    // flags are set: JBNEnable 0 with alarmEnable 1 prints "Disabled" for both the device and the
    // alarms.
    out.tables.push_back(
        {{"Alarm State:", QnbSeverityName(r.status.alarmState)},
         {"Device:", bEnabled ? "Enabled" : "Disabled"},
         {"Alarms:", bEnabled && r.status.alarmEnable != 0 ? "Enabled" : "Disabled"},
         {"Threshold Checking:", bEnabled && r.status.limitEnable != 0 ? "Enabled" : "Disabled"}});
    out.notes = QnbNotesBlock(r.notes.notes);
    return out;
}

std::string SlotDeviceTypeName(int nType)
{
    switch (nType)
    {
    case 0:
        return "Empty";
    case 2:
        return "JBN1";
    case 6:
        return "JBN2";
    case 8:
        return "JBN3";
    default:
        return {};
    }
}

std::string SlotStatusName(int nStatus)
{
    switch (nStatus)
    {
    case 0:
        return "OK";
    case 1:
        return "Comm Error";
    case 2:
        return "Config Error";
    default:
        return {};
    }
}

// The label appears if either the assigned or the detected type is a card. Assigned 0 with
// detected 8 shows it, while 0 and 0 give an empty text. The casts keep a type within 0 to 65535
// before it is compared as an int.
std::string SlotDeviceLabel(const Zephrin::Brenmarsh::SLOT_TABLE& slot)
{
    const auto isCard = [](int nType) { return nType == 2 || nType == 6 || nType == 8; };
    return isCard(static_cast<unsigned short>(slot.assignDevType)) ||
                   isCard(static_cast<unsigned short>(slot.detDevType))
               ? slot.label
               : std::string();
}

std::vector<std::pair<std::string, std::string>>
CardHardwareRows(const Zephrin::Brenmarsh::JBNHARDWAREPROP& hw,
                 const Zephrin::Brenmarsh::JBNHARDWAREEXTPROP* hardwareEx)
{
    AddCardStrings();
    const auto text = [](UINT nID) { return zp::ui::LoadResString(nID); };
    std::vector<std::pair<std::string, std::string>> rows = {{text(IDS_QNB_MODEL_NUMBER), hw.modelNumber},
                                                             {text(IDS_QNB_SERIAL), hw.serialNumber}};
    // The same choice as in BuildCardReport, so the Hardware page and the printed report agree on
    // which firmware rows a card has.
    if (hw.modelNumber == "JBN3" && hardwareEx != nullptr)
    {
        rows.emplace_back(text(IDS_JBN_CARD_FIRMWARE), hw.firmwareRev);
        rows.emplace_back(text(IDS_JBN_DSP_FIRMWARE), hardwareEx->firmwareDSPRev);
        rows.emplace_back(text(IDS_JBN_DEMOD_FIRMWARE), hardwareEx->firmwareDEMODRev);
        rows.emplace_back(text(IDS_JBN_FPGA_FIRMWARE), hardwareEx->firmwareFPGARev);
    }
    else
        rows.emplace_back(text(IDS_JBN_FIRMWARE), hw.firmwareRev);
    rows.emplace_back(text(IDS_JBN_CALIBRATION), UnitLocalDateTime(hw.calibrationDate));
    rows.emplace_back(text(IDS_JBN_CALIBRATION_DUE), UnitLocalDateTime(hw.calibrationDueDate));
    char value[64];
    std::snprintf(value, sizeof value, "%.3f", hw.minFreq);
    rows.emplace_back(text(IDS_JBN_MIN_FREQ), value);
    std::snprintf(value, sizeof value, "%.3f", hw.maxFreq);
    rows.emplace_back(text(IDS_JBN_MAX_FREQ), value);
    return rows;
}

// Unlike SlotDeviceTypeName, 0 gives an empty name here; RestoreReportText treats a start model of
// 0 as a card that was added and never asks for its name.
std::string RestoreModelName(unsigned nModel)
{
    switch (nModel)
    {
    case 2:
        return "JBN1";
    case 6:
        return "JBN2";
    case 8:
        return "JBN3";
    default:
        return {};
    }
}

// Lines are joined without a separator, so each text from the table must bring its own line break.
// A record "A" with start model 2 and end model 8 becomes "A: Migrated JBN1 to JBN3".
std::string RestoreReportText(const std::string& unitName, const std::vector<JBN_STATUS>& records)
{
    AddCardStrings();
    const auto text = [](UINT nID) { return zp::ui::LoadResString(nID); };
    std::string report = text(IDS_RESTORE_SUCCESSFUL);
    report += FormatMessageText(text(IDS_RESTORE_UNIT_LINE), {unitName});
    for (const JBN_STATUS& record : records)
    {
        // The ZDA flags come before the model tests: such a record with its default start model of
        // 0 would otherwise be listed as an added card.
        if (record.isZda)
            report += FormatMessageText(text(IDS_RESTORE_MODEM), {record.label});
        else if (record.isVirtualZda)
            report += FormatMessageText(text(IDS_RESTORE_VIRTUAL_MODEM), {record.label});
        else if (record.startModel == 0)
            report +=
                FormatMessageText(text(IDS_RESTORE_ADDED), {record.label, RestoreModelName(record.endModel)});
        else if (record.startModel == record.endModel)
            report += FormatMessageText(text(IDS_RESTORE_RESTORED),
                                        {record.label, RestoreModelName(record.endModel)});
        else
            report += FormatMessageText(
                text(IDS_RESTORE_MIGRATED),
                {record.label, RestoreModelName(record.startModel), RestoreModelName(record.endModel)});
    }
    return report;
}
