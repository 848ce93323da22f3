// The ports' texts (the processor, the viewer launches, the property sheet, the broadcast commands).
#include "Client/Aldmoor/Ports/PortStrings.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Ports/PortIds.h"
#include "Client/Aldmoor/Reports/ReportIds.h"

#include "Ui/StringTable.h"

// Puts the ports' texts into the shared string table on the first call and does nothing more with
// them afterwards. That makes it cheap to call wherever a text may be needed, as the property
// sheet's constructor and PortText in the port rules do before their lookups.
void AddPortStrings()
{
    // These two stand outside the guard below and therefore run on every call, not just the first.
    AddAldmoorStrings();
    AddReportStrings();
    // A local static is initialised once, when control first passes here, so the lambda and its
    // Add run a single time per process.
    static const bool added = []
    {
        // An id added to PortIds.h needs its text here. Keep the inserts and closing line breaks
        // when rewording, because callers format with them and append to them: the "routes full"
        // text ends its own line, while the "no communication" text does not. The document names
        // and "JBN3" are identifiers rather than messages and must keep their exact spelling.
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
            {IDS_PORT_SPECTRUM_DOCUMENT, "SpectrumAnalyzer.Document"},
            {IDS_PORT_WENDLE_DOCUMENT, "Wendle.Document"},
            {IDS_PORT_FELLGRAVE_DOCUMENT, "Fellgrave.Document"},
            {IDS_PORT_JBN3, "JBN3"},
            {IDS_PORT_NO_VALID_PLAN, "A valid monitoring plan does not exist for this port!"},
            {IDS_PORT_3D_NO_VALID_PLAN, "A valid Monitoring Plan does not exist for this port!"},
            {IDS_PORT_SOME_PLANS_INVALID, "Some Monitoring Plans are not valid. Continue?"},
            {IDS_PORT_3D_NOT_SAME_QNB,
             "Can't launch a 3D Monitoring View from nodes that aren't on the same QNB!"},
            {IDS_PORT_TOO_MANY_PORTS,
             "Number of JBN Ports selected is greater than 8. Select fewer JBN Ports"},
            {IDS_PORT_OBJECTSTORE, "An error has occurred with the ObjectStore database."},
            {IDS_PORT_INVALID_ELEMENT,
             "The ID for this element is not valid.  Please contact Morvane Technical "
             "Support for more information on how to correct this problem."},
            {IDS_PORT_SERVER_ERROR,
             "The server was unable to correctly respond to this command.\n%1\n\n HRESULT = %2, %3, %4"},
            {IDS_PORT_PASTE_DISABLED, "Can't paste Monitoring Plan to disabled port %s."},
            {IDS_PORT_PLEASE_WAIT, "Please wait..."},
            {IDS_PORT_PASTING_PLAN, "Pasting Monitoring Plan"},
            {IDS_PORT_SHEET_TITLE, "JBN Port Properties"},
            {IDS_PORT_NO_DATA_COLLECTED, "No Data Collected"},
            {IDS_PORT_PURGE_QUESTION, "Purge all statistics for this port?"},
            {IDS_PORT_SET_FAILED, "Failed to set the properties"},
            {IDS_PORT_ALL_CHANGED, "Hardware Properties of all the JBN ports in this QNB have been changed."},
            {IDS_PORT_TPC_CAPTION, "Hardware Properties"},
            {IDS_PORT_TPC_STATUS, "Setting properties for all JBN ports."},
            {IDS_PORT_INVALID_ID,
             "The element ID for this Port is invalid. \nPlease verify that this is a valid "
             "Port in the system and try again."},
        });
        // The value carries no meaning; it only gives the static something to be initialised with.
        return true;
    }();
    (void)added;
}
