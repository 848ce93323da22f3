/*
 * Writes the event log to a CSV file in two stages: the header goes into a new file that is closed
 * again, then the events are appended segment by segment as the server delivers them. Every
 * failure on the way goes through one helper that deletes the file and records the reason.
 * ExportEventLog runs both stages on a connection of its own, while ExportEventLogOver does the
 * second alone and needs the header to be there already.
 */
#include "Client/Aldmoor/Events/EventExport.h"

#include "Client/Aldmoor/Events/EventListConnection.h"
#include "Client/Aldmoor/ImportQamData.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace
{
// The export file: the mark, then lines ended by CR LF; a failed write is remembered.
class CEventExportFile
{
public:
    // A new file starts with the mark; an append goes on after what is there.
    BOOL Open(const std::string& path, BOOL bAppend)
    {
        // Binary mode keeps the explicit CR LF of Line as it is; in text mode on Windows the LF
        // would be expanded and give CR CR LF.
        m_out.open(path, std::ios::binary | (bAppend ? std::ios::app : std::ios::trunc));
        if (!m_out)
            return FALSE;
        // Skipped when appending, since a second mark would land in the middle of the text.
        if (!bAppend)
            m_out << "\xEF\xBB\xBF";
        return m_out.good() ? TRUE : FALSE;
    }
    // Does not report a failure itself: the stream keeps its error state, which Good and Close
    // read later.
    void Line(const std::string& text) { m_out << text << "\r\n"; }
    BOOL Good() const { return m_out.good() ? TRUE : FALSE; }
    BOOL Close()
    {
        // Closing flushes the buffer, so a full disk may show only here. The error state also
        // still holds any earlier failed write.
        m_out.close();
        return m_out.fail() ? FALSE : TRUE;
    }

private:
    std::ofstream m_out;
};

EventExportOutcome EventExportFailed(EventExportOutcome::Kind kind, const std::string& path,
                                     HRESULT hr = S_OK, int nCode = 0)
{
    // The error code overload keeps a failed removal from throwing, so the caller still gets the
    // original failure. Callers close the file first, because Windows does not remove a file this
    // stream holds open.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    EventExportOutcome outcome;
    outcome.kind = kind;
    outcome.hr = hr;
    outcome.nCode = nCode;
    return outcome;
}
} // namespace

std::string EventExportProposedName(const std::string& clientDir)
{
    return ImportQamProposedName(clientDir);
}

BOOL WriteEventExportHeader(const std::string& strPath)
{
    CEventExportFile file;
    if (!file.Open(strPath, FALSE))
        return FALSE;
    for (const std::string& line : EventExportHeaderLines())
        file.Line(line);
    if (file.Close())
        return TRUE;
    std::error_code ec;
    std::filesystem::remove(strPath, ec);
    return FALSE;
}

EventExportOutcome ExportEventLog(const std::string& strPath, const std::string& strServer, long lToken,
                                  const EventQuery& query, const ThresholdViolationNames& names)
{
    // Done before connecting, so a path that cannot be written is found without troubling the
    // server.
    if (!WriteEventExportHeader(strPath))
        return EventExportFailed(EventExportOutcome::WriteFailed, strPath);
    CEventListConnection connection;
    const HRESULT hr = connection.Connect(strServer, FALSE);
    if (FAILED(hr))
        return EventExportFailed(EventExportOutcome::NoServer, strPath, hr);
    return ExportEventLogOver(connection, strPath, lToken, query, names);
}

EventExportOutcome ExportEventLogOver(CEventListConnection& connection, const std::string& strPath,
                                      long lToken, const EventQuery& query,
                                      const ThresholdViolationNames& names)
{
    CEventExportFile file;
    if (!file.Open(strPath, TRUE))
        return EventExportFailed(EventExportOutcome::WriteFailed, strPath);
    // A retrieval that fails or answers a code returns without SendConclude; only a retrieval that
    // succeeded is concluded.
    int nParts = 0, nResult = 0;
    HRESULT hr = connection.Retrieve(lToken, query, nParts, nResult);
    if (FAILED(hr))
    {
        (void)file.Close();
        return EventExportFailed(EventExportOutcome::CallFailed, strPath, hr);
    }
    if (nResult != 0)
    {
        (void)file.Close();
        return EventExportFailed(EventExportOutcome::ReturnCode, strPath, hr, nResult);
    }
    int nEvents = 0;
    EventPage page;
    // With no parts the loop is skipped, and the export succeeds with the header alone and 0
    // events.
    for (int part = 0; part < nParts; ++part)
    {
        BOOL bShapeOk = TRUE;
        hr = connection.SendSegment(lToken, page, nResult, bShapeOk);
        // Written means no failure so far. The order of the tests matters: the code counts only if
        // the call succeeded, and the shape only if the code is 0.
        EventExportOutcome::Kind failure = EventExportOutcome::Written;
        if (FAILED(hr))
            failure = EventExportOutcome::CallFailed;
        else if (nResult != 0)
            failure = EventExportOutcome::ReturnCode;
        else if (!bShapeOk)
            failure = EventExportOutcome::BadSegment;
        if (failure == EventExportOutcome::Written)
        {
            for (const EventRecord& event : page.events)
                file.Line(EventExportLine(event, names));
            nEvents += static_cast<int>(page.events.size());
            // Checked after each segment, so a full disk stops the export without fetching the
            // rest.
            if (!file.Good())
                failure = EventExportOutcome::WriteFailed;
        }
        if (failure != EventExportOutcome::Written)
        {
            // A failed call is not followed by another one. If the second of three segments
            // answers code 5, the retrieval is concluded, the file goes with the first segment's
            // rows in it, and the outcome is ReturnCode with nCode 5.
            if (failure != EventExportOutcome::CallFailed)
                connection.SendConclude(lToken);
            (void)file.Close();
            return EventExportFailed(failure, strPath, hr, nResult);
        }
    }
    if (nParts > 0)
        connection.SendConclude(lToken);
    // The last chance to notice a failed write; only after it is the export reported as written.
    if (!file.Close())
        return EventExportFailed(EventExportOutcome::WriteFailed, strPath);
    EventExportOutcome outcome;
    outcome.nEvents = nEvents;
    return outcome;
}
