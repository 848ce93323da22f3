// The live viewer's texts, verbatim as its users have always read them.
#pragma once

#include "Client/ViewerCommon/ViewerText.h"

namespace wendle_text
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

// The trailing space is part of the text, so a name can be appended to it directly.
inline constexpr const char* kTitlePrefix = "Monitoring View - ";
inline constexpr const char* kConnectionFailed = "Connection failed.";
inline constexpr const char* kUnableToRequest = "Unable to request data.";
inline constexpr const char* kTpc = "TPC: ";
// The leading space keeps the unit apart from the number: kTpc, a value of 3.5 through kTpcFormat
// and this text join to "TPC: 3.5 dB".
inline constexpr const char* kDb = " dB";
inline constexpr const char* kTpcFormat = "%.1lf";
// Takes two ints, which 16-bit revision numbers become when passed to a printf-style call; 3 and 4
// give "3.4".
inline constexpr const char* kRevisionFormat = "%d.%d";
inline constexpr const char* kSaveSnapshotFailed = "Failed to save snapshot.";
inline constexpr const char* kNoAccessSnapshot =
    "You do not have access to this command.  Please contact your system administrator for more information.";
inline constexpr const char* kReportTitle = "Monitoring View";
} // namespace wendle_text
