// The live viewer's texts, verbatim as its users have always read them.
#pragma once

namespace wendle_text
{
inline constexpr const char* kTitlePrefix = "Monitoring View - ";
inline constexpr const char* kConnectionFailed = "Connection failed.";
inline constexpr const char* kUnableToRequest = "Unable to request data.";
inline constexpr const char* kRequestFailed = "Request failed.";
inline constexpr const char* kConnectingToServer = "Connecting To Server";
inline constexpr const char* kServerInfoMissing =
    "Cannot initialize Zephrin Client. Server information is missing in the registry!";
inline constexpr const char* kNoPermission = "You don't have the permission to use Monitoring View!!!";
inline constexpr const char* kLoggedOff = "The Administrator has logged you off the Zephrin System!!!";
inline constexpr const char* kPlanChanged = "The monitoring plan has changed.";
inline constexpr const char* kServerGone =
    "Error communicating with the server.  Check the status of the Zephrin server.";
inline constexpr const char* kTpc = "TPC: ";
inline constexpr const char* kDb = " dB";
inline constexpr const char* kTpcFormat = "%.1lf";
inline constexpr const char* kRevisionFormat = "%d.%d";
inline constexpr const char* kPlanVersion = "MP Ver.: ";
inline constexpr const char* kOleInitFailed =
    "OLE initialization failed.  Make sure that the OLE libraries are the correct version.";
} // namespace wendle_text
