// The analyzer's texts by their string-table ids, verbatim.
#pragma once

namespace tolvane_text
{
inline constexpr const char* kOleInitFailed =
    "OLE initialization failed.  Make sure that the OLE libraries are the correct version.";   // 100
inline constexpr const char* kAppTitle = "Lumivex Analyzer";                                   // 63000
// Numbered inserts: with kAppTitle as %1 and the name given at launch as %2, a port named
// Command-line yields the title Lumivex Analyzer - Command-line, which the tests compare as a
// whole.
inline constexpr const char* kTitleFormat = "%1 - %2";                                         // 63001
inline constexpr const char* kStandardBar = "Standard";                                        // 63002
inline constexpr const char* kMarkersBar = "Markers";                                          // 63003
inline constexpr const char* kBarSettings = "Bar Settings";                                    // 63004
inline constexpr const char* kSettings = "Settings";                                           // 63005
// A printf pattern, unlike the numbered ones near it. It pads to eight hex digits, so 5 would
// print as 0x00000005.
inline constexpr const char* kComErrorCode = "0x%08x";                                         // 63006
// The form for an error without a context. The code is insert %2 here but %3 in kComErrorContext,
// so the arguments for one pattern don't fit the other.
inline constexpr const char* kComError = "A COM error occurred.\n%1\n\n HRESULT = %2, %3, %4"; // 63007
// ErrorText returns this for 0x800706BA and 0x800706BF instead of the general COM text. The tests
// spell it out letter by letter, so both places have to change together.
inline constexpr const char* kCommunication =
    "Error communicating with the server.  Check the the status of the Zephrin server.";           // 63008
inline constexpr const char* kUnableToConnect = "Unable to establish connection with the Server."; // 63009
inline constexpr const char* kConnectingToServer = "Connecting To Server";                         // 63013
inline constexpr const char* kContextFormat = "%1 %2";                                             // 63015
inline constexpr const char* kFrameKey = "Frame";                                                  // 63037
inline constexpr const char* kPermissionDenied =
    "You don't have the permission to use Lumivex Analyzer."; // 63071
// Expected for code 30 both from the permission check and from saving a snapshot. The closing line
// feed belongs to the text.
inline constexpr const char* kSecurityFailed = "Security check failed. The administrator may have logged you "
                                               "off of the system, or your session may have "
                                               "timed out.\n"; // 63072 (and 63023)
inline constexpr const char* kUnitsNotSupported = "Units of Measure setting is not supported."; // 63077
// Expected for HRESULT 0x80044005 and for result code 1 when a snapshot is saved. The line feed at
// the end is part of what the tests compare.
inline constexpr const char* kNoAccess = "You do not have access to this command. Please contact your system "
                                         "administrator for more information.\n"; // 63022, 63217
inline constexpr const char* kSaveFailed = "Failed to save snapshot.";            // 63250
inline constexpr const char* kRetrieveFailed = "Failed to retrieve snapshot.";    // 63218
inline constexpr const char* kUnableToCreate = "Unable to create Demodulation Data Interface."; // 63259
inline constexpr const char* kComErrorContext =
    "A COM error occurred.\n%1\n%2\n\n HRESULT = %3, %4, %5";             // 63260
inline constexpr const char* kHelpFile = "ZP-QAM-Analyzer-Help-File.chm"; // 63261
inline constexpr const char* kAboutCaption = "About Morvane Lumivex Analyzer";
inline constexpr const char* kProductName = "Zephrin Lumivex Analyzer";
inline constexpr const char* kVersionFormat = "Version %d.%d";
inline constexpr const char* kPleaseWait = "Please Wait...";
} // namespace tolvane_text
