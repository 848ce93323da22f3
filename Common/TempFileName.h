// New temporary files in the user's temporary folder, for files one program hands to another (a report's
// data, its images).
#pragma once

#include <string>

// The user's temporary folder: $TMPDIR when set and not empty, else the system's (/tmp); no trailing slash.
std::string GetUserTempFolder();

// Makes a new empty file (mode 0600) in the user's temporary folder, named by the first three characters of
// prefix and a unique part, and answers its full path; empty when none could be made (errno says why).
std::string GetTempFileNameString(const std::string& prefix);
