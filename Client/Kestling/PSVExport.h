// Where the export's file dialog starts.
#pragma once

#include <string>

// The dialog's proposed name: the export folder (relative: under the program's folder) followed by "*.csv";
// the program's folder when the export folder is not there. The process's current directory is left alone:
// the fetch workers' relative paths go by it.
std::string PSVExportStartName(const std::string& exportFolder, const std::string& programFolder);
