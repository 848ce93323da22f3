// The texts the live viewer and the 3D view share, verbatim as their users have always read them: each
// viewer's texts header names them as its own.
#pragma once

namespace viewer_text
{
inline constexpr const char* kRequestFailed = "Request failed.";
inline constexpr const char* kConnectingToServer = "Connecting To Server";
inline constexpr const char* kServerInfoMissing =
    "Cannot initialize Zephrin Client. Server information is missing in the registry!";
inline constexpr const char* kNoPermission = "You don't have the permission to use Monitoring View!!!";
inline constexpr const char* kLoggedOff = "The Administrator has logged you off the Zephrin System!!!";
inline constexpr const char* kPlanChanged = "The monitoring plan has changed.";
inline constexpr const char* kServerGone =
    "Error communicating with the server.  Check the status of the Zephrin server.";
inline constexpr const char* kPlanVersion = "MP Ver.: ";
inline constexpr const char* kOleInitFailed =
    "OLE initialization failed.  Make sure that the OLE libraries are the correct version.";
inline constexpr const char* kRetrieveSnapshotFailed = "Failed to retrieve snapshot.";
inline constexpr const char* kLoggedOffSnapshot =
    "The administrator has logged you off the system. Please exit the application and log back in. ";
} // namespace viewer_text
