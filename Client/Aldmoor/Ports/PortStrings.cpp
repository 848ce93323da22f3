// The ports' texts (the processor, the viewer launches, the property sheet, the broadcast commands).
#include "Client/Aldmoor/Ports/PortStrings.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Ports/PortIds.h"

#include "Ui/StringTable.h"

void AddPortStrings()
{
    AddAldmoorStrings();
    static const bool added = []
    {
        zp::ui::CStringTable::Instance().Add({
            {IDS_PORT_ALTERED_ANOTHER_USER,
             "Another user has altered the properties while you had them open.  Do you want to overwrite "
             "their changes?  Selecting \"No\" will erase any changes you have made."},
            {IDS_PORT_ALREADY_BROADCAST, "This JBN Port has already been added to the broadcast list."},
            {IDS_PORT_ZDA_DISABLED, "The ZDA is disabled and is not broadcasting"},
            {IDS_PORT_NO_COMMUNICATION, "Could not communicate with the specified port(s)."},
            {IDS_PORT_ROUTES_FULL,
             "The maximum number of routable ports has been reached. \nPlease delete an "
             "existing entry in the broadcast list and try again.\n"},
            {IDS_PORT_NOT_BROADCASTING, "The specified ports are not currently broadcasting."},
            {IDS_PORT_INVALID_ID,
             "The element ID for this Port is invalid. \nPlease verify that this is a valid "
             "Port in the system and try again."},
        });
        return true;
    }();
    (void)added;
}
