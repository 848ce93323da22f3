/*
 * Holds the connection to the analyzer's server and turns its calls into packets, results and
 * message boxes. Connect creates the data object and waits until the server accepts; RequestTraces
 * and HaltTraces then switch the collection, and ReadTrace checks one received trace and copies it
 * into a packet. Errors passed to ReportError end the program: on the GUI thread at once, from
 * another thread when ShowPendingError runs. Snapshots use a log object of their own, which needs
 * SetServerInfo but no connection.
 */
#include "Client/Tolvane/DemodDataServer.h"

#include "Client/Tolvane/ConnectDialog.h"
#include "Client/Tolvane/TolvaneFrameSink.h"
#include "Client/Tolvane/TolvaneText.h"

#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Common/ClientLog.h"
#include "Common/FormatMessageText.h"
#include "Common/HResultSymbolicName.h"
#include "Common/ZPDateTime.h"
#include "Ui/UiService.h"

#include "HOBRINLib.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace
{
// One message for the codes from first to last, both included. withContext tells whether the
// caller's context is joined to the text.
struct DemodErrorRow
{
    std::uint32_t first;
    std::uint32_t last;
    const char* text;
    bool withContext;
};

// The error report's texts, verbatim.
constexpr DemodErrorRow kDemodErrors[] = {
    {0x80044000, 0x80044000, "Database threw an exception.", true},
    {0x80044005, 0x80044005,
     "You do not have access to this command. Please contact your system administrator for more "
     "information.\n",
     false},
    {0x80044009, 0x80044009,
     "Security check failed. The administrator may have logged you off of the system, or your session may "
     "have timed out.\n",
     false},
    {0x80044016, 0x80044016, "RPC failure.", true},
    {0x80044020, 0x80044020, "Invalid device number, port has been removed from the system.", true},
    {0x80044022, 0x80044022, "Connection Failed", true},
    {0x80044023, 0x80044023, "No Connection", true},
    {0x80044024, 0x80044024, "The network element is disabled.", true},
    {0x80044025, 0x80044025, "Communications error.", true},
    {0x80044026, 0x80044026, "Invalid handle.", true},
    {0x80044028, 0x80044028, "Invalid argument.", true},
    {0x80044106, 0x80044106, "The firmware for this QNB must be updated.", true},
    {0x80044310, 0x80044310, "The maximum number of connections has been reached.  Please try again later.",
     true},
    {0x80044311, 0x80044311, "The connection was dropped.", true},
    {0x80044313, 0x80044313, "Request unavailable.", true},
    {0x80044316, 0x80044316, "There is another request in process.", true},
    {0x80044317, 0x80044317, "Request not made.", true},
    {0x80044318, 0x80044318, "Overflow.", true},
    {0x800706BA, 0x800706BB, tolvane_text::kCommunication, false},
    {0x800706BD, 0x800706C0, tolvane_text::kCommunication, false},
};

// Return codes that the server gives beside the HRESULT; a call can succeed as a call and still be
// refused through them.
constexpr long kTolvaneCallUserNotLoggedIn = 30;
constexpr long kTolvaneCallNoAccess = 1;

// The default pause: the event loop keeps running, so the window keeps painting.
void TolvanePumpedPause(int ms)
{
    // Other handlers can run during this wait, so a caller must not assume that the object's state
    // is unchanged afterwards.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A received length beyond the packet's room (or beyond what arrived) drops the packet.
bool TolvaneLengthFits(std::int32_t length, std::size_t arrived, int room, const char* what)
{
    // Only the low 16 bits count, exactly as ReadTrace stores them; both places must mask alike or
    // the check would not cover the copy loops. A length of -1 reads as 65535.
    const unsigned n = static_cast<std::uint32_t>(length) & 0xFFFFu;
    if (n <= static_cast<unsigned>(room) && n <= arrived)
        return true;
    char line[160];
    std::snprintf(line, sizeof line, "Tolvane: packet dropped: %s length %u (room %d, %zu arrived)", what, n,
                  room, arrived);
    WriteClientLog(line);
    return false;
}
} // namespace

// The history is allocated here because RetrieveSnapshot and SaveSnapshot dereference it without a
// test.
DemodSnapshotBlock::DemodSnapshotBlock() : history(std::make_shared<Zephrin::Hobrin::DemodHistory>()) {}

// Must run on the GUI thread: the thread noted here is the one on which ReportError shows its
// boxes directly. The pause and the connection wait are replaceable functions with these defaults.
CDemodDataServer::CDemodDataServer(std::shared_ptr<ITolvaneServerFactory> factory)
    : m_factory(std::move(factory)), m_guiThread(std::this_thread::get_id()), m_pause(TolvanePumpedPause),
      m_connectWait(
          [this](CDemodDataServer& server, bool& connected)
          {
              // The sink is looked up when the wait starts, so it may be set after construction.
              CConnectDialog dialog(server, m_pSink ? m_pSink->Widget() : nullptr);
              return dialog.Wait(connected);
          })
{
}

CDemodDataServer::~CDemodDataServer()
{
    Disconnect();
}

// Takes ownership of the info and hands the factory a plain pointer to it. Creating a snapshot log
// depends on the flag set here.
void CDemodDataServer::SetServerInfo(const std::string& machine, std::unique_ptr<CViewerServerInfo> info)
{
    m_strMachine = machine;
    m_info = std::move(info);
    m_bHaveServerInfo = true;
    m_factory->SetServer(machine, m_info.get());
}

std::string CDemodDataServer::GetServerName() const
{
    return m_bHaveServerInfo ? m_strMachine : std::string();
}

// Makes a further data object of the class that Connect stored in m_clsid, so Connect has to come
// first. ReadTrace accepts such an object in place of the member.
HRESULT CDemodDataServer::CreateDataInterface(std::unique_ptr<ITolvaneDemodData>& made)
{
    const HRESULT hr = m_factory->CreateDemodData(m_clsid, made);
    if (FAILED(hr))
        ReportError(hr, "");
    return hr;
}

// Returns true at once when already connected. Otherwise it creates the data object, asks for a
// connection and waits; a connection still pending after that is passed to the longer wait of
// m_connectWait.
bool CDemodDataServer::Connect(long uid, long token, const std::string& classIdText)
{
    if (m_bConnected)
        return true;
    (void)GUIDFromString(classIdText, &m_clsid);
    m_lUid = uid;
    m_lToken = token;
    std::unique_ptr<ITolvaneDemodData> data;
    if (HRESULT hr = m_factory->CreateDemodData(m_clsid, data); FAILED(hr))
    {
        ReportError(hr, tolvane_text::kUnableToCreate);
        return false;
    }
    // Stored before the connection is asked for, so that Disconnect can release it if the request
    // fails.
    m_data = std::move(data);
    unsigned id = 0;
    if (const HRESULT hr = m_data->DemodConnect(token, uid, kQueueSize, id); FAILED(hr))
    {
        ReportError(hr, hr == kMaxConnections ? "" : tolvane_text::kUnableToConnect);
        return false;
    }
    // WaitForConnection checks by this id, so it must be set first.
    m_nConnectionId = id;
    const HRESULT hr = WaitForConnection();
    if (hr == S_OK)
        m_bConnected = true;
    else if (hr == kStillConnecting)
    {
        // S_OK from the wait with connected still false makes Connect return false without an
        // error message.
        bool connected = false;
        const HRESULT last = m_connectWait(*this, connected);
        if (last != S_OK)
        {
            ReportError(last, tolvane_text::kUnableToConnect);
            Disconnect();
        }
        else
            m_bConnected = connected;
    }
    return m_bConnected;
}

HRESULT CDemodDataServer::CheckConnection()
{
    if (!m_data)
        return E_POINTER;
    return m_data->DemodCheckConnection(m_nConnectionId, m_lUid);
}

// Polls until the server gives a final answer. S_OK and kStillConnecting end the loop at once, as
// does kMaxConnections; any other result is tried again after a second, up to kConnectRetries
// times.
HRESULT CDemodDataServer::WaitForConnection()
{
    zp::ui::CWaitCursor cursor;
    HRESULT hr = CheckConnection();
    int retries = 0;
    while (hr != kMaxConnections)
    {
        if (hr == S_OK || hr == kStillConnecting || retries >= kConnectRetries)
            break;
        m_pause(1000);
        ++retries;
        hr = CheckConnection();
    }
    return hr;
}

// Uses the permission object passed in, or else one of its own that is created on first use and
// kept until Disconnect. Any failure or refusal also asks the program to quit.
HRESULT CDemodDataServer::CheckSecurity(ITolvanePermission* permission)
{
    HRESULT hr = S_OK;
    if (!permission)
    {
        if (!m_permission)
        {
            if (hr = m_factory->CreatePermission(m_permission); FAILED(hr))
            {
                m_permission.reset();
                ReportError(hr, "");
                return hr;
            }
        }
        permission = m_permission.get();
    }
    // Both start at values that do not grant access: granted stays 0 unless the server sets it.
    long granted = 0;
    long code = 0;
    hr = permission->CheckPermission(m_lToken, kPermissionBit, granted, code);
    if (FAILED(hr))
    {
        ReportError(hr, "");
        return hr;
    }
    // Only a granted answer with return code 0 lets the analyzer go on; any other code is a refusal.
    if (code == kTolvaneCallUserNotLoggedIn)
    {
        (void)zp::ui::UiMessageBox(m_pSink ? m_pSink->Widget() : nullptr, tolvane_text::kSecurityFailed,
                                   zp::ui::MB_OK);
        // The user has already been told, so the refusal does not go through ReportError, which
        // would show a second box.
        Quit(0);
        return E_ACCESSDENIED;
    }
    if (code != 0 || granted != 1)
    {
        (void)zp::ui::UiMessageBox(m_pSink ? m_pSink->Widget() : nullptr, tolvane_text::kPermissionDenied,
                                   zp::ui::MB_OK);
        Quit(0);
        return E_ACCESSDENIED;
    }
    return hr;
}

// Without a data object the call counts as E_POINTER and is reported like a server error, which
// ends the program. PutFrequency, PutSymbolRate and PutMode do the same.
bool CDemodDataServer::PutCarrierLevel(short levelDbmv)
{
    const HRESULT hr = m_data ? m_data->DemodPutCarrierLevel(m_nConnectionId, m_lUid, levelDbmv) : E_POINTER;
    if (FAILED(hr))
        ReportError(hr, "");
    return SUCCEEDED(hr);
}

bool CDemodDataServer::PutFrequency(std::uint32_t hz)
{
    const HRESULT hr = m_data ? m_data->DemodPutFrequency(m_nConnectionId, m_lUid, hz) : E_POINTER;
    if (FAILED(hr))
        ReportError(hr, "");
    return SUCCEEDED(hr);
}

bool CDemodDataServer::PutSymbolRate(std::uint16_t rate)
{
    const HRESULT hr = m_data ? m_data->DemodPutSymbolRate(m_nConnectionId, m_lUid, rate) : E_POINTER;
    if (FAILED(hr))
        ReportError(hr, "");
    return SUCCEEDED(hr);
}

bool CDemodDataServer::PutMode(int mode)
{
    // A mode outside 0 to 4 is refused quietly, without a report.
    if (mode < 0 || mode > 4)
        return false;
    const HRESULT hr =
        m_data ? m_data->DemodPutMode(m_nConnectionId, m_lUid, static_cast<short>(mode)) : E_POINTER;
    if (FAILED(hr))
    {
        ReportError(hr, "");
        return false;
    }
    // ReadTrace compares against both slots under this lock. Mode 2 fills both, so only mode 2
    // passes; mode 0 empties both, so the first two different modes to arrive are taken.
    std::lock_guard lock(m_acceptLock);
    m_nAccepted[0] = mode;
    m_nAccepted[1] = mode;
    return true;
}

bool CDemodDataServer::RequestTraces()
{
    // Nothing to start counts as success, so repeated calls do no harm.
    if (!m_bConnected || m_bCollecting || !m_data)
        return true;
    const HRESULT hr = m_data->DemodReqMultTrace(m_nConnectionId, m_lUid, kTraceInterval);
    if (FAILED(hr))
    {
        ReportError(hr, "");
        return false;
    }
    m_bCollecting = true;
    return true;
}

bool CDemodDataServer::HaltTraces()
{
    if (!m_bConnected || !m_bCollecting || !m_data)
        return true;
    const HRESULT hr = m_data->DemodHaltMultTrace(m_nConnectionId, m_lUid);
    // Cleared before the result is tested, so that ShowAndEnd does not send a second halt for a
    // failed one.
    m_bCollecting = false;
    if (FAILED(hr))
    {
        ReportError(hr, "");
        return false;
    }
    return true;
}

// Returns true only when the packet has been filled. Every check comes before the first write to
// it, so a rejected trace leaves the caller's packet as it was. Failed reads are not reported
// here.
bool CDemodDataServer::ReadTrace(DemodPacket* packet, ITolvaneDemodData* data)
{
    if (!packet || !m_bConnected || !m_bCollecting)
        return false;
    if (!data)
        data = m_data.get();
    if (!data)
        return false;
    DemodWireData wire;
    short traces = 0;
    // Any answer other than S_OK counts as no trace, including success codes such as S_FALSE.
    if (data->DemodReadTrace(m_nConnectionId, m_lUid, 0, wire, traces) != S_OK)
        return false;
    if (wire.mode < 1 || wire.mode > 4)
        return false;
    if (!TolvaneLengthFits(wire.constellationLength, wire.constellation.size(), kDemodMaxSymbols,
                           "constellation") ||
        !TolvaneLengthFits(wire.fftLength, wire.fft.size(), kDemodMaxFft, "FFT") ||
        !TolvaneLengthFits(wire.eqLength, wire.eq.size(), kDemodMaxEq, "equalizer"))
        return false;
    // While the flag is set, traces not newer than the last one are dropped. With 120 as the last
    // number, 118 is dropped and 121 is taken, which clears the flag; a number of 0 is taken as
    // well.
    if (m_bSkipStale)
    {
        if (wire.sequenceNumber != 0 && wire.sequenceNumber <= m_nLastSequence)
            return false;
        m_bSkipStale = false;
    }
    // Noted before the mode test, so a trace dropped for its mode still moves the number on.
    m_nLastSequence = wire.sequenceNumber;
    {
        std::lock_guard lock(m_acceptLock);
        // Slots hold the server's mode numbers. From two empty slots, mode 1 takes the first and
        // mode 2 the second; a trace of mode 3 is then dropped.
        if (wire.mode != m_nAccepted[0] && wire.mode != m_nAccepted[1])
        {
            if (m_nAccepted[0] == 0)
                m_nAccepted[0] = wire.mode;
            else if (m_nAccepted[1] == 0)
                m_nAccepted[1] = wire.mode;
            else
                return false;
        }
    }
    DemodPacket& p = *packet;
    p.sequenceNumber = wire.sequenceNumber;
    p.timeStamp = wire.timeStamp;
    p.status = wire.status;
    p.carrierLevel = wire.carrierLevel;
    p.carrierOffset = wire.carrierOffset;
    p.symbolOffset = wire.symbolOffset;
    p.mer = wire.mer;
    // The server's numbers 3 and 4 are the other way round in the program; 1 and 2 stay. The swap
    // has to follow the slot test above, which uses the server's numbering.
    p.mode = wire.mode == 3 ? 4 : wire.mode == 4 ? 3 : wire.mode;
    p.macAddressLow = wire.macAddressLow;
    p.macAddressHigh = wire.macAddressHigh;
    // This count and the two below were checked against the packet's room and the data that
    // arrived, so the loops stay within both arrays.
    p.symbolCount = static_cast<std::uint16_t>(wire.constellationLength & 0xFFFF);
    p.erredSymbolCount = wire.erredSymbols;
    for (unsigned n = 0; n < p.symbolCount; ++n)
    {
        const auto word = static_cast<std::uint32_t>(wire.constellation[n]);
        p.i[n] = static_cast<std::int16_t>(word >> 16);
        p.q[n] = static_cast<std::int16_t>(word & 0xFFFFu);
    }
    p.fftStartFrequency = wire.fftStart;
    p.fftStepFrequency = wire.fftStep;
    p.fftPointCount = static_cast<std::uint16_t>(wire.fftLength & 0xFFFF);
    for (unsigned n = 0; n < p.fftPointCount; ++n)
        p.fft[n] = wire.fft[n];
    p.eqPointCount = static_cast<std::uint16_t>(wire.eqLength & 0xFFFF);
    for (unsigned n = 0; n < p.eqPointCount; ++n)
        p.eq[n] = wire.eq[n];
    return true;
}

// May be called repeatedly: without a data object it only clears the flags. The server's answer is
// ignored, since the object is released either way.
void CDemodDataServer::Disconnect()
{
    m_permission.reset();
    if (m_data)
    {
        (void)m_data->DemodDisconnect(m_nConnectionId, m_lUid);
        m_data.reset();
    }
    m_bConnected = false;
    m_bCollecting = false;
}

HRESULT CDemodDataServer::Ping()
{
    // S_FALSE is a success code, so a missing connection does not look like a failed ping.
    return m_data ? m_data->Ping() : S_FALSE;
}

// Needs the token and uid that Connect stored, but not the data object.
bool CDemodDataServer::GetReportData(TolvaneReportData& data)
{
    const HRESULT hr = m_factory->GetReportData(m_lToken, m_lUid, data);
    if (FAILED(hr))
    {
        ReportError(hr, "");
        return false;
    }
    return true;
}

// A failure is left to the caller without a message; the printed report then uses the local clock.
bool CDemodDataServer::GetServerTime(double& date)
{
    return SUCCEEDED(m_factory->GetServerTime(date));
}

// Returns true when the step failed, after showing one message and asking the program to quit with
// -1. The callers must then stop. A known return code chooses the text even if the HRESULT failed
// too.
bool CDemodDataServer::SnapshotFailed(HRESULT hr, long code, const char* failureText)
{
    if (SUCCEEDED(hr) && code == 0)
        return false;
    const char* text = code == kTolvaneCallUserNotLoggedIn ? tolvane_text::kSecurityFailed
                       : code == kTolvaneCallNoAccess      ? tolvane_text::kNoAccess
                                                           : failureText;
    (void)zp::ui::UiMessageBox(m_pSink ? m_pSink->Widget() : nullptr, text, zp::ui::MB_OK);
    Quit(-1);
    return true;
}

// Writes label and time, then the chart data, then the properties. The first failing step ends the
// sequence, and what was logged before it is not undone here.
bool CDemodDataServer::SaveSnapshot(const std::string& label, const DemodSnapshotBlock& block)
{
    std::unique_ptr<ITolvaneSnapshotLog> log;
    // Without server info the log is not even created; E_FAIL takes the same path as a failed
    // creation.
    HRESULT hr = m_bHaveServerInfo ? m_factory->CreateSnapshotLog(log) : E_FAIL;
    if (FAILED(hr))
    {
        (void)zp::ui::UiMessageBox(m_pSink ? m_pSink->Widget() : nullptr, ErrorText(hr, ""), zp::ui::MB_OK);
        return !SnapshotFailed(hr, 0, tolvane_text::kSaveFailed);
    }
    long code = 0;
    const CZPDateTime now = CZPDateTime::GetCurrentTime();
    hr = log->LogSnapshot(m_lToken, m_lUid, label, now.m_dtValue.m_dt, code);
    if (SnapshotFailed(hr, code, tolvane_text::kSaveFailed))
        return false;
    hr = log->LogOCData(m_lToken, block.chartData, code);
    if (SnapshotFailed(hr, code, tolvane_text::kSaveFailed))
        return false;
    hr = log->LogProperties(m_lToken, *block.history, code);
    return !SnapshotFailed(hr, code, tolvane_text::kSaveFailed);
}

bool CDemodDataServer::RetrieveSnapshot(long uid, long token, std::string& label, std::string& user,
                                        DemodSnapshotBlock& block)
{
    // Kept in the member because SaveSnapshot and CheckSecurity read the token from there.
    m_lToken = token;
    std::unique_ptr<ITolvaneSnapshotLog> log;
    HRESULT hr = m_bHaveServerInfo ? m_factory->CreateSnapshotLog(log) : E_FAIL;
    if (FAILED(hr))
    {
        (void)zp::ui::UiMessageBox(m_pSink ? m_pSink->Widget() : nullptr, ErrorText(hr, ""), zp::ui::MB_OK);
        return !SnapshotFailed(hr, 0, tolvane_text::kRetrieveFailed);
    }
    long code = 0;
    hr = log->RetrieveSnapshot(token, uid, label, user, code);
    if (SnapshotFailed(hr, code, tolvane_text::kRetrieveFailed))
        return false;
    // The properties must come before the chart data, because their mOcDataSize tells the next
    // call how many bytes to fetch.
    hr = log->RetrieveProperties(token, *block.history, code);
    if (SnapshotFailed(hr, code, tolvane_text::kRetrieveFailed))
        return false;
    hr = log->RetrieveOCData(token, static_cast<std::uint32_t>(block.history->mOcDataSize), block.chartData,
                             code);
    return !SnapshotFailed(hr, code, tolvane_text::kRetrieveFailed);
}

std::string CDemodDataServer::ErrorText(HRESULT hr, const std::string& context)
{
    // Compared as unsigned, since failure codes are negative as HRESULT and would not match the
    // table's values.
    const auto code = static_cast<std::uint32_t>(hr);
    for (const DemodErrorRow& row : kDemodErrors)
    {
        // The first matching row wins. 0x800706BB lies in the range 0x800706BA to 0x800706BB and
        // gives the communication text without context.
        if (code >= row.first && code <= row.last)
            return row.withContext ? FormatMessageText(tolvane_text::kContextFormat, {row.text, context})
                                   : std::string(row.text);
    }
    // No row matched: the text is built from the system's message, the number in hex and the
    // symbolic name.
    std::string facility;
    std::string symbol;
    std::string message;
    HResultSymbolicName(hr, facility, symbol, message);
    char number[16];
    std::snprintf(number, sizeof number, "0x%08x", code);
    if (context.empty())
        return FormatMessageText(tolvane_text::kComError, {message, number, facility, symbol});
    return FormatMessageText(tolvane_text::kComErrorContext, {message, context, number, facility, symbol});
}

// Callable from any thread. On the GUI thread it returns only after the box is closed and the
// connection is gone, so callers must not count on m_data afterwards.
void CDemodDataServer::ReportError(HRESULT hr, const std::string& context)
{
    const std::string text = ErrorText(hr, context);
    if (std::this_thread::get_id() == m_guiThread)
    {
        ShowAndEnd(text);
        return;
    }
    // A message box belongs to the GUI thread: the frame takes the error from there.
    {
        // The text is queued before the message is posted, so the handler finds it there.
        std::lock_guard lock(m_errorLock);
        m_pendingErrors.push_back(text);
    }
    if (m_pSink)
        if (auto target = m_pSink->PostTarget())
            (void)target->Post(WM_DEMOD_THREAD_ERROR);
}

// Belongs on the GUI thread, as the answer to WM_DEMOD_THREAD_ERROR. One call shows all waiting
// texts; a later message may then find none, and nothing happens.
void CDemodDataServer::ShowPendingError()
{
    std::vector<std::string> texts;
    {
        // The list is swapped out so that the lock is free while the boxes are open; another
        // thread can still queue an error meanwhile.
        std::lock_guard lock(m_errorLock);
        texts.swap(m_pendingErrors);
    }
    for (const std::string& text : texts)
        ShowAndEnd(text);
}

void CDemodDataServer::ShowAndEnd(const std::string& text)
{
    (void)zp::ui::UiMessageBox(m_pSink ? m_pSink->Widget() : nullptr, text, zp::ui::MB_OK);
    // Halt without a second report: the program ends after this one.
    if (m_bConnected && m_bCollecting && m_data)
        (void)m_data->DemodHaltMultTrace(m_nConnectionId, m_lUid);
    // Cleared whether or not the halt succeeded.
    m_bCollecting = false;
    Disconnect();
    Quit(0);
}

// Posts the request instead of ending the program here, so the calling code still runs to its
// return. Without a sink nothing is posted.
void CDemodDataServer::Quit(int exitCode)
{
    if (m_pSink)
        PostDemodQuit(m_pSink->PostTarget(), exitCode);
}
