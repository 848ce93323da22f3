/*
 * Looks up cards and ports by number and reads or changes their values; a bad number gives
 * DEVERR_BAD_ARGUMENT, 0 or null and changes no card. Data connections take a second path: under
 * the model lock they are entered in a table, taken out again or moved to m_retired. The caller
 * fetches that list with TakeRetired and joins the connections after releasing the lock, because a
 * sender whose message failed needs the same lock for RetireFailed. A table and its count have to
 * change within one hold of the lock.
 */
#include "Simulator/CJbnMgr.h"

#include "Simulator/CJbnArchive.h"
#include "Simulator/CJbnDemod.h"
#include "Simulator/CJbnMonData.h"
#include "Simulator/CJbnSA.h"
#include "Simulator/CModelLock.h"
#include "Simulator/SimSerialize.h"

#include "Interfaces/Device/DeviceStatus.h"

#include "Log/Assert.h"

#include <utility>

CJbnMgr::CJbnMgr()
{
    // Card ids start at 1: index 0 holds card 1 and index 14 card 15, which GetCard undoes with
    // usCard - 1.
    for (int i = 0; i < kCards; ++i)
        m_cards[i] = std::make_unique<CJbn>(static_cast<std::uint16_t>(i + 1));
}

// The new object's card pointers start null, so the assignment takes its make_unique branch and
// the copy gets cards of its own.
CJbnMgr::CJbnMgr(const CJbnMgr& other)
{
    *this = other;
}

CJbnMgr::~CJbnMgr()
{
    m_pModelLock = nullptr; // nobody else reaches the manager any more
    // ResetConnections tells the connections to stop and moves them to the retired list; only then
    // does Join wait for them one by one. With the lock pointer cleared, AssertLocked passes
    // although no lock is held.
    ResetConnections();
    for (const auto& connection : TakeRetired())
        connection->Join();
}

CJbnMgr& CJbnMgr::operator=(const CJbnMgr& other)
{
    if (this == &other)
        return *this;
    for (int i = 0; i < kCards; ++i)
    {
        // Assigning in place keeps the card object, so pointers to it stay valid. A card present
        // on one side only is created as a copy or dropped.
        if (m_cards[i] && other.m_cards[i])
            *m_cards[i] = *other.m_cards[i];
        else
            m_cards[i] = other.m_cards[i] ? std::make_unique<CJbn>(*other.m_cards[i]) : nullptr;
    }
    m_bEventClient = other.m_bEventClient;
    m_bLimitEventsEnabled = other.m_bLimitEventsEnabled;
    m_firmwareFolder = other.m_firmwareFolder;
    return *this;
}

CJbnPort* CJbnMgr::GetPort(std::uint16_t usCard, std::uint16_t usPort)
{
    CJbn* card = GetCard(usCard);
    return card ? card->GetPort(usPort) : nullptr;
}

const CJbnPort* CJbnMgr::GetPort(std::uint16_t usCard, std::uint16_t usPort) const
{
    const CJbn* card = GetCard(usCard);
    return card ? card->GetPort(usPort) : nullptr;
}

std::uint32_t CJbnMgr::GetUid(std::uint16_t usCard) const
{
    const CJbn* card = GetCard(usCard);
    return card ? card->m_ulUID : 0;
}

// On failure ulUid is left untouched, so the caller must look at the result before using it.
HRESULT CJbnMgr::GetPortUid(std::uint16_t usCard, std::uint16_t usPort, std::uint32_t& ulUid) const
{
    const CJbnPort* port = GetPort(usCard, usPort);
    if (!port)
        return DEVERR_BAD_ARGUMENT;
    ulUid = port->m_ulUID;
    return S_OK;
}

HRESULT CJbnMgr::GetPortLabel(std::uint16_t usCard, std::uint16_t usPort, std::string& label) const
{
    const CJbnPort* port = GetPort(usCard, usPort);
    if (!port)
        return DEVERR_BAD_ARGUMENT;
    label = FieldText(port->m_szLabel);
    return S_OK;
}

HRESULT CJbnMgr::SetFreqRange(std::uint16_t usCard, double dStart, double dStop)
{
    CJbn* card = GetCard(usCard);
    if (!card)
        return DEVERR_BAD_ARGUMENT;
    card->m_dFreqStart = dStart;
    card->m_dFreqStop = dStop;
    return S_OK;
}

HRESULT CJbnMgr::SetModelNo(std::uint16_t usCard, const std::string& model)
{
    CJbn* card = GetCard(usCard);
    if (!card)
        return DEVERR_BAD_ARGUMENT;
    CopyToField(card->m_szModelNo, model);
    return S_OK;
}

HRESULT CJbnMgr::SetSerialNo(std::uint16_t usCard, const std::string& serial)
{
    CJbn* card = GetCard(usCard);
    if (!card)
        return DEVERR_BAD_ARGUMENT;
    CopyToField(card->m_szSerialNo, CutToField(serial, 15));
    return S_OK;
}

