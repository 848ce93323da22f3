// The card programs that push data on data sockets, version 1: JBN1MONDATASVR.x (live monitoring data).
// Their procedures take the model lock themselves, only around their model work: they connect sockets
// and wait for senders with it released. Each first reaps the connections that were retired meanwhile.
#include "Simulator/SimRpcProgram.h"

#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/CJbnMonData.h"
#include "Simulator/SimText.h"

#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/JBN1MONDATASVR.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace
{
const u_int kOk = 0;
const u_int kBad = static_cast<u_int>(DEVERR_BAD_ARGUMENT);

u_int Status(HRESULT hr)
{
    return static_cast<u_int>(hr);
}

// How long Disconnect lets a running round finish before it cuts the socket.
constexpr auto kDisconnectGrace = std::chrono::milliseconds(2000);

template <typename Connection> void EndGently(Connection& connection)
{
    connection.RequestStop(false);
    const auto until = std::chrono::steady_clock::now() + kDisconnectGrace;
    while (connection.IsBusy() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    connection.Join();
}

// JBN1MONDATASVR -------------------------------------------------------------------------------------------
void MonConnect(CBrackwaterDoc& d, const JBN1MonConnectReqStc& a, u_int& r)
{
    d.ReapConnections();
    std::shared_ptr<CJbnMonData> connection;
    {
        std::lock_guard guard(d.m_lock);
        const int place = d.m_jbnMgr.FreeMonDataPlace();
        if (place < 0)
        {
            std::fputs("Too many connections already in use....Sorry\n", stdout);
            std::fflush(stdout);
            r = Status(DEVERR_TOO_MANY_CONNECTIONS);
            return;
        }
        if (a.usNumPorts == 0 || a.usNumPorts > CJbnMgr::kMonDataConnections)
        {
            r = kBad;
            return;
        }
        std::vector<std::pair<std::uint16_t, std::uint16_t>> ports;
        for (u_short i = 0; i < a.usNumPorts; ++i)
        {
            const CJbn* card = d.m_jbnMgr.GetCard(a.Ports[i].usJBNID);
            const CJbnPort* port = card ? card->GetPort(a.Ports[i].usPortID) : nullptr;
            if (!card || card->m_usState != 1 || !port || port->m_usMonState != 1 || port->m_usPortState != 1)
            {
                r = Status(DEVERR_NOT_READY);
                return;
            }
            ports.emplace_back(a.Ports[i].usJBNID, a.Ports[i].usPortID);
        }
        connection = std::make_shared<CJbnMonData>(d, a.usSocketPort, std::move(ports));
        d.m_jbnMgr.PutMonData(place, connection);
    }
    const HRESULT hr = connection->Socket().Connect(FieldText(a.szIPAddr), a.usSocketPort);
    if (SUCCEEDED(hr))
    {
        r = kOk;
        return;
    }
    {
        std::lock_guard guard(d.m_lock);
        (void)d.m_jbnMgr.TakeMonData(connection.get());
    }
    r = Status(hr);
}
std::shared_ptr<CJbnMonData> FindMonData(CBrackwaterDoc& d, u_short id)
{
    d.ReapConnections();
    std::lock_guard guard(d.m_lock);
    return d.m_jbnMgr.FindMonData(id);
}
void MonDisconnect(CBrackwaterDoc& d, const JBN1MonDataReqStc& a, u_int& r)
{
    std::shared_ptr<CJbnMonData> connection;
    {
        d.ReapConnections();
        std::lock_guard guard(d.m_lock);
        connection = d.m_jbnMgr.FindMonData(a.usSocketPort);
        if (connection)
            (void)d.m_jbnMgr.TakeMonData(connection.get());
    }
    if (!connection)
    {
        r = kBad;
        return;
    }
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

constexpr SimProcedure kMonData[] = {
    SimProc<JBN1MonConnectReqStc, u_int, MonConnect>(1, true),
    SimProc<JBN1MonDataReqStc, u_int, MonDisconnect>(2, true),
    SimProc<JBN1MonDataReqStc, u_int, MonReqSnglTrace>(3, true),
    SimProc<JBN1MonDataReqStc, u_int, MonReqMultiTrace>(4, true),
    SimProc<JBN1MonDataReqStc, u_int, MonHaltMultiTrace>(5, true),
};

const SimProgram kMonDataPrograms[] = {
    {"JBN1MONDATASVR", "JBN1MONDATASVRVERS", JBN1MONDATASVR, kMonData},
};
} // namespace

std::span<const SimProgram> JbnMonDataPrograms()
{
    return kMonDataPrograms;
}
