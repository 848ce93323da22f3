#include "Simulator/CJbnMgr.h"

#include "Simulator/SimSerialize.h"

#include "Interfaces/Device/DeviceStatus.h"

CJbnMgr::CJbnMgr()
{
    for (int i = 0; i < kCards; ++i)
        m_cards[i] = std::make_unique<CJbn>(static_cast<std::uint16_t>(i + 1));
}

CJbnMgr::CJbnMgr(const CJbnMgr& other)
{
    *this = other;
}

CJbnMgr& CJbnMgr::operator=(const CJbnMgr& other)
{
    if (this == &other)
        return *this;
    for (int i = 0; i < kCards; ++i)
        m_cards[i] = other.m_cards[i] ? std::make_unique<CJbn>(*other.m_cards[i]) : nullptr;
    m_usMonDataCount = other.m_usMonDataCount;
    m_bEventClient = other.m_bEventClient;
    m_bLimitEventsEnabled = other.m_bLimitEventsEnabled;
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

void CJbnMgr::ResetConnections()
{
    for (auto& card : m_cards)
        if (card)
            card->ResetConnections();
    m_usMonDataCount = 0;
    m_bEventClient = false;
    m_bLimitEventsEnabled = false;
}

void CJbnMgr::Serialize(CSimArchive& ar)
{
    for (auto& card : m_cards)
        card->Serialize(ar);
    sim_ar::Byte(ar, m_bLimitEventsEnabled);
}
