// The modems' texts (the processor, the New modem wizard, the sheet, the broadcast lists, the defaults).
#include "Client/Aldmoor/Modems/ModemStrings.h"

#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Units/UnitStrings.h"

#include "Ui/StringTable.h"

// Can be called from any entry point in any order: the command processor's constructor, the
// wizard's constructor and RunNewModemWizard all call it before they load a text. The unit strings
// are requested on every call, outside the guard below, and the modem strings are added on the
// first call only.
void AddModemStrings()
{
    AddUnitStrings();
    // The initializer of a function's static runs once, even with several threads, so the value
    // itself means nothing; it is only the mark that the table was added.
    static const bool added = []
    {
        // Placeholders belong to the code that fills them. The report header goes to snprintf with
        // one string argument, so it must keep exactly one %s; a second one would read an argument
        // that was not passed. The %1 texts are not printf formats.
        zp::ui::CStringTable::Instance().Add({
            {IDS_ZDA_DELETE_QUESTION, "Are you sure you want to delete this ZDA?"},
            {IDS_ZDA_SHEET_TITLE, "Corrant Modem Properties"},
            {IDS_ZDA_DEFAULT_ALTERED,
             "Another user has altered the properties while you had them open.  Do you want to overwrite "
             "their changes?  Selecting \"No\" will erase any changes you have made."},
            {IDS_ZDA_COL_PORT, "Port"},
            {IDS_ZDA_COL_STARTED, "Started"},
            {IDS_ZDA_COL_DEVICE_ID, "Device ID          "},
            {IDS_ZDA_COL_NOTES, "Notes"},
            {IDS_ZDA_ADD_FAILED, "The Add ZDA process failed!"},
            {IDS_ZDA_NO_PORT_LINK, "Could not communicate with the specified port(s)."},
            {IDS_ZDA_NOT_BROADCASTING, "The specified ports are not currently broadcasting."},
            {IDS_ZDA_NOT_DETECTED,
             "Could not detect an ZDA device attached to this QNB. \nPlease check the connection between the "
             "QNB and the ZDA and also verify that the ZDA is powered on."},
            {IDS_ZDA_REPORT_HEADER, "%s  Device Report: Corrant Modem"},
            {IDS_ZDA_REMOVE_ALL_QUESTION,
             "Are you sure you want to remove all ports from the broadcast list?"},
            {IDS_ZDA_ADD_GENERAL, "Add Corrant Modem: General"},
            {IDS_ZDA_ADD_STATUS, "Add Corrant Modem: Status"},
            {IDS_ZDA_ADD_HARDWARE, "Add Corrant Modem: Hardware"},
            {IDS_ZDA_ADD_NOTES, "Add Corrant Modem: Notes"},
            {IDS_ZDA_LEVEL_LABEL, "Telemetry &Level (%1):"},
            {IDS_ZDA_COL_QNB_ALL, "QNB"},
            {IDS_ZDA_ADDING, "Adding ZDA"},
            {IDS_ZDA_ADDING_VIRTUAL, "Adding Virtual ZDA"},
            {IDS_ZDA_ADD_MASTER, "Add Virtual Corrant Modem: Master QNB"},
            {IDS_ZDA_ADD_VIRTUAL_GENERAL, "Add Virtual Corrant Modem: General"},
            {IDS_ZDA_ADD_VIRTUAL_NOTES, "Add Virtual Corrant Modem: Notes"},
            {IDS_ZDA_VIRTUAL_SHEET_TITLE, "Virtual Corrant Modem Properties"},
            {IDS_ZDA_LOCAL_NODES, "Local Nodes"},
            {IDS_ZDA_ALL_NODES, "All Nodes"},
            {IDS_ZDA_COL_QNB, "QNB"},
            {IDS_ZDA_BROADCAST_TITLE, "Broadcast List - %1"},
            {IDS_ZDA_VIRTUAL_ON_PHYSICAL, "Cannot add virtual ZDA to QNB with physical ZDA attached."},
        });
        // Gives the static something to hold; reached only after the whole table went in.
        return true;
    }();
    (void)added;
}
