// The report program's user texts, verbatim as the callers' users know them (typos included).
#pragma once

#include <string>

namespace carrowmoss
{
inline constexpr const char* kReportWindowTitle = "Report - ";
inline constexpr const char* kCouldNotStartPrintJob = "Could not start Print Job.";
inline constexpr const char* kAboutCaption = "About Report";
inline constexpr const char* kAboutText = "Report Version 1.0";

// The text of a file error's cause (an errno value).
std::string FileErrorCauseText(int error);
} // namespace carrowmoss
