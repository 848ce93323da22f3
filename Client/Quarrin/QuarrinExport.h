// The 3D view's CSV writers: the newest FAT trace or the FAP record of the view on show, live or from a
// stored snapshot, as a title line, an empty line, the frequencies and one level line per port (a value is
// followed by "," even at the end of a line; a point without a value is an empty cell). The file is one for
// spreadsheets (ViewerCommon's ViewerCsv). Each answers 0 or the errno of the file's failure. GUI thread.
#pragma once

#include <string>

class CWendle3DApp;

int ExportFATData(CWendle3DApp& app, const std::string& path);
int ExportFATHistoricalData(CWendle3DApp& app, const std::string& path);
int ExportFAPData(CWendle3DApp& app, const std::string& path);
int ExportFAPHistoricalData(CWendle3DApp& app, const std::string& path);
// The writer of the view's mode (live or historical); an unknown mode writes nothing (0).
int ExportQuarrinView(CWendle3DApp& app, const std::string& path);
