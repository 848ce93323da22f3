// The device tree's texts.
#include "Client/Aldmoor/Tree/TreeIds.h"

#include "Ui/StringTable.h"

// Fills the client's string table with the device tree's texts, keyed by the ids of TreeIds.h. The
// placeholders are not uniform: some texts use %1 or %1!d! in the FormatMessage manner and one
// uses printf's %s, so each text must be formatted by the matching kind of function.
void AddTreeStrings()
{
    // A function-local static is initialised once, so the first call adds the texts and later
    // calls do nothing. Constructors can therefore call this freely before they load a text.
    static const bool added = []
    {
        zp::ui::CStringTable::Instance().Add({
            {IDS_TREE_NO_VIEW, "User can not view hierarchy (%1)"},
            {IDS_TREE_NOT_AVAILABLE, "N/A"},
            {IDS_TREE_SECURITY_CONNECT, "There was an error connecting to the server machine.  Please "
                                        "contact your system administrator."},
            {IDS_TREE_RESTORING, "Restoring %1"},
            {IDS_TREE_ADDING, "Adding %s"},
            {IDS_YD_SHEET_TITLE, "Zephrin Server Properties"},
            {IDS_YD_SERVER_VERSION, "Server Version "},
            {IDS_LOCATE_NOT_FOUND, "No device with ID %1!d! was found in the system. Please enter a new ID."},
            {IDS_LOCATE_NAME_NONE,
             "No devices with Name like %1!s! were found in the system. Please enter a new Name."},
            {IDS_LOCATE_NAME_EMPTY, "Please enter some text in the device name to search"},
            {IDS_LOCATE_COL_ID, "Device ID"},
            {IDS_LOCATE_COL_TYPE, "Device Type"},
            {IDS_LOCATE_COL_NAME, "Device Name"},
            {IDS_TYPE_QNB, "QNB"},
            {IDS_TYPE_JBN, "JBN"},
            {IDS_TYPE_JBN_PORT, "JBN Port"},
            {IDS_TYPE_NONE, "None"},
            {IDS_TYPE_MODEM, "Corrant Modem"},
        });
        return true;
    }();
    (void)added;
}
