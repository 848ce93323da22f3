// The 3D monitoring view's texts, verbatim as its users have always read them.
#pragma once

namespace quarrin_text
{
inline constexpr const char* kTitlePrefix = "3D Monitoring View - ";
inline constexpr const char* kMultiports = "Multiports";
inline constexpr const char* kUnableToConnect = "Unable to connect.";
inline constexpr const char* kRequestFailed = "Request failed.";
inline constexpr const char* kConnectingToServer = "Connecting To Server";
inline constexpr const char* kServerInfoMissing =
    "Cannot initialize Zephrin Client. Server information is missing in the registry!";
inline constexpr const char* kNoPermission = "You don't have the permission to use Monitoring View!!!";
inline constexpr const char* kLoggedOff = "The Administrator has logged you off the Zephrin System!!!";
inline constexpr const char* kPlanChanged = "The monitoring plan has changed.";
inline constexpr const char* kServerGone =
    "Error communicating with the server.  Check the status of the Zephrin server.";
inline constexpr const char* kFrequencyAxis = "Frequency (MHz)";
inline constexpr const char* kPorts = "Ports";
inline constexpr const char* kAmplitudeOpen = "Amplitude (";
inline constexpr const char* kAmplitudeClose = ")";
inline constexpr const char* kPlanVersion = "MP Ver.: ";
inline constexpr const char* kOleInitFailed =
    "OLE initialization failed.  Make sure that the OLE libraries are the correct version.";
inline constexpr const char* kNeedsDisplay =
    "The 3D view needs a display with OpenGL (X11 or Wayland); none is available.";
} // namespace quarrin_text