HRESULT CJbnMgr::SetFirmwareRev(std::uint16_t usCard, int nType, const std::string& revision)
{
    CJbn* card = GetCard(usCard);
    if (!card)
        return DEVERR_BAD_ARGUMENT;
    // Type 3 goes to slot 3, while 0, 5 or a negative type falls back to slot 0. GetFirmwareRev
    // maps types the same way, so a revision is read from where it was written.
    CopyToField(card->m_szFirmwareRev[nType >= 1 && nType <= 4 ? nType : 0], revision);
    return S_OK;
}

const char* CJbnMgr::GetFirmwareRev(std::uint16_t usCard, int nType) const
{
    // A bad card gives null rather than an empty string, so the caller must test the pointer
    // before reading text from it.
    const CJbn* card = GetCard(usCard);
    return card ? card->m_szFirmwareRev[nType >= 1 && nType <= 4 ? nType : 0] : nullptr;
}

std::uint32_t CJbnMgr::GetCalibTime(std::uint16_t usCard) const
{
    const CJbn* card = GetCard(usCard);
    return card ? card->m_ulCalibTime : 0;
}

std::uint32_t CJbnMgr::GetCalibDueTime(std::uint16_t usCard) const
{
    const CJbn* card = GetCard(usCard);
    return card ? card->m_ulCalibDueTime : 0;
}

HRESULT CJbnMgr::GetHistoryDataAvail(std::uint16_t usCard, std::uint16_t usPort, bool& bAvail) const
{
    const CJbnPort* port = GetPort(usCard, usPort);
    if (!port)
        return DEVERR_BAD_ARGUMENT;
    bAvail = port->m_bHistoryDataAvail;
    return S_OK;
}

HRESULT CJbnMgr::SetHistoryDataAvail(std::uint16_t usCard, std::uint16_t usPort, bool bAvail)
{
    CJbnPort* port = GetPort(usCard, usPort);
    if (!port)
        return DEVERR_BAD_ARGUMENT;
    port->m_bHistoryDataAvail = bAvail;
    return S_OK;
}

HRESULT CJbnMgr::SetThresholdStats(std::uint16_t usCard, std::uint16_t usPort, int k,
                                   const SimThresholdStats& stats)
{
    CJbnPort* port = GetPort(usCard, usPort);
    // Everything is checked before the copy, so a refused call leaves the port's earlier
    // statistics as they were. A count equal to kMaxStatPoints is still accepted.
    if (!port || k < 0 || k >= CJbnPort::kThresholds || stats.usNumPoints > CJbnPort::kMaxStatPoints)
        return DEVERR_BAD_ARGUMENT;
    port->m_thresholdStats[k] = stats;
    return S_OK;
}

SimEvent CJbnMgr::LimitStatusEvent(const CJbnPort& port)
{
    SimEvent e;
    e.ulEventID = 0x30007;
    e.ulSrcUID = port.m_ulUID;
    e.nPriority = 1;
    e.uPayloadLen = 5;
    // One word per limit: with only limit 2 violated the payload is 0, 0, 1, 0, 0.
    for (int k = 0; k < CJbnPort::kLimits; ++k)
        e.ulPayload[k] = port.m_bLimitViolated[k] ? 1 : 0;
    return e;
}

std::vector<SimEvent> CJbnMgr::LimitStatusEvents() const
{
    std::vector<SimEvent> events;
    for (std::uint16_t c = 1; c <= kCards; ++c)
    {
        const CJbn* card = GetCard(c);
        if (!card)
            continue;
        // Ports count from 0 while cards count from 1; a missing card or port adds no event.
        for (std::uint16_t p = 0; p < CJbn::kPorts; ++p)
            if (const CJbnPort* port = card->GetPort(p))
                events.push_back(LimitStatusEvent(*port));
    }
    return events;
}

HRESULT CJbnMgr::SetLimitExceeded(std::uint16_t usCard, std::uint16_t usPort, int k, bool bExceeded,
                                  SimEvent& event)
{
    CJbnPort* port = GetPort(usCard, usPort);
    if (!port || !CJbnPort::IsValidLimit(k))
        return DEVERR_BAD_ARGUMENT;
    (void)port->SetLimitViolated(k, bExceeded); // refuses only a bad k, checked above
    // The reset drops whatever the caller's event held. Three payload words are announced but only
    // two are set below, so the third keeps its initial value.
    event = SimEvent{};
    event.ulEventID = bExceeded ? 0x30008 : 0x3000b;
    event.ulSrcUID = port->m_ulUID;
    event.nPriority = 1;
    event.uPayloadLen = 3;
    event.ulPayload[0] = static_cast<std::uint32_t>(k);
    event.ulPayload[1] = port->m_usLimitType[k];
    return S_OK;
}

HRESULT CJbnMgr::EnableAllPorts(std::uint16_t usCard)
{
    CJbn* card = GetCard(usCard);
    if (!card)
        return DEVERR_BAD_ARGUMENT;
    for (auto& port : card->m_ports)
        if (port)
            port->m_usPortState = 1;
    return S_OK;
}

