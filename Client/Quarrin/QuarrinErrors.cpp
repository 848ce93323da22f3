// The 3D view's table of the central error report.
#include "Client/Quarrin/Wendle3DApp.h"

#include "Client/Quarrin/QuarrinText.h"

#include "Client/ViewerCommon/ViewerErrorReport.h"

namespace
{
// The failure codes have the top bit set and do not fit a signed 32-bit HRESULT, so without the
// cast the table's braces would refuse them as a narrowing conversion. The bits stay as they are:
// 0x80044005 becomes -2147205115, for which FAILED holds.
constexpr HRESULT QuarrinCode(std::uint32_t v)
{
    return static_cast<HRESULT>(v);
}

// Shared by 0x80044005 and the plain code 1, so that a refusal reads the same whichever of the two
// arrives.
constexpr const char* kQuarrinNoAccess = "You do not have access to this command. Please contact your system "
                                         "administrator for more information.\n";
// Shared by 0x80044009 and the plain code 30.
constexpr const char* kQuarrinAdminLoggedOff =
    "The administrator has logged you off the system. Please exit the application and log back in. ";

// The first two columns are the first and last code of a range, equal for a single code:
// 0x800706BD to 0x800706C0 covers four codes with one text. The small positive codes at the end
// are not failure HRESULTs (FAILED is false for them), so a caller has to look at the code itself
// to reach their texts.
const ViewerErrorEntry kQuarrinErrorTable[] = {
    {QuarrinCode(0x80044000), QuarrinCode(0x80044000), "Database threw an exception.", true},
    {QuarrinCode(0x80044005), QuarrinCode(0x80044005), kQuarrinNoAccess, false},
    {QuarrinCode(0x80044009), QuarrinCode(0x80044009), kQuarrinAdminLoggedOff, false},
    {QuarrinCode(0x80044016), QuarrinCode(0x80044016), "RPC failure.", true},
    {QuarrinCode(0x80044020), QuarrinCode(0x80044020),
     "Invalid device number, port has been removed from the system.", true},
    {QuarrinCode(0x80044022), QuarrinCode(0x80044023), " ", true},
    {QuarrinCode(0x80044024), QuarrinCode(0x80044024), "The network element is disabled.", true},
    {QuarrinCode(0x80044025), QuarrinCode(0x80044025), "Communications error.", true},
    {QuarrinCode(0x80044026), QuarrinCode(0x80044026), "Invalid handle.", true},
    {QuarrinCode(0x80044028), QuarrinCode(0x80044028), "Invalid argument.", true},
    {QuarrinCode(0x80044106), QuarrinCode(0x80044106), "The firmware for this QNB must be updated.", true},
    {QuarrinCode(0x80044310), QuarrinCode(0x80044310),
     "The maximum number of connections has been reached.  Please try again later.", true},
    {QuarrinCode(0x80044311), QuarrinCode(0x80044311), "The connection was dropped.", true},
    {QuarrinCode(0x80044313), QuarrinCode(0x80044313), "Request unavailable.", true},
    {QuarrinCode(0x80044316), QuarrinCode(0x80044316), "There is another request in process.", true},
    {QuarrinCode(0x80044317), QuarrinCode(0x80044317), "Request not made.", true},
    {QuarrinCode(0x80044318), QuarrinCode(0x80044318), "Overflow.", true},
    // A launch whose port count the arrays cannot fill (the view's own check).
    {E_INVALIDARG, E_INVALIDARG, "Invalid argument.", true},
    // A server that is gone (refused, reset, silent) reads as such, and exit calls it no more.
    {QuarrinCode(0x800706BA), QuarrinCode(0x800706BB), quarrin_text::kServerGone, false, true},
    {QuarrinCode(0x800706BD), QuarrinCode(0x800706C0), quarrin_text::kServerGone, false, true},
    {1, 1, kQuarrinNoAccess, false},
    {2, 2, "No database exists.", true},
    {3, 3, "No collection exists.", true},
    {9, 9, "No such snapshot exists.", true},
    {16, 16, "Database error.", true},
    {30, 30, kQuarrinAdminLoggedOff, false},
};
} // namespace

// Static, so that start-up code can word a failure without an app object.
std::string CWendle3DApp::ErrorMessageFor(HRESULT hr, const std::string& text, bool* serverGone)
{
    const ViewerErrorMessage message = BuildViewerErrorMessage(kQuarrinErrorTable, hr, text);
    // A caller that wants only the text passes null. Otherwise the flag is written on each call,
    // false included, so it needs no preset value.
    if (serverGone)
        *serverGone = message.serverUnreachable;
    return message.text;
}
