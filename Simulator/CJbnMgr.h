// The simulated unit's fifteen monitor cards (ids 1 to 15, all present from construction), the
// monitoring-data and limit-event client flags of the whole unit, and the card manager's part of the
// document. Callers hold the document's model lock.
#pragma once

#include "Simulator/CJbn.h"

#include "Com/HResult.h"

#include <cstdint>
#include <memory>
#include <string>

class CSimArchive;

class CJbnMgr
{
public:
    static constexpr int kCards = 15;

    CJbnMgr();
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

    // Every card back to the unconnected state, the monitoring-data connections closed, the event client
    // and limit events cleared. The firmware-service flags stay.
    void ResetConnections();

    std::unique_ptr<CJbn> m_cards[kCards];
    std::uint16_t m_usMonDataCount = 0;
    bool m_bEventClient = false;
    bool m_bLimitEventsEnabled = false;
};
