// The card programs that push data on data sockets, version 1: JBN1MONDATASVR.x (live monitoring data),
// JBN1SASVR.x (spectrum analyzer and demodulator) and JBN1ARCHIVESVR.x (archive).
// Their procedures take the model lock themselves, only around their model work: they connect sockets
// and wait for senders with it released. Each first reaps the connections that were retired meanwhile.
#include "Simulator/SimRpcProgram.h"

#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/CJbnArchive.h"
#include "Simulator/CJbnDemod.h"
#include "Simulator/CJbnMonData.h"
#include "Simulator/CJbnSA.h"
#include "Simulator/SimHandlerFields.h"
#include "Simulator/SimText.h"

#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/JBN1ARCHIVESVR.h"
#include "Interfaces/Device/JBN1MONDATASVR.h"
#include "Interfaces/Device/JBN1SASVR.h"

#include <chrono>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
using sim_handler::Status;

// Plain reply values for the two commonest answers. Other HRESULTs go into a reply through
// Status().
const u_int kOk = 0;
const u_int kBad = static_cast<u_int>(DEVERR_BAD_ARGUMENT);

// How long Disconnect lets a running round finish before it cuts the socket.
constexpr auto kDisconnectGrace = std::chrono::milliseconds(2000);

// Shared by the disconnect procedures of all three programs. It can block for the whole grace
// period and then for Join, so callers first take the connection out of its table and release the
// model lock. The caller's shared_ptr must keep the object alive until this returns.
template <typename Connection> void EndGently(Connection& connection)
{
    // The stop is requested before the wait, so that the loop below waits for work that is ending.
    connection.RequestStop(false);
    // The steady clock keeps the deadline right even if the system time is changed during the
    // wait.
    const auto until = std::chrono::steady_clock::now() + kDisconnectGrace;
    // An idle connection skips the loop at once. A busy one is polled every 10 ms, so about 200
    // times at most before the 2000 ms run out.
    while (connection.IsBusy() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Reached both when the round has ended and when the time is up.
    connection.Join();
}

// JBN1MONDATASVR -------------------------------------------------------------------------------------------
void MonConnect(CBrackwaterDoc& d, const JBN1MonConnectReqStc& a, u_int& r)
{
    d.ReapConnections();
    std::shared_ptr<CJbnMonData> connection;
    {
        // The search for a place, the checks and PutMonData share one hold of the lock. Released
        // in between, two connects could be given the same place.
        std::lock_guard guard(d.m_lock);
        const int place = d.m_jbnMgr.FreeMonDataPlace();
        if (place < 0)
        {
            std::fputs("Too many connections already in use....Sorry\n", stdout);
            std::fflush(stdout);
            r = Status(DEVERR_TOO_MANY_CONNECTIONS);
            return;
        }
        // The count must lie in 1 to kMonDataConnections. It bounds the index into a.Ports in the
        // loop below, so this test has to come first.
        if (a.usNumPorts == 0 || a.usNumPorts > CJbnMgr::kMonDataConnections)
        {
            r = kBad;
            return;
        }
        std::vector<std::pair<std::uint16_t, std::uint16_t>> ports;
        // All or nothing: with three ports of which the second is not ready, the loop returns at i
        // = 1, the collected pair is dropped and nothing has entered the table.
        for (u_short i = 0; i < a.usNumPorts; ++i)
        {
            // An unknown card skips the port lookup and leaves port null. Both nulls get the same
            // DEVERR_NOT_READY as a card or port whose state is not 1.
            const CJbn* card = d.m_jbnMgr.GetCard(a.Ports[i].usJBNID);
            const CJbnPort* port = card ? card->GetPort(a.Ports[i].usPortID) : nullptr;
            if (!card || card->m_usState != 1 || !port || port->m_usMonState != 1 || port->m_usPortState != 1)
            {
                r = Status(DEVERR_NOT_READY);
                return;
            }
            ports.emplace_back(a.Ports[i].usJBNID, a.Ports[i].usPortID);
        }
        // The connection enters the table before its socket is connected. This reserves the place
        // while the lock is released for Connect, and the failure path below has to give it back.
        connection = std::make_shared<CJbnMonData>(d.CardModel(), a.usSocketPort, std::move(ports));
        d.m_jbnMgr.PutMonData(place, connection);
    }
    // Runs without the model lock, since waiting for the remote end would otherwise hold up
    // everything else that needs the model.
    const HRESULT hr =
        connection->Socket().Connect(FieldText(a.szIPAddr), a.usSocketPort, d.m_qnb.OwnAddress());
    if (SUCCEEDED(hr))
    {
        r = kOk;
        return;
    }
    {
        std::lock_guard guard(d.m_lock);
        // Only the table's reference goes: `connection` keeps the object, which ends outside the lock.
        (void)d.m_jbnMgr.TakeMonData(connection.get());
    }
    r = Status(hr);
}
// Returns a shared_ptr, so the connection stays valid for the caller after the lock is released,
// even if a disconnect takes it out of the table meanwhile. Null means that no connection has this
// id, which is the socket port of the request.
std::shared_ptr<CJbnMonData> FindMonData(CBrackwaterDoc& d, u_short id)
{
    d.ReapConnections();
    std::lock_guard guard(d.m_lock);
    return d.m_jbnMgr.FindMonData(id);
}
// Lookup and removal happen under one lock, so two simultaneous disconnects cannot both end the
// same connection.
void MonDisconnect(CBrackwaterDoc& d, const JBN1MonDataReqStc& a, u_int& r)
{
    std::shared_ptr<CJbnMonData> connection;
    {
        d.ReapConnections();
        std::lock_guard guard(d.m_lock);
        connection = d.m_jbnMgr.FindMonData(a.usSocketPort);
        if (connection) // out of the table; `connection` keeps it for EndGently below
            (void)d.m_jbnMgr.TakeMonData(connection.get());
    }
    if (!connection)
    {
        r = kBad;
        return;
    }
    // The connection is out of the table by now, so no later request can find it while it winds
    // down.
    EndGently(*connection);
    r = kOk;
}
void MonReqSnglTrace(CBrackwaterDoc& d, const JBN1MonDataReqStc& a, u_int& r)
{
    const auto connection = FindMonData(d, a.usSocketPort);
    if (!connection)
    {
        r = kBad;
        return;
    }
    // false asks for a single trace, true for the repeated ones of MonReqMultiTrace.
    connection->RequestTraces(false);
    r = kOk;
}
void MonReqMultiTrace(CBrackwaterDoc& d, const JBN1MonDataReqStc& a, u_int& r)
{
    const auto connection = FindMonData(d, a.usSocketPort);
    if (!connection)
    {
        r = kBad;
        return;
    }
    connection->RequestTraces(true); // every 200 ms whatever interval the request names
    r = kOk;
}
// Stops the traces but leaves the connection in its table, so the same socket port can be used for
// further requests. MonDisconnect is what removes it.
void MonHaltMultiTrace(CBrackwaterDoc& d, const JBN1MonDataReqStc& a, u_int& r)
{
    const auto connection = FindMonData(d, a.usSocketPort);
    if (!connection)
    {
        r = kBad;
        return;
    }
    connection->Halt();
    r = kOk;
}

// The number given to each entry is its procedure number, 1 to 5. The request and reply types must
// be those in the handler's own signature.
constexpr SimProcedure kMonData[] = {
    SimProc<JBN1MonConnectReqStc, u_int, MonConnect>(1, true),
    SimProc<JBN1MonDataReqStc, u_int, MonDisconnect>(2, true),
    SimProc<JBN1MonDataReqStc, u_int, MonReqSnglTrace>(3, true),
    SimProc<JBN1MonDataReqStc, u_int, MonReqMultiTrace>(4, true),
    SimProc<JBN1MonDataReqStc, u_int, MonHaltMultiTrace>(5, true),
};

// JBN1SASVR ------------------------------------------------------------------------------------------------
// The handlers serve both kinds, the analyzer's and the demodulator's, each with its own table of the card
// (Table: &CJbn::m_sa or &CJbn::m_demod); ConnectionOf names the table's connection class.
template <auto Table>
using ConnectionOf = typename std::remove_all_extents_t<
    std::remove_reference_t<decltype(std::declval<CJbn&>().*Table)>>::element_type;

// Connect of both kinds: the shared count, the card in service, a port that exists and is enabled.
template <auto Table> void SaDemodConnect(CBrackwaterDoc& d, const JBN1ConnectReqStc& a, u_int& r)
{
    using Connection = ConnectionOf<Table>;
    d.ReapConnections();
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard guard(d.m_lock);
        CJbn* card = d.m_jbnMgr.GetCard(a.usJBNID);
        if (!card)
        {
            r = kBad;
            return;
        }
        // m_usSaDemodCount counts analyzer and demodulator connections together, so connections of
        // one kind use up the allowance of the other. This test precedes the one for the card's
        // state: a full card that is also out of service answers DEVERR_TOO_MANY_CONNECTIONS.
        if (card->m_usSaDemodCount >= CJbn::kSaDemodConnections)
        {
            r = Status(DEVERR_TOO_MANY_CONNECTIONS);
            return;
        }
        if (card->m_usState != 1)
        {
            r = Status(DEVERR_NOT_READY);
            return;
        }
        const CJbnPort* port = card->GetPort(a.usPortID);
        if (!port || port->m_usPortState != 1) // a port index that names no port is refused as well
        {
            r = kBad;
            return;
        }
        // The shared count says nothing about which table the connections are in, so this table is
        // searched separately. A negative place must not reach the index below.
        const int place = FreePlace(card->*Table);
        if (place < 0)
        {
            r = Status(DEVERR_TOO_MANY_CONNECTIONS);
            return;
        }
        connection = std::make_shared<Connection>(d.CardModel(), a.usJBNID, a.usPortID, a.usSocketPort);
        (card->*Table)[place] = connection;
        // The count rises under the same lock as the entry is stored. Removal hands the table and
        // this count to TakeFrom together, so the two must stay in step.
        ++card->m_usSaDemodCount;
    }
    const HRESULT hr =
        connection->Socket().Connect(FieldText(a.szIPAddr), a.usSocketPort, d.m_qnb.OwnAddress());
    if (SUCCEEDED(hr))
    {
        r = kOk;
        return;
    }
    // The guard is declared after `connection`, and locals are destroyed in reverse order: at the
    // end of the function the lock is released first, and only then does the last local reference
    // go. Swapping the declarations would end the connection under the lock.
    std::lock_guard guard(d.m_lock);
    // The card is looked up again, because the pointer from the first block was only good while
    // the lock was held.
    if (CJbn* card = d.m_jbnMgr.GetCard(a.usJBNID))
        (void)TakeFrom(card->*Table, card->m_usSaDemodCount,
                       connection.get()); // `connection` ends it, unlocked
    r = Status(hr);
}

