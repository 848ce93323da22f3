// The cards' texts (the processor, the New card wizard and its slot table, the sheet, the restore).
#include "Client/Aldmoor/Cards/CardStrings.h"

#include "Client/Aldmoor/Cards/CardIds.h"
#include "Client/Aldmoor/Units/UnitStrings.h"

#include "Ui/StringTable.h"

// Puts the cards' texts into the shared string table on the first call and leaves them alone on
// later ones, so it can be called freely. The processor's constructor and the rule functions that
// look up a text call it before their first LoadResString, which lets the rules work even where no
// processor has been created. Each text is tied to the code that formats it: the report header
// goes through snprintf with %s, and the restore report's lines go through FormatMessageText with
// numbered placeholders.
void AddCardStrings()
{
    // Stands outside the once-only block and so runs on every call. The card rules also read texts
    // that are not in the list below, such as IDS_QNB2_MODEL.
    AddUnitStrings();
    // A local static is initialised once, and the language makes concurrent first calls wait for
    // it. If the initialiser throws, the static counts as not initialised and the next call tries
    // again.
    static const bool added = []
    {
        // Placeholder numbers follow the argument order in RestoreReportText: for the migrated
        // line %1 is the label, %2 the old model and %3 the new one. The "\r\n" at the end of the
        // report's lines must stay, since nothing else separates them.
        zp::ui::CStringTable::Instance().Add({
            {IDS_JBN_SHEET_TITLE, "JBN Properties"},
            {IDS_JBN_REPORT_HEADER, "%s  Device Report:JBN Card"},
            {IDS_JBN_DELETE_QUESTION, "Are you sure you want to delete this JBN?"},
            {IDS_JBN_CHOOSE_SLOT, "Choose a slot for JBN %1."},
            {IDS_SLOT_COL_NUMBER, "Slot Number"},
            {IDS_SLOT_COL_DETECTED, "Detected"},
            {IDS_SLOT_COL_ASSIGNED, "Assigned"},
            {IDS_SLOT_COL_STATUS, "Status"},
            {IDS_SLOT_COL_NAME, "Device Name"},
            {IDS_SLOT_SELECT_EMPTY, "Select an Empty Slot, then press Next."},
            {IDS_SLOT_NOT_EMPTY, "Please select an empty slot"},
            {IDS_SLOT_NOTHING_DETECTED, "Please select a slot that contains a detected JBN."},
            {IDS_JBN_ADD_GENERAL, "Add JBN: General Properties"},
            {IDS_JBN_ADD_STATUS, "Add JBN: Status Properties"},
            {IDS_JBN_ADD_HARDWARE, "Add JBN: Hardware Properties"},
            {IDS_JBN_ADD_NOTES, "Add JBN: Notes"},
            {IDS_JBN_ADD_SLOTS, "Add JBN: Slot Table Manager"},
            {IDS_JBN_CARD_FIRMWARE, "Card Firmware Revision"},
            {IDS_JBN_DSP_FIRMWARE, "DSP Firmware Revision"},
            {IDS_JBN_DEMOD_FIRMWARE, "DEMOD Firmware Revision"},
            {IDS_JBN_FPGA_FIRMWARE, "FPGA Firmware Revision"},
            {IDS_JBN_FIRMWARE, "Firmware Revision"},
            {IDS_JBN_CALIBRATION, "Calibration Date"},
            {IDS_JBN_CALIBRATION_DUE, "Calibration Due Date"},
            {IDS_JBN_MIN_FREQ, "Minimum Frequency"},
            {IDS_JBN_MAX_FREQ, "Maximum Frequency"},
            {IDS_RESTORE_QUESTION,
             "Restoring the QNB will cause all peformance history to be deleted.  Continue?"},
            {IDS_RESTORE_SUCCESSFUL, "QNB Restore Successful\r\n"},
            {IDS_RESTORE_INITIALIZING, "Initializing QNB Restore"},
            {IDS_RESTORE_CAPTION, "QNB Restore"},
            {IDS_RESTORE_SLOTS_MISMATCH,
             "The number of slots on this QNB does not match the number of slots on the QNB configuration "
             "being restored.  Restore is unable to continue."},
            {IDS_RESTORE_MODEL_MISMATCH,
             "The model number of this QNB does not match the model number of the QNB configuration being "
             "restored.  Restore is unable to continue."},
            {IDS_RESTORE_UNIT_LINE, "%1 Restored\r\n"},
            {IDS_RESTORE_RESTORED, "%1: Restored %2\r\n"},
            {IDS_RESTORE_ADDED, "%1: Added %2\r\n"},
            {IDS_RESTORE_MIGRATED, "%1: Migrated %2 to %3\r\n"},
            {IDS_RESTORE_MODEM, "%1: Restored ZDA\r\n"},
            {IDS_RESTORE_TASK, "Restoring %1"},
            {IDS_RESTORE_COLLECTOR,
             "Please shut down the Panwick data collector service prior to restoring.  Failure to do so may "
             "result in restore failures.  If you do not have Panwick, no action is necessary.\nThe data "
             "collector service may be shut down on the Panwick server by following these steps:\n* right "
             "click on My Computer and select Manage\n* double click on Services and Applications\n* double "
             "click on Services\n* right click on Quillmere and select Stop.\nYou may restart the data "
             "collector service after all restores have been completed.  To restart the service follow the "
             "same procedure as above except select Start."},
            {IDS_RESTORE_VIRTUAL_MODEM, "%1: Restored Virtual ZDA\r\n"},
            {IDS_RESTORE_NO_HIERARCHY, "Communications Hierarchy can not CreateInstance ( %1)"},
            {IDS_RESTORE_NO_ADVISE, "Communications Hierarchy can not ADVISE"},
            {IDS_JBN_ADD_TIMED_OUT,
             "The JBN did not finish connecting within 15 minutes.  The server may still be adding it: look "
             "for it in the device tree before you add it again."},
        });
        // The value carries no meaning; it only gives the static something to be initialised with,
        // and the cast to void below keeps the compiler from warning about an unused variable.
        return true;
    }();
    (void)added;
}
