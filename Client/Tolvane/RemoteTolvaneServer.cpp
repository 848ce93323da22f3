/*
 * Puts the remoting proxies behind the analyzer's own interfaces. CRemoteTolvaneServer keeps the
 * machine and identity as one pair under a lock; its methods work from a copy of it, and the
 * demodulation and snapshot objects they make are adapters around a proxy. An adapter turns the
 * interface's types into the wire's and back, runs its proxy calls through Modal (Ping goes
 * through ViewerPing) and returns the HRESULT unchanged. Converted out values are written even
 * when a call fails, so test the HRESULT before using them. SetServer has to come before the first
 * creation; until then the machine is empty and the identity null.
 */
#include "Client/Tolvane/RemoteTolvaneServer.h"

#include "Client/ViewerCommon/ViewerRemote.h"

#include "Common/ZPRemoteServerClock.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibDemod.h"
#include "HOBRINLib.h"

namespace
{
namespace TB = Zephrin::Brenmarsh;
namespace TH = Zephrin::Hobrin;

constexpr CLSID kTolvaneSnapshotLogClass = MakeGuid("{0210A375-4718-4213-90FB-2E289EA9486F}");

// The connection id is unsigned in the interface and int on the wire. The casts undo each other: a
// server id of -1 reaches the caller as 4294967295 and goes back as -1 in later calls.
class CRemoteTolvaneDemodData final : public ITolvaneDemodData
{
public:
    // Takes a share of the object and of its proxy, but only borrows info: Ping passes that
    // pointer on, so it has to outlive this adapter.
    CRemoteTolvaneDemodData(std::shared_ptr<zp::remote::CRemoteObject> object,
                            std::shared_ptr<TB::IDemodulationDataPrx> data, CViewerServerInfo* info)
        : m_object(std::move(object)), m_data(std::move(data)), m_pInfo(info)
    {
    }
    HRESULT DemodConnect(long token, long uid, short queueSize, unsigned& id) override
    {
        // Starts at 0, so a call that leaves it unset yields id 0 and no stray value.
        int connection = 0;
        // The lambda borrows locals by reference, here and in the other calls, so it relies on
        // Modal returning only once the call is over.
        const HRESULT hr =
            zp::remote::Modal([&] { return m_data->DemodConnect(token, uid, queueSize, connection); });
        id = static_cast<unsigned>(connection);
        return hr;
    }
    HRESULT DemodCheckConnection(unsigned id, long uid) override
    {
        return zp::remote::Modal([&] { return m_data->DemodCheckConnection(static_cast<int>(id), uid); });
    }
    HRESULT DemodDisconnect(unsigned id, long uid) override
    {
        return zp::remote::Modal([&] { return m_data->DemodDisconnect(static_cast<int>(id), uid); });
    }
    HRESULT DemodReqMultTrace(unsigned id, long uid, long interval) override
    {
        return zp::remote::Modal(
            [&] { return m_data->DemodReqMultTrace(static_cast<int>(id), uid, static_cast<int>(interval)); });
    }
    HRESULT DemodHaltMultTrace(unsigned id, long uid) override
    {
        return zp::remote::Modal([&] { return m_data->DemodHaltMultTrace(static_cast<int>(id), uid); });
    }
    // Receives the trace in the wire's nested structure and flattens its constellation, FFT and
    // equalizer blocks into out; traces goes to the proxy directly.
    HRESULT DemodReadTrace(unsigned id, long uid, short mode, DemodWireData& out, short& traces) override
    {
        TB::DemodData data;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_data->DemodReadTrace(static_cast<int>(id), uid, mode, data, traces); });
        // Nothing here looks at hr: a failed read also overwrites out, so a caller cannot count on
        // its previous trace still being there.
        out.sequenceNumber = static_cast<std::uint32_t>(data.ulMsgSeqNum);
        out.timeStamp = static_cast<std::uint32_t>(data.timeStamp);
        out.status = data.status;
        out.carrierLevel = data.carrierLevel;
        out.carrierOffset = data.carrierOffset;
        out.symbolOffset = data.symbolOffset;
        out.mer = data.mer;
        out.mode = data.mode;
        out.macAddressLow = static_cast<std::uint32_t>(data.macAddressLow);
        out.macAddressHigh = static_cast<std::uint32_t>(data.macAddressHigh);
        out.erredSymbols = data.constellationData.numErredSymbols;
        out.constellationLength = data.constellationData.length;
        // The three sample blocks are moved instead of copied; data is a local and these members
        // are not read again.
        out.constellation = std::move(data.constellationData.data);
        out.fftStart = static_cast<std::uint32_t>(data.fftData.startFreq);
        out.fftStep = static_cast<std::uint32_t>(data.fftData.stepFreq);
        out.fftLength = data.fftData.length;
        out.fft = std::move(data.fftData.data);
        out.eqLength = data.eqData.length;
        out.eq = std::move(data.eqData.data);
        return hr;
    }
    HRESULT DemodPutFrequency(unsigned id, long uid, std::uint32_t hz) override
    {
        // The wire carries a signed int, so the value stays positive up to 2147483647 Hz;
        // 3000000000 would travel as -1294967296.
        return zp::remote::Modal(
            [&] { return m_data->DemodPutFrequency(static_cast<int>(id), uid, static_cast<int>(hz)); });
    }
    HRESULT DemodPutCarrierLevel(unsigned id, long uid, short level) override
    {
        return zp::remote::Modal([&]
                                 { return m_data->DemodPutCarrierLevel(static_cast<int>(id), uid, level); });
    }
    HRESULT DemodPutSymbolRate(unsigned id, long uid, std::uint16_t rate) override
    {
        // The same bits travel as a signed short: a rate of 40000 goes out as -25536, and the
        // receiver has to read it as unsigned.
        return zp::remote::Modal(
            [&] { return m_data->DemodPutSymbolRate(static_cast<int>(id), uid, static_cast<short>(rate)); });
    }
    HRESULT DemodPutMode(unsigned id, long uid, short mode) override
    {
        return zp::remote::Modal([&] { return m_data->DemodPutMode(static_cast<int>(id), uid, mode); });
    }
    HRESULT Ping() override { return ViewerPing(m_data, m_pInfo); }