// The connection of that socket port on the card; bBadCard is set for an invalid card id.
template <typename Connection, std::size_t N>
std::shared_ptr<Connection> FindOnCard(CBrackwaterDoc& d, u_short usCard, u_short usSocketPort,
                                       std::shared_ptr<Connection> (CJbn::*table)[N], bool& bBadCard,
                                       bool bTake = false)
{
    // Serves both tables: the caller passes the member array, from which the connection class and
    // N are deduced.
    d.ReapConnections();
    std::lock_guard guard(d.m_lock);
    CJbn* card = d.m_jbnMgr.GetCard(usCard);
    // Null is returned for a bad card and for an unknown socket port alike. This flag lets callers
    // tell them apart where the answers differ.
    bBadCard = card == nullptr;
    if (!card)
        return nullptr;
    // Only the socket port is compared, and the first match wins. With bTake the entry also leaves
    // the table under this same lock; without it the caller gets a second reference and the table
    // keeps its own.
    for (auto& entry : card->*table)
        if (entry && entry->SocketPort() == usSocketPort)
            return bTake ? TakeFrom(card->*table, card->m_usSaDemodCount, entry.get()) : entry;
    return nullptr;
}

// Both reasons for a null result answer kBad here, so bBadCard is only passed because FindOnCard
// requires it.
template <auto Table> void SaDemodDisconnect(CBrackwaterDoc& d, const JBN1SAPortSocketStc& a, u_int& r)
{
    bool bBadCard = false;
    const auto connection = FindOnCard(d, a.usJBNID, a.usSocketPort, Table, bBadCard, true);
    if (!connection)
    {
        r = kBad;
        return;
    }
    EndGently(*connection);
    r = kOk;
}

