// The 3D monitoring view's texts, verbatim as its users have always read them.
#pragma once

#include "Client/ViewerCommon/ViewerText.h"

namespace quarrin_text
{
using viewer_text::kConnectingToServer;
using viewer_text::kLoggedOff;
using viewer_text::kNoPermission;
using viewer_text::kOleInitFailed;
using viewer_text::kPlanChanged;
using viewer_text::kPlanVersion;
using viewer_text::kRequestFailed;
using viewer_text::kServerGone;
using viewer_text::kServerInfoMissing;

inline constexpr const char* kTitlePrefix = "3D Monitoring View - ";
inline constexpr const char* kMultiports = "Multiports";
inline constexpr const char* kUnableToConnect = "Unable to connect.";
inline constexpr const char* kFrequencyAxis = "Frequency (MHz)";
inline constexpr const char* kPorts = "Ports";
inline constexpr const char* kAmplitudeOpen = "Amplitude (";
inline constexpr const char* kAmplitudeClose = ")";
inline constexpr const char* kNeedsDisplay =
    "The 3D view needs a display with OpenGL (X11 or Wayland); none is available.";
} // namespace quarrin_text