private:
    // Declared before the proxy, so it is destroyed after it: the proxy's share goes first, the
    // object's last.
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<TB::IDemodulationDataPrx> m_data;
    CViewerServerInfo* m_pInfo;
};

// Calls here have two outcomes, the HRESULT and the server's own result. The result comes through
// a local int that starts at 0, because the wire's type is int and the interface's is long.
class CRemoteTolvaneSnapshotLog final : public ITolvaneSnapshotLog
{
public:
    CRemoteTolvaneSnapshotLog(std::shared_ptr<zp::remote::CRemoteObject> object,
                              std::shared_ptr<TH::IDemodAnalyzerSnapshotLogPrx> log)
        : m_object(std::move(object)), m_log(std::move(log))
    {
    }
    HRESULT LogSnapshot(long token, long sourceId, const std::string& label, double time,
                        long& result) override
    {
        TH::HeaderInfo header{static_cast<int>(sourceId), label, time};
        int r = 0;
        const HRESULT hr = zp::remote::Modal([&] { return m_log->LogSnapshot(token, header, r); });
        result = r;
        return hr;
    }
    HRESULT LogOCData(long token, const std::vector<std::uint8_t>& data, long& result) override
    {
        // Copied into the wire's sequence type; the length sent is taken from this copy, so the
        // two agree, and empty data sends length 0.
        TH::ByteSeq bytes(data.begin(), data.end());
        int r = 0;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_log->LogOCData(token, static_cast<int>(bytes.size()), bytes, r); });
        result = r;
        return hr;
    }
    HRESULT LogProperties(long token, const TH::DemodHistory& history, long& result) override
    {
        int r = 0;
        const HRESULT hr = zp::remote::Modal([&] { return m_log->LogProperties(token, history, r); });
        result = r;
        return hr;
    }
    HRESULT RetrieveSnapshot(long token, long uid, std::string& label, std::string& user,
                             long& result) override
    {
        int r = 0;
        const HRESULT hr =
            zp::remote::Modal([&] { return m_log->RetrieveSnapshot(token, uid, label, user, r); });
        result = r;
        return hr;
    }
    HRESULT RetrieveProperties(long token, TH::DemodHistory& history, long& result) override
    {
        int r = 0;
        const HRESULT hr = zp::remote::Modal([&] { return m_log->RetrieveProperties(token, history, r); });
        result = r;
        return hr;
    }
    HRESULT RetrieveOCData(long token, std::uint32_t bufferLength, std::vector<std::uint8_t>& data,
                           long& result) override
    {
        int r = 0;
        int size = 0;
        TH::ByteSeq bytes;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_log->RetrieveOCData(token, static_cast<int>(bufferLength), size, bytes, r); });
        // Replaces the caller's old contents. The new size is that of the sequence received, not
        // bufferLength.
        data.assign(bytes.begin(), bytes.end());
        result = r;
        return hr;
    }

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<TH::IDemodAnalyzerSnapshotLogPrx> m_log;
};
} // namespace