// Abort and Halt: an unknown socket port answers 0 and does nothing.
template <auto Table> void SaDemodHalt(CBrackwaterDoc& d, const JBN1SAPortSocketStc& a, u_int& r)
{
    bool bBadCard = false;
    const auto connection = FindOnCard(d, a.usJBNID, a.usSocketPort, Table, bBadCard);
    if (connection)
        connection->Halt();
    // The reply depends on the card alone: a valid card gives 0 whether or not a connection was
    // halted.
    r = bBadCard ? kBad : kOk;
}

// A trace request: an unknown socket port answers DEVERR_BAD_ARGUMENT for a single trace, 0 for a multi.
template <auto Table, bool bMulti, typename Request>
void SaDemodRequest(CBrackwaterDoc& d, const Request& a, u_int& r)
{
    bool bBadCard = false;
    const auto connection = FindOnCard(d, a.usJBNID, a.usSocketPort, Table, bBadCard);
    if (!connection)
    {
        // Reads as (bBadCard || !bMulti). A bad card gives kBad for both kinds of request; on a
        // valid card a single trace gives kBad and a multi trace kOk.
        r = bBadCard || !bMulti ? kBad : kOk;
        return;
    }
    connection->RequestTraces(a, bMulti);
    r = kOk;
}

// Procedures 1 to 6 serve the analyzer and 7 to 12 repeat the same sequence for the demodulator,
// so each demodulator number is the analyzer's plus 6. Abort and Halt share one handler, hence
// SaDemodHalt appears twice for each table.
constexpr SimProcedure kSa[] = {
    SimProc<JBN1ConnectReqStc, u_int, SaDemodConnect<&CJbn::m_sa>>(1, true),
    SimProc<JBN1SAPortSocketStc, u_int, SaDemodDisconnect<&CJbn::m_sa>>(2, true),
    SimProc<JBN1SAReqStc, u_int, SaDemodRequest<&CJbn::m_sa, false, JBN1SAReqStc>>(3, true),
    SimProc<JBN1SAPortSocketStc, u_int, SaDemodHalt<&CJbn::m_sa>>(4, true),
    SimProc<JBN1SAReqStc, u_int, SaDemodRequest<&CJbn::m_sa, true, JBN1SAReqStc>>(5, true),
    SimProc<JBN1SAPortSocketStc, u_int, SaDemodHalt<&CJbn::m_sa>>(6, true),
    SimProc<JBN1ConnectReqStc, u_int, SaDemodConnect<&CJbn::m_demod>>(7, true),
    SimProc<JBN1SAPortSocketStc, u_int, SaDemodDisconnect<&CJbn::m_demod>>(8, true),
    SimProc<Jbn3DemodReqXdrStc, u_int, SaDemodRequest<&CJbn::m_demod, false, Jbn3DemodReqXdrStc>>(9, true),
    SimProc<JBN1SAPortSocketStc, u_int, SaDemodHalt<&CJbn::m_demod>>(10, true),
    SimProc<Jbn3DemodReqXdrStc, u_int, SaDemodRequest<&CJbn::m_demod, true, Jbn3DemodReqXdrStc>>(11, true),
    SimProc<JBN1SAPortSocketStc, u_int, SaDemodHalt<&CJbn::m_demod>>(12, true),
};

