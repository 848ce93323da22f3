// The control units' texts (the processor, the wizard, the property sheet, the firmware package).
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Units/UnitIds.h"

#include "Ui/StringTable.h"

// Callers may run this before any use of a unit text, as often as they like, since the table below
// is filled on the first call only. The ids come from UnitIds.h; a new text needs its id there and
// its row here.
void AddUnitStrings()
{
    // This call stands outside the static, so it runs on every call of AddUnitStrings and not just
    // the first. It comes first, so the client's own texts are handed over before the units'
    // texts.
    AddAldmoorStrings();
    // The initializer of a function-local static runs once, on the first pass. Threads that arrive
    // meanwhile wait for it, and if it throws, the static stays unset and the next call tries
    // again.
    static const bool added = []
    {
        // Two kinds of placeholder live side by side: %d and %s are printf style (hard disk
        // number, KB, report header), %1 is an insert by position (ADD_FAILED, ALTERED). The code
        // that fills a text must use the matching kind, so changing one means changing its caller.
        // Neighbouring literals are joined with nothing between them, so each piece carries its
        // own blank at the break. The three leading blanks of the space and capacity rows belong
        // to the text, and IDS_QNB_ADDRESS_CHARS is a set of characters, not a sentence to reword.
        zp::ui::CStringTable::Instance().Add({
            {IDS_QNB_CURRENTLY_CONNECTED, "Currently Connected"},
            {IDS_QNB_INITIALIZING, "Initializing..."},
            {IDS_QNB_MAKING_REQUEST, "Making Connection Request..."},
            {IDS_QNB_GETTING_PROPERTIES, "Getting Properties From Hardware..."},
            {IDS_QNB_ADDING_JBNS, "Adding JBNs..."},
            {IDS_QNB_CREATING_SINK, "Creating Event Sink..."},
            {IDS_QNB_DONE, "Done."},
            {IDS_QNB_ENTER_ADDRESS, "Please enter an IP Address.\nThen select Next> to continue."},
            {IDS_QNB_HARD_DISK, "Hard Disk%d"},
            {IDS_QNB_USED_SPACE, "   Used Space"},
            {IDS_QNB_FREE_SPACE, "   Free Space"},
            {IDS_QNB_TOTAL_CAPACITY, "   Total Capacity"},
            {IDS_QNB_KB, "%d KB"},
            {IDS_QNB_TERMINATED,
             "Connection request terminated by Server. \nCheck IP Address or Network Connection."},
            {IDS_QNB_ADDRESS_CHARS, "1234567890."},
            {IDS_QNB_DOTS_BACK_TO_BACK, "Invalid IP address format.\nDots back to back."},
            {IDS_QNB_TOO_MANY_DOTS, "Invalid IP address format.\nToo many dots."},
            {IDS_QNB_INVALID_CHARS, "Invalid IP address format.\nInvalid characters."},
            {IDS_QNB_COMM_ERROR, "Error Communicating with QNB!"},
            {IDS_QNB_DATABASE_ERROR, "Connection request terminated by Server due to a database error!"},
            {IDS_QNB_ADD_FAILED,
             "A failure occurred in adding the QNB. \nCheck IP Address or Network Connection "
             "and retry adding the QNB(%1)."},
            {IDS_QNB_ALREADY_DELETED, "This QNB has already been deleted!"},
            {IDS_QNB_SHEET_TITLE, "Headend Controller Properties"},
            {IDS_QNB_NO_ALARM, "No Alarm"},
            {IDS_QNB_FUTURE_CONNECTION, "Enter the following information for the Headend Controller as it "
                                        "will be deployed in the future."},
            {IDS_QNB_ADD_GENERAL, "New QNB: General Properties"},
            {IDS_QNB_ADD_NOTES, "New QNB: Notes"},
            {IDS_QNB_ADD_HARDWARE, "New QNB: Hardware Properties"},
            {IDS_QNB_HARD_DISKS, "Hard Disks"},
            {IDS_QNB_MODEL_NUMBER, "Model Number"},
            {IDS_QNB_RAM_SIZE, "RAM Size"},
            {IDS_QNB_SBC_MODEL, "SBC Model Number"},
            {IDS_QNB_SERIAL, "Serial Number"},
            {IDS_QNB_ALTERED,
             "The user %1 has altered the properties while you had them open.  Do you want to "
             "overwrite their changes?  Selecting \"No\" will erase any changes you have made."},
            {IDS_QNB_REPORT_HEADER, "%s  Device Report: QNB"},
            {IDS_QNB_NEW_TITLE, "New QNB"},
            {IDS_QNB_BLANK, " "},
            {IDS_QNB_FLASH_SIZE, "SBC Flash Memory Size"},
            {IDS_QNB_COL_DEVICE, "Device"},
            {IDS_QNB_COL_VERSION, "Current Version"},
            {IDS_QNB_REPORT_TITLE, "Device/Port Configuration Report"},
            {IDS_QNB_ADD_ADVANCED, "New QNB: Advanced"},
            {IDS_QNB_ADD_STATUS, "New QNB: Status"},
            {IDS_QNB_DELETE_QUESTION,
             "Are you sure you want to delete this QNB?  Instead of deleting, you may restore the QNB to the "
             "previous configuration by selecting the Restore option from the Tools menu."},
            {IDS_QNB_CONNECTING, "Connecting to QNB"},
            {IDS_FIRMWARE_NOT_FOUND, "The specified firmware file was not found."},
            {IDS_FIRMWARE_NO_CONNECT, "Zephrin could not connect to the specified QNB."},
            {IDS_FIRMWARE_NO_SERVICE, "Zephrin could not create the QNB Service."},
            {IDS_FIRMWARE_UPGRADING, "Upgrading firmware"},
            {IDS_FIRMWARE_CAPTION, "Update Firmware"},
            {IDS_PACKAGE_QNB5, "QNB5"},
            {IDS_PACKAGE_QNB4, "QNB4"},
            {IDS_PACKAGE_JBN1, "JBN 1000"},
            {IDS_PACKAGE_JBN2, "JBN 2000"},
            {IDS_PACKAGE_JBN3, "JBN 3000"},
            {IDS_PACKAGE_COL_TYPE, "Device Type"},
            {IDS_PACKAGE_COL_VERSION, "New Version"},
            {IDS_PACKAGE_ZDA1, "ZDA 1000"},
            {IDS_FIRMWARE_OLD_SERVER,
             "Zephrin server has not been updated to version 2.5 - firmware upgrade cannot continue."},
            {IDS_FIRMWARE_NEWER,
             "This QNB already has a more recent version of firmware installed.  No upgrade "
             "will be performed."},
            {IDS_FIRMWARE_IN_PROGRESS,
             "Firmware upgrade in progress. Please wait up to five minutes for upgrade "
             "to complete. "},
            {IDS_PACKAGE_REV, "Package Rev."},
            {IDS_QNB2_MODEL, "QNB2"},
            {IDS_QNB_ADD_TIMED_OUT, "The QNB did not finish connecting within 15 minutes.  The server may "
                                    "still be adding it: look for "
                                    "it in the device tree before you add it again."},
        });
        // The value carries no news; the lambda has to return something so that the static can be
        // initialized from it, and the cast to void below only marks the variable as used.
        return true;
    }();
    (void)added;
}
