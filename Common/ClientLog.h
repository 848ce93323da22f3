// The client's trace file of its connection work (proxy blankets, advise and unadvise, login steps):
// "ClientLog.txt" in the client folder named by HKLM "software\Kestrow\YD\client" value "ZephrinClientDir".
// Emptied at every start and appended to one line at a time: "<milliseconds since boot>: <text>\n".
// The folder is read from the registry for every line; without it nothing is written. No call reports
// failure: tracing never stops the client.
#pragma once

#include <string>

// The value "ZephrinClientDir" followed directly by "ClientLog.txt" (so the value ends with a "/"); empty
// when the key or the value is missing or empty.
std::string GetClientLogPath();

// Creates the log file or empties it.
void ResetClientLog();

// Appends one line with the tick count. Each line goes out in one write to a file opened for appending, so
// lines of several processes do not mix.
void WriteClientLog(const std::string& text);
