/*
 * Turns the HRESULT of a failed server call into a sentence and shows it to the user. The code is
 * first looked up in a constant table of fixed sentences; a code not found there is resolved into
 * message, facility and symbol by HResultSymbolicName, and these fill the placeholders of a
 * generic sentence. The reporting function only passes the finished text to the message-box
 * service, so the text can be had without showing a box. No state is kept between calls.
 */
#include "Common/ReportServerError.h"

#include "Common/FormatMessageText.h"
#include "Common/HResultSymbolicName.h"
#include "Common/MessageBoxService.h"

#include <cstdint>
#include <cstdio>

namespace
{
// The code is unsigned because a value such as 0x8004101D does not fit a signed 32-bit integer,
// and the braces of the table would refuse the narrowing.
struct FixedText
{
    std::uint32_t code;
    // Points to a string literal, so it stays valid for the whole run and nobody frees it.
    const char* text;
};

constexpr const char* kQnbCommunication = "A failure occurred in communicating with the QNB.";
constexpr const char* kBackupOrRestore =
    "Modifications to this device cannot be made because it is either being backed up or restored.";
// Shared by the six HRESULT forms at the end of the table; the plain number 1722 has its own
// sentence.
constexpr const char* kRpcFailure =
    "Error communicating with the QNB.  Check the status of the Zephrin server.";

// The servers' own codes and the lost-connection codes; everything else gets the generic sentence.
constexpr FixedText kFixedTexts[] = {
    {0x8004101D, "Firmware upgrade still in progress. Please wait and try again."},
    {0x8004200C, kQnbCommunication},
    {0x80044000, "An error has occurred with the ObjectStore database."},
    {0x80044001, "Server could not find first database root!"},
    {0x80044002, "The database could not be opened.  Please contact Morvane Technical Support for more "
                 "information on how to correct the problem."},
    {0x80044003, "Network element does not exist!"},
    {0x80044004, "Network element already exists!"},
    {0x80044005, "You do not have access to this command.  Please contact your system administrator for more "
                 "information."},
    {0x80044006, "Problem starting security server!"},
    {0x80044007, "An error occurred when opening the database."},
    {0x80044009, "The administrator has logged you off the system. Please exit the application and log back "
                 "in. "},
    {0x80044010, "Network element not initialized!"},
    {0x80044011, "Network element already initialized!"},
    {0x80044012, "Could not determine IP address of server!"},
    {0x80044013, "No firmware files are installed on the server!"},
    {0x80044014, "Not enough server memory to service request!"},
    {0x80044015, "A connection to this element either was not available or could not be established.  Please "
                 "try again later."},
    {0x80044016, kQnbCommunication},
    {0x80044020, "The ID for this element is not valid.  Please contact Morvane Technical Support for more "
                 "information on how to correct this problem."},
    {0x80044022, "Can not establish connection with QNB."},
    {0x80044023, "A connection to this QNB has not yet been established or has been dropped!"},
    {0x80044024,
     "This command could not be executed because the network element is disabled.  You may enable "
     "the element in the Properties."},
    {0x80044101, "Attempted to Add an QNB that is already added."},
    {0x80044108, kBackupOrRestore},
    {0x80044201, kBackupOrRestore},
    {0x8004431B, kBackupOrRestore},
    {0x80044200, "Attempted to Add a JBN that is already added."},
    {0x80044403, "An ZDA has already been added to this QNB."},
    {0x80044405, "This ZDA already has the maximum allowable virtual ZDAs attached to it."},
    {0x80044406, "This operation cannot be completed because the master QNB is unreachable."},
    // RPC_S_SERVER_UNAVAILABLE as a plain Win32 number, as some calls hand it back.
    {1722, "The server is unavailable.  Please shut down the application, and start it up again."},
    // The same errors as HRESULTs: RPC_S_SERVER_UNAVAILABLE, RPC_S_SERVER_TOO_BUSY, RPC_S_NO_CALL_ACTIVE,
    // RPC_S_CALL_FAILED, RPC_S_CALL_FAILED_DNE, RPC_S_PROTOCOL_ERROR (not 0x800706BC).
    {0x800706BA, kRpcFailure},
    {0x800706BB, kRpcFailure},
    {0x800706BD, kRpcFailure},
    {0x800706BE, kRpcFailure},
    {0x800706BF, kRpcFailure},
    {0x800706C0, kRpcFailure},
};

// The numbers follow the order of the list in GetServerErrorText: message, code, facility, symbol.
// Change both together.
constexpr const char* kGenericText =
    "The server was unable to correctly respond to this command.\n%1\n\n HRESULT = %2, %3, %4";
} // namespace

std::string GetServerErrorText(HRESULT hr)
{
    // The codes in the table are distinct, so the order of its rows does not matter. The cast lets
    // a negative HRESULT match: -2147217379 becomes 0x8004101D.
    for (const FixedText& fixed : kFixedTexts)
        if (fixed.code == static_cast<std::uint32_t>(hr))
            return fixed.text;

    std::string facility, symbol, message;
    HResultSymbolicName(hr, facility, symbol, message);
    // "0x", eight digits and the terminator take 11 characters, so 16 hold the longest code.
    char code[16];
    std::snprintf(code, sizeof code, "%#x", static_cast<unsigned>(hr));
    return FormatMessageText(kGenericText, {message, code, facility, symbol});
}

void ReportServerError(HRESULT hr)
{
    // With only an OK button there is no answer to pass on.
    ZPMessageBox(GetServerErrorText(hr), MB_OK, 0);
}