HRESULT CJbnMgr::InstallSoftware(std::uint16_t usCard, std::string_view name)
{
    bool bCreate = false;
    // Install runs before the card check, so a request that creates a file succeeds even with an
    // invalid card number. Only an existing file goes on to change revision slot 0.
    const HRESULT hr = CFirmwareFolder::Install(m_firmwareFolder, name, bCreate);
    if (FAILED(hr) || bCreate)
        return hr;
    if (!IsValidCard(usCard))
        return DEVERR_BAD_ARGUMENT;
    return SetFirmwareRev(usCard, 0, "1.2");
}

void CJbnMgr::AssertLocked() const
{
    // Until GuardWith has named a lock the check passes, which lets a manager on its own and the
    // destructor use the tables.
    ZP_ASSERT(!m_pModelLock || m_pModelLock->HeldByThisThread(),
              "the caller holds the model lock while it uses the card data connection tables");
}

std::shared_ptr<CJbnMonData> CJbnMgr::FindMonData(std::uint16_t usConnectionId) const
{
    AssertLocked();
    // The shared pointer returned keeps the connection alive for the caller, even if it leaves the
    // table once the lock is released.
    for (const auto& connection : m_monData)
        if (connection && connection->ConnectionId() == usConnectionId)
            return connection;
    return nullptr;
}

int CJbnMgr::FreeMonDataPlace() const
{
    AssertLocked();
    return FreePlace(m_monData);
}

// The place comes from FreeMonDataPlace under the same hold of the lock, or another caller could
// fill it in between; a result of -1 must be handled before this call.
void CJbnMgr::PutMonData(int place, std::shared_ptr<CJbnMonData> connection)
{
    AssertLocked();
    ZP_ASSERT(place >= 0 && place < kMonDataConnections && !m_monData[place],
              "a new monitoring-data connection goes to a free place");
    m_monData[place] = std::move(connection);
    ++m_usMonDataCount;
}

std::shared_ptr<CJbnMonData> CJbnMgr::TakeMonData(const CJbnMonData* connection)
{
    AssertLocked();
    return TakeFrom(m_monData, m_usMonDataCount, connection);
}

// Unlike Retire, this does not call RequestStop. It only moves the connection to the retired list
// so that another thread can join it, as a thread cannot join itself. A connection found in no
// table, for example one already retired, changes nothing.
void CJbnMgr::RetireFailed(const CSimConnection* connection)
{
    AssertLocked();
    const auto retire = [this, connection](auto& table, std::uint16_t& count)
    {
        if (auto taken = TakeFrom(table, count, connection))
        {
            m_retired.push_back(std::move(taken));
            return true;
        }
        return false;
    };
    if (retire(m_monData, m_usMonDataCount))
        return;
    // The analyzer and demodulator tables share one count, so both searches pass m_usSaDemodCount.
    // The chain stops at the first table that held the connection, so only one count goes down.
    for (auto& card : m_cards)
        if (card &&
            (retire(card->m_sa, card->m_usSaDemodCount) || retire(card->m_demod, card->m_usSaDemodCount) ||
             retire(card->m_archive, card->m_usArchiveCount)))
            return;
}

void CJbnMgr::Retire(std::shared_ptr<CSimConnection> connection)
{
    AssertLocked();
    if (!connection)
        return;
    // The stop request has to come before the move, which leaves the local pointer empty. Waiting
    // for the end is left to whoever calls TakeRetired.
    connection->RequestStop(true);
    m_retired.push_back(std::move(connection));
}

std::vector<std::shared_ptr<CSimConnection>> CJbnMgr::TakeRetired()
{
    AssertLocked();
    // The exchange leaves the member empty, so a second call does not hand out the same
    // connections again.
    return std::exchange(m_retired, {});
}

void CJbnMgr::ResetConnections()
{
    AssertLocked();
    for (auto& card : m_cards)
    {
        if (!card)
            continue;
        card->ResetConnections();
        // Each place is emptied as its connection is handed over, and Retire ignores the free
        // ones. TakeFrom is not involved here, so the counts are set to 0 separately below.
        for (auto& entry : card->m_sa)
            Retire(std::exchange(entry, nullptr));
        for (auto& entry : card->m_demod)
            Retire(std::exchange(entry, nullptr));
        for (auto& entry : card->m_archive)
            Retire(std::exchange(entry, nullptr));
        card->m_usSaDemodCount = 0;
        card->m_usArchiveCount = 0;
    }
    for (auto& entry : m_monData)
        Retire(std::exchange(entry, nullptr));
    m_usMonDataCount = 0;
    m_bEventClient = false;
    m_bLimitEventsEnabled = false;
}

void CJbnMgr::Serialize(CSimArchive& ar)
{
    // The cards come in index order and the flag last. This order is the layout of the manager's
    // part of the document, so changing it would break the reading of stored ones.
    for (auto& card : m_cards)
        card->Serialize(ar);
    sim_ar::Byte(ar, m_bLimitEventsEnabled);
}
