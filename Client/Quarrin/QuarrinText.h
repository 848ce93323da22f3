// The 3D monitoring view's texts, verbatim as its users have always read them.
#pragma once

#include "Client/ViewerCommon/ViewerText.h"

namespace quarrin_text
{
using viewer_text::kConnectingToServer;
using viewer_text::kLoggedOff;
using viewer_text::kLoggedOffSnapshot;
using viewer_text::kNoPermission;
using viewer_text::kOleInitFailed;
using viewer_text::kPlanChanged;
using viewer_text::kPlanVersion;
using viewer_text::kRequestFailed;
using viewer_text::kRetrieveSnapshotFailed;
using viewer_text::kServerGone;
using viewer_text::kServerInfoMissing;

// The trailing separator is part of the text, so a title is completed by appending to it directly.
inline constexpr const char* kTitlePrefix = "3D Monitoring View - ";
inline constexpr const char* kMultiports = "Multiports";
inline constexpr const char* kUnableToConnect = "Unable to connect.";
inline constexpr const char* kFrequencyAxis = "Frequency (MHz)";
inline constexpr const char* kPorts = "Ports";
// Opening half of an axis title: a unit goes between this and kAmplitudeClose, so the two have to
// be changed together to keep the brackets paired.
inline constexpr const char* kAmplitudeOpen = "Amplitude (";
inline constexpr const char* kAmplitudeClose = ")";
inline constexpr const char* kNeedsDisplay =
    "The 3D view needs a display with OpenGL (X11 or Wayland); none is available.";
inline constexpr const char* kStoreSnapshotFailed = "Failed to store snapshot.";
// The two literals join into one string; the space before the closing quote of the first keeps
// "contact" and "your" apart.
inline constexpr const char* kNoAccessSnapshot = "You do not have access to this command. Please contact "
                                                 "your system administrator for more information.\n";
// The leading space belongs to the text and separates it from whatever it is appended to.
inline constexpr const char* kMultiplePorts = " Multiple Ports";
inline constexpr const char* kReportTitle = "3D Monitoring View";
inline constexpr const char* kSurfaceNeedsTwo = "When in surface mode you must display at least two traces.";
inline constexpr const char* kStopAboveStart = "Stop frequency must be greater than start frequency.";
// The 15 is the depth of the trace store, kQuarrinHistory; changing that constant leaves this text
// behind.
inline constexpr const char* kTracesRange = "The number of traces must be between 1 and 15.";
// The lower limit of 40 equals CReferenceLevel::kMinRange, the smallest span the scale accepts.
inline constexpr const char* kRangeRange = "The range must be between 40 and 100.";
inline constexpr const char* kDataTitle = "3D Monitoring View Data";
inline constexpr const char* kHistoricalDataTitle = "3D Monitoring View Historical Data";
} // namespace quarrin_text
