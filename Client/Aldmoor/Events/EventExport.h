// The event log's CSV export without the dialog: every segment of one retrieval on its own connection,
// written to a UTF-8 file that starts with the byte-order mark and ends its lines with CR LF (the form every
// CSV of the system meant for spreadsheets takes). Any failure after the file was made removes it, so a
// failed export leaves no partial file; the caller words the failure. GUI thread.
#pragma once

#include "Client/Aldmoor/Events/EventFilter.h"
#include "Client/Aldmoor/Events/EventRows.h"
#include "Com/HResult.h"

#include <string>

class CEventListConnection;

struct EventExportOutcome
{
    enum Kind
    {
        Written,
        NoServer,    // the connection could not be made (hr)
        CallFailed,  // a call failed (hr)
        ReturnCode,  // the server answered a code (nCode)
        BadSegment,  // a segment not of the server's layout
        WriteFailed, // the file could not be made or written
    };
    Kind kind = Written;
    HRESULT hr = S_OK;
    int nCode = 0;
    int nEvents = 0;
};

// The proposed name of the export's file dialog: "ZephrinClientDir" cut before its last component named
// "Client", then "Exports/*.csv" (as Import QAM Data proposes).
std::string EventExportProposedName(const std::string& clientDir);

// Writes the header lines, then connects a second EventListHandler on the server machine (not pinged),
// retrieves the query and writes every segment's events in the server's order, and concludes. Any outcome
// but Written leaves no file at path.
EventExportOutcome ExportEventLog(const std::string& strPath, const std::string& strServer, long lToken,
                                  const EventQuery& query, const ThresholdViolationNames& names);
// The mark and the three heading lines in a new (or emptied) file; FALSE (and no file) when it cannot be
// written.
BOOL WriteEventExportHeader(const std::string& strPath);
// The events appended to the file that WriteEventExportHeader made, over a connection already made.
EventExportOutcome ExportEventLogOver(CEventListConnection& connection, const std::string& strPath,
                                      long lToken, const EventQuery& query,
                                      const ThresholdViolationNames& names);