// Affects later creations only: a demodulation adapter already made keeps the identity it was
// given.
void CRemoteTolvaneServer::SetServer(const std::string& machine, CViewerServerInfo* info)
{
    std::lock_guard lock(m_lock);
    m_strMachine = machine;
    m_pInfo = info;
}

// Returns copies taken under one lock, so machine and identity belong together and no remote call
// runs with the lock held.
std::pair<std::string, CViewerServerInfo*> CRemoteTolvaneServer::Server()
{
    std::lock_guard lock(m_lock);
    return {m_strMachine, m_pInfo};
}

// The class comes from the caller, unlike the snapshot log's fixed one. info is passed twice: for
// the creation itself, and at the end as the adapter's third constructor argument.
HRESULT CRemoteTolvaneServer::CreateDemodData(REFCLSID clsid, std::unique_ptr<ITolvaneDemodData>& made)
{
    const auto [machine, info] = Server();
    return ViewerCreateMade<CRemoteTolvaneDemodData, TB::IDemodulationDataPrx>(
        clsid, machine, info, "IDemodulationData", made, info);
}

HRESULT CRemoteTolvaneServer::CreatePermission(std::unique_ptr<ITolvanePermission>& made)
{
    const auto [machine, info] = Server();
    return ViewerCreatePermission(machine, info, made);
}

HRESULT CRemoteTolvaneServer::CreateSnapshotLog(std::unique_ptr<ITolvaneSnapshotLog>& made)
{
    const auto [machine, info] = Server();
    return ViewerCreateMade<CRemoteTolvaneSnapshotLog, TH::IDemodAnalyzerSnapshotLogPrx>(
        kTolvaneSnapshotLogClass, machine, info, "IDemodAnalyzerSnapshotLog", made);
}

HRESULT CRemoteTolvaneServer::GetReportData(long token, long uid, TolvaneReportData& data)
{
    const auto [machine, info] = Server();
    return ViewerGetPortReport(machine, info, token, uid, data);
}

// Makes a new clock object for each call. If that fails, date keeps its old value; if the time
// call fails, date is still written, from a local that starts at 0.
HRESULT CRemoteTolvaneServer::GetServerTime(double& date)
{
    std::unique_ptr<IZPServerClock> clock;
    if (const HRESULT hr = CZPRemoteServerClock::Create(Server().first, &clock); FAILED(hr))
        return hr;
    DATE now = 0;
    const HRESULT hr = clock->GetServerTime(&now);
    date = now;
    return hr;
}
