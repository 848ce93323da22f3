// Export of the traces on show to a CSV file: the live view writes its last live trace record and the
// average and maximum-hold traces, the historical view the chart's series. A point without a value is an
// empty cell, a hidden trace a blank one. Answers 0 or the errno of the file's failure. GUI thread only.
#pragma once

#include <string>

class CWendleApp;

int WendleExportLive(CWendleApp& app, const std::string& path);
int WendleExportHistorical(CWendleApp& app, const std::string& path);
