// The site's export folder, where the client programs propose to write and read their exported files.
#pragma once

#include <string>

// The export folder's pattern for a client folder value ("ZephrinClientDir"): the value cut before its
// last path component named "Client" (a value without one taken whole), then "Exports/" and "*.csv".
// "/" separates; a value that does not end in "/" gets one before "Exports/".
std::string ExportsFolderPattern(const std::string& clientDir);
