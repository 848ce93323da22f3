// The simulated unit's fifteen monitor cards (ids 1 to 15, all present from construction), the
// monitoring-data and limit-event client flags of the whole unit, and the card manager's part of the
// document. Callers hold the document's model lock (the connection tables check it once GuardWith named
// the lock).
#pragma once

#include "Simulator/CEventManager.h"
#include "Simulator/CFirmwareFolder.h"
#include "Simulator/CJbn.h"
#include "Simulator/SimMessages.h"

#include "Com/HResult.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CSimArchive;
class CSimConnection;
class CJbnMonData;
class CModelLock;

class CJbnMgr
{
public:
    static constexpr int kCards = 15;

    static constexpr int kMonDataConnections = 8;

    CJbnMgr();
    // Ends every data connection (without the model lock).
    ~CJbnMgr();
    // The lock that guards this manager (the document's model lock): the connection tables check that
    // their callers hold it. A manager without one (a model on its own) checks nothing. Not copied.
    void GuardWith(const CModelLock& lock) { m_pModelLock = &lock; }
    // Copies the model; the data connections, their tables and counts and the window sinks are not copied
    // (the object keeps its own), and cards are assigned in place.
    CJbnMgr(const CJbnMgr& other);
    CJbnMgr& operator=(const CJbnMgr& other);

    void Serialize(CSimArchive& ar);

    bool IsValidCard(std::uint16_t usCard) const
    {
        return usCard >= 1 && usCard <= kCards && m_cards[usCard - 1];
    }
    CJbn* GetCard(std::uint16_t usCard) { return IsValidCard(usCard) ? m_cards[usCard - 1].get() : nullptr; }
    const CJbn* GetCard(std::uint16_t usCard) const
    {
        return IsValidCard(usCard) ? m_cards[usCard - 1].get() : nullptr;
    }
    CJbnPort* GetPort(std::uint16_t usCard, std::uint16_t usPort);
    const CJbnPort* GetPort(std::uint16_t usCard, std::uint16_t usPort) const;

    // The card's UID; 0 for an invalid card.
    std::uint32_t GetUid(std::uint16_t usCard) const;
    HRESULT GetPortUid(std::uint16_t usCard, std::uint16_t usPort, std::uint32_t& ulUid) const;
    HRESULT GetPortLabel(std::uint16_t usCard, std::uint16_t usPort, std::string& label) const;
    HRESULT SetFreqRange(std::uint16_t usCard, double dStart, double dStop);
    HRESULT SetModelNo(std::uint16_t usCard, const std::string& model);

    HRESULT SetSerialNo(std::uint16_t usCard, const std::string& serial);
    // Types other than 1 to 4 address type 0.
    HRESULT SetFirmwareRev(std::uint16_t usCard, int nType, const std::string& revision);
    const char* GetFirmwareRev(std::uint16_t usCard, int nType) const;
    // 0 for an invalid card.
    std::uint32_t GetCalibTime(std::uint16_t usCard) const;
    std::uint32_t GetCalibDueTime(std::uint16_t usCard) const;
    HRESULT GetHistoryDataAvail(std::uint16_t usCard, std::uint16_t usPort, bool& bAvail) const;
    HRESULT SetHistoryDataAvail(std::uint16_t usCard, std::uint16_t usPort, bool bAvail);
    // What threshold k (0 to 3) of the port answers to the statistics request (at most 250 points);
    // DEVERR_BAD_ARGUMENT for a port, threshold or count outside the card's.
    HRESULT SetThresholdStats(std::uint16_t usCard, std::uint16_t usPort, int k,
                              const SimThresholdStats& stats);
    bool GetLimitEventsEnabled() const { return m_bLimitEventsEnabled; }

    // The limit-status event of a port: 0x30007 from the port's UID, priority 1, five words, word k 1
    // when limit k is violated.
    static SimEvent LimitStatusEvent(const CJbnPort& port);
    // The same for every port of every card, cards 1 to 15 and ports 0 to 7 in order.
    std::vector<SimEvent> LimitStatusEvents() const;
    // The "Exceeded" box of limit k of a port: violated set (event 0x30008) or cleared (0x3000b), from the
    // port's UID, priority 1, payload k, the limit type, 0. DEVERR_BAD_ARGUMENT for a bad card, port or k.
    HRESULT SetLimitExceeded(std::uint16_t usCard, std::uint16_t usPort, int k, bool bExceeded,
                             SimEvent& event);
    // "Enable All": every port of the card in port state 1.
    HRESULT EnableAllPorts(std::uint16_t usCard);

    // The card firmware folder (Firmware/JBN1): one listing shared by every card and client.
    HRESULT FindSWFileFirst(CFirmwareFolder::FileInfo& info)
    {
        return m_firmware.FindFirst(m_firmwareFolder, info);
    }
    HRESULT FindSWFileNext(CFirmwareFolder::FileInfo& info) { return m_firmware.FindNext(info); }
    // A plain name of the folder only (no separators, no ".."). A name ending in "~" creates the file
    // without it (not following links), holding " <full path>\n", whatever the card; otherwise an
    // existing file and a valid card set the card's main firmware revision to "1.2".
    HRESULT InstallSoftware(std::uint16_t usCard, std::string_view name);

    // Window notifications (posted, never sent; nobody listens headless). Not copied with the model.
    void SetCardDialog(SimNotifySink sink) { m_cardDialog = std::move(sink); }
    void ClearCardDialog() { m_cardDialog = nullptr; }
    void SetSlotView(SimNotifySink sink) { m_slotView = std::move(sink); }
    void PostCardDialog(unsigned int message) const
    {
        if (m_cardDialog)
            m_cardDialog(message);
    }
    void PostSlotView(unsigned int message) const
    {
        if (m_slotView)
            m_slotView(message);
    }

    // Every card back to the unconnected state, the data connections retired (told to stop; the caller
    // reaps them without the model lock), the event client and limit events cleared. The
    // firmware-service flags stay.
    void ResetConnections();

    // The monitoring-data table (caller holds the model lock). Find: the open connection of that id.
    std::shared_ptr<CJbnMonData> FindMonData(std::uint16_t usConnectionId) const;
    // A free place for a new connection; -1 when all 8 are taken.
    int FreeMonDataPlace() const;
    void PutMonData(int place, std::shared_ptr<CJbnMonData> connection);
    // Takes the connection out of the table (count - 1); the caller ends it. Null when it is not there.
    std::shared_ptr<CJbnMonData> TakeMonData(const CJbnMonData* connection);
    // From a sender whose message failed: its connection out of whichever table holds it (monitoring
    // data, or a card's analyzer, demodulator or archive table) into the retired list.
    void RetireFailed(const CSimConnection* connection);
    // Moves a connection to the retired list (told to stop).
    void Retire(std::shared_ptr<CSimConnection> connection);
    // The retired connections, for the caller to end (Join) without the model lock.
    std::vector<std::shared_ptr<CSimConnection>> TakeRetired();

    std::unique_ptr<CJbn> m_cards[kCards];
    std::uint16_t m_usMonDataCount = 0;
    bool m_bEventClient = false;
    bool m_bLimitEventsEnabled = false;
    std::filesystem::path m_firmwareFolder = "Firmware/JBN1";

private:
    void AssertLocked() const;

    const CModelLock* m_pModelLock = nullptr;
    CFirmwareFolder m_firmware;
    std::shared_ptr<CJbnMonData> m_monData[kMonDataConnections];
    std::vector<std::shared_ptr<CSimConnection>> m_retired;
    SimNotifySink m_cardDialog;
    SimNotifySink m_slotView;
};