// JBN1ARCHIVESVR -------------------------------------------------------------------------------------------
void ArchConnect(CBrackwaterDoc& d, const JBN1ConnectReqStc& a, u_int& r)
{
    d.ReapConnections();
    std::shared_ptr<CJbnArchive> connection;
    bool bHistory = false;
    {
        std::lock_guard guard(d.m_lock);
        CJbn* card = d.m_jbnMgr.GetCard(a.usJBNID);
        if (!card)
        {
            r = kBad;
            return;
        }
        if (card->m_usArchiveCount >= CJbn::kArchiveConnections)
        {
            r = Status(DEVERR_TOO_MANY_CONNECTIONS);
            return;
        }
        // Only the existence of the port is required. Unlike SaDemodConnect, neither the card's
        // nor the port's state is looked at.
        const CJbnPort* port = card->GetPort(a.usPortID);
        if (!port)
        {
            r = kBad;
            return;
        }
        // A port may have one archive connection at a time. The later procedures rely on this, as
        // FindArchive identifies a connection by its port and not by its socket port.
        for (const auto& entry : card->m_archive)
            if (entry && entry->Port() == a.usPortID)
            {
                r = Status(DEVERR_TOO_MANY_CONNECTIONS);
                return;
            }
        const int place = FreePlace(card->m_archive);
        if (place < 0)
        {
            r = Status(DEVERR_TOO_MANY_CONNECTIONS);
            return;
        }
        // Copied while the lock is held, because BuildDirectory needs the value after the lock is
        // released, when `port` may no longer be used.
        bHistory = port->m_bHistoryDataAvail;
        connection = std::make_shared<CJbnArchive>(d.CardModel(), a.usJBNID, a.usPortID);
        card->m_archive[place] = connection;
        ++card->m_usArchiveCount;
    }
    const HRESULT hr =
        connection->Socket().Connect(FieldText(a.szIPAddr), a.usSocketPort, d.m_qnb.OwnAddress());
    // Done before kOk is set, so a client that waits for the reply finds the directory built. The
    // current time is passed as 32-bit seconds.
    connection->BuildDirectory(static_cast<std::uint32_t>(std::time(nullptr)), bHistory);
    if (SUCCEEDED(hr))
    {
        r = kOk;
        return;
    }
    // As in SaDemodConnect, the guard is declared after `connection` and so releases the lock
    // before that reference goes.
    std::lock_guard guard(d.m_lock);
    if (CJbn* card = d.m_jbnMgr.GetCard(a.usJBNID))
        (void)TakeFrom(card->m_archive, card->m_usArchiveCount,
                       connection.get()); // `connection` ends it, unlocked
    r = Status(hr);
}

