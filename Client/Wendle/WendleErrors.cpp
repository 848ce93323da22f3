// The live viewer's table of the central error report.
#include "Client/Wendle/WendleApp.h"

#include "Client/Wendle/WendleText.h"

#include "Client/ViewerCommon/ViewerErrorReport.h"

namespace
{
// HRESULT is signed, so a literal such as 0x80044000 would be a narrowing error inside the table's
// braces; the cast keeps the bit pattern.
constexpr HRESULT WendleCode(std::uint32_t v)
{
    return static_cast<HRESULT>(v);
}

// Shared by the rows for 0x80044005 and 1, so both codes read the same.
constexpr const char* kWendleNoAccess = "You do not have access to this command. Please contact your system "
                                        "administrator for more information.\n";
// Shared by the rows for 0x80044009 and 30.
constexpr const char* kWendleAdminLoggedOff =
    "The administrator has logged you off the system. Please exit the application and log back in. ";

// A row starts with the first and last code it covers. In most rows the two are equal; the
// server-gone rows span 0x800706BA to 0x800706BB and 0x800706BD to 0x800706C0, so 0x800706BC
// between them has no row. Those two rows alone set the last flag. No code falls into two rows, so
// their order decides nothing; a new row should keep it that way.
const ViewerErrorEntry kWendleErrorTable[] = {
    {WendleCode(0x80044000), WendleCode(0x80044000), "Database threw an exception.", true},
    {WendleCode(0x80044005), WendleCode(0x80044005), kWendleNoAccess, false},
    {WendleCode(0x80044009), WendleCode(0x80044009), kWendleAdminLoggedOff, false},
    {WendleCode(0x80044016), WendleCode(0x80044016), "RPC failure.", true},
    {WendleCode(0x80044020), WendleCode(0x80044020),
     "Invalid device number, port has been removed from the system.", true},
    {WendleCode(0x80044022), WendleCode(0x80044022), " ", true},
    {WendleCode(0x80044023), WendleCode(0x80044023), " ", true},
    {WendleCode(0x80044024), WendleCode(0x80044024), "The network element is disabled.", true},
    {WendleCode(0x80044025), WendleCode(0x80044025), "Communications error.", true},
    {WendleCode(0x80044026), WendleCode(0x80044026), "Invalid handle.", true},
    {WendleCode(0x80044028), WendleCode(0x80044028), "Invalid argument.", true},
    {WendleCode(0x80044106), WendleCode(0x80044106), "The firmware for this QNB must be updated.", true},
    {WendleCode(0x80044310), WendleCode(0x80044310),
     "The maximum number of connections has been reached.  Please try again later.", true},
    {WendleCode(0x80044311), WendleCode(0x80044311), "The connection was dropped.", true},
    {WendleCode(0x80044313), WendleCode(0x80044313), "Request unavailable.", true},
    {WendleCode(0x80044316), WendleCode(0x80044316), "There is another request in process.", true},
    {WendleCode(0x80044317), WendleCode(0x80044317), "Request not made.", true},
    {WendleCode(0x80044318), WendleCode(0x80044318), "Overflow.", true},
    {WendleCode(0x8004F000), WendleCode(0x8004F000), "Failed to retrieve monitoring plan.", true},
    {WendleCode(0x800706BA), WendleCode(0x800706BB), wendle_text::kServerGone, false, true},
    {WendleCode(0x800706BD), WendleCode(0x800706C0), wendle_text::kServerGone, false, true},
    {1, 1, kWendleNoAccess, false},
    {2, 2, "No database exists.", true},
    {3, 3, "No collection exists.", true},
    {9, 9, "No such snapshot exists.", true},
    {16, 16, "Database error.", true},
    {30, 30, kWendleAdminLoggedOff, false},
};
} // namespace

// Static and free of application state, so main can word its own failures with the same table.
std::string CWendleApp::ErrorMessageFor(HRESULT hr, const std::string& text, bool* serverGone)
{
    const ViewerErrorMessage message = BuildViewerErrorMessage(kWendleErrorTable, hr, text);
    // Written as true or false on each call with a non-null pointer, so the caller need not set it
    // beforehand.
    if (serverGone)
        *serverGone = message.serverUnreachable;
    return message.text;
}