// The archive connection of a port; null for an invalid card or a port without one.
std::shared_ptr<CJbnArchive> FindArchive(CBrackwaterDoc& d, u_short usCard, u_short usPort,
                                         bool bTake = false)
{
    d.ReapConnections();
    std::lock_guard guard(d.m_lock);
    CJbn* card = d.m_jbnMgr.GetCard(usCard);
    if (!card)
        return nullptr;
    // At most one entry can match, since ArchConnect refuses a second connection for the same
    // port.
    for (auto& entry : card->m_archive)
        if (entry && entry->Port() == usPort)
            return bTake ? TakeFrom(card->m_archive, card->m_usArchiveCount, entry.get()) : entry;
    return nullptr;
}

void ArchDisconnect(CBrackwaterDoc& d, const JBN1PortIdStc& a, u_int& r)
{
    const auto connection = FindArchive(d, a.usJBNID, a.usPortID, true);
    if (!connection)
    {
        r = kBad;
        return;
    }
    EndGently(*connection);
    r = kOk;
}
// FindArchive returns null for a bad card as well as for a port without a connection, so the card
// is checked separately to choose the reply.
void ArchPurge(CBrackwaterDoc& d, const JBN1PortIdStc& a, u_int& r)
{
    bool bValidCard = false;
    {
        // The block ends before FindArchive is called, because that function takes the lock
        // itself.
        std::lock_guard guard(d.m_lock);
        bValidCard = d.m_jbnMgr.IsValidCard(a.usJBNID);
    }
    if (const auto connection = FindArchive(d, a.usJBNID, a.usPortID))
        connection->Purge();
    r = bValidCard ? kOk : kBad; // also without a connection
}
// The connection writes its result straight into r.DirInfo. Without a connection only ulReturn is
// set and DirInfo stays as it came in.
void ArchFindFirst(CBrackwaterDoc& d, const JBN1ArchFindReqStc& a, JBN1RetArchDirInfoStc& r)
{
    const auto connection = FindArchive(d, a.usJBNID, a.usPortID);
    r.ulReturn = connection ? Status(connection->FindDirInfoFirst(a.ulTime, r.DirInfo)) : kBad;
}
void ArchFindNext(CBrackwaterDoc& d, const JBN1ArchFindReqStc& a, JBN1RetArchDirInfoStc& r)
{
    const auto connection = FindArchive(d, a.usJBNID, a.usPortID);
    r.ulReturn = connection ? Status(connection->FindDirInfoNext(a.ulTime, r.DirInfo)) : kBad;
}
// One body for the archive requests that differ only in their type and in the CJbnArchive method
// they call. Fn is a template argument, so each pairing in kArchive is checked at compile time.
// The method fills r.nHandle, which is not touched when there is no connection.
template <typename Request, HRESULT (CJbnArchive::*Fn)(const Request&, short&)>
void ArchRequest(CBrackwaterDoc& d, const Request& a, JBN1ArchRetStc& r)
{
    const auto connection = FindArchive(d, a.usJBNID, a.usPortID);
    r.ulReturn = connection ? Status(((*connection).*Fn)(a, r.nHandle)) : kBad;
}
// No request of this kind yields a trace: an existing connection answers DEVERR_NO_ARCHIVE_DATA,
// and a missing one kBad. The handle is not set.
void ArchMultFreqTime(CBrackwaterDoc& d, const JBN1MultFreqTimeTraceReqStc& a, JBN1ArchRetStc& r)
{
    r.ulReturn = FindArchive(d, a.usJBNID, a.usPortID) ? Status(DEVERR_NO_ARCHIVE_DATA) : kBad;
}
// Separate from ArchRequest because ReqMultTraceNext takes only the handle and no request.
void ArchNext(CBrackwaterDoc& d, const JBN1PortIdStc& a, JBN1ArchRetStc& r)
{
    const auto connection = FindArchive(d, a.usJBNID, a.usPortID);
    r.ulReturn = connection ? Status(connection->ReqMultTraceNext(r.nHandle)) : kBad;
}
void ArchAbort(CBrackwaterDoc& d, const JBN1PortIdStc& a, u_int& r)
{
    r = FindArchive(d, a.usJBNID, a.usPortID) ? kOk : kBad;
}

// Procedures 6 to 9 are instances of ArchRequest, each with its own request type and method. The
// two must agree, as must the types given to SimProc.
constexpr SimProcedure kArchive[] = {
    SimProc<JBN1ConnectReqStc, u_int, ArchConnect>(1, true),
    SimProc<JBN1PortIdStc, u_int, ArchDisconnect>(2, true),
    SimProc<JBN1PortIdStc, u_int, ArchPurge>(3, true),
    SimProc<JBN1ArchFindReqStc, JBN1RetArchDirInfoStc, ArchFindFirst>(4, true),
    SimProc<JBN1ArchFindReqStc, JBN1RetArchDirInfoStc, ArchFindNext>(5, true),
    SimProc<JBN1SumTraceReqStc, JBN1ArchRetStc, ArchRequest<JBN1SumTraceReqStc, &CJbnArchive::ReqSumTrace>>(
        6, true),
    SimProc<JBN1TimeTraceReqStc, JBN1ArchRetStc,
            ArchRequest<JBN1TimeTraceReqStc, &CJbnArchive::ReqTimeTrace>>(7, true),
    SimProc<JBN1MultTraceReqStc, JBN1ArchRetStc,
            ArchRequest<JBN1MultTraceReqStc, &CJbnArchive::ReqMultTrace>>(8, true),
    SimProc<JBN1MultDTWTraceReqStc, JBN1ArchRetStc,
            ArchRequest<JBN1MultDTWTraceReqStc, &CJbnArchive::ReqMultDayTimeWindowTrace>>(9, true),
    SimProc<JBN1MultFreqTimeTraceReqStc, JBN1ArchRetStc, ArchMultFreqTime>(10, true),
    SimProc<JBN1PortIdStc, JBN1ArchRetStc, ArchNext>(11, true),
    SimProc<JBN1PortIdStc, u_int, ArchAbort>(12, true),
};

// Each program has its own one-element array, so that the accessors below can hand out the three
// programs separately.
const SimProgram kSaPrograms[] = {
    {"JBN1SASVR", "JBN1SASVRVERS", JBN1SASVR, kSa},
};

const SimProgram kArchivePrograms[] = {
    {"JBN1ARCHIVESVR", "JBN1ARCHIVESVRVERS", JBN1ARCHIVESVR, kArchive},
};

const SimProgram kMonDataPrograms[] = {
    {"JBN1MONDATASVR", "JBN1MONDATASVRVERS", JBN1MONDATASVR, kMonData},
};
} // namespace

// The span refers to an array with static storage, so callers may keep it without copying; the
// same holds for the two functions below.
std::span<const SimProgram> JbnMonDataPrograms()
{
    return kMonDataPrograms;
}

std::span<const SimProgram> JbnSaPrograms()
{
    return kSaPrograms;
}

std::span<const SimProgram> JbnArchivePrograms()
{
    return kArchivePrograms;
}
