/*
 * Builds a card with default texts and eight ports, copies it deeply, resets its client state and
 * moves it to or from a document. The card owns its ports through unique_ptr, so a copy clones
 * each of them, while the data connections are neither copied nor saved. Serialize serves loading
 * and storing alike, so the order of its calls is the layout of the document.
 */
#include "Simulator/CJbn.h"

#include "Simulator/SimSerialize.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>

CJbn::CJbn(std::uint16_t usCardId) : m_usCardId(usCardId)
{
    CopyToField(m_szModelNo, "JBN1");
    CopyToField(m_szSerialNo, "0000000");
    const char* revisions[kFirmwareTypes] = {"2.1", "2.2", "2.3", "2.4", "2.5"};
    for (int i = 0; i < kFirmwareTypes; ++i)
        CopyToField(m_szFirmwareRev[i], revisions[i]);
    CopyToField(m_szBootFirmwareRev, "2.1");
    m_ulCalibTime = static_cast<std::uint32_t>(std::time(nullptr));
    // Due one day after the calibration time, which is the moment of construction.
    m_ulCalibDueTime = m_ulCalibTime + 86400;
    char label[32];
    std::snprintf(label, sizeof label, "JBN %d", usCardId);
    CopyToField(m_szLabel, label);
    CopyToField(m_szNotes, "JBN Notes");
    for (int i = 0; i < kPorts; ++i)
        m_ports[i] = std::make_unique<CJbnPort>(usCardId, static_cast<std::uint16_t>(i));
}

// Starts from the members' defaults and lets the assignment fill them in, so the new card has no
// data connections.
CJbn::CJbn(const CJbn& other)
{
    *this = other;
}

CJbn& CJbn::operator=(const CJbn& other)
{
    if (this == &other)
        return *this;
    m_usCardId = other.m_usCardId;
    m_usReserved = other.m_usReserved;
    m_usState = other.m_usState;
    std::copy(std::begin(other.m_szModelNo), std::end(other.m_szModelNo), m_szModelNo);
    std::copy(std::begin(other.m_szSerialNo), std::end(other.m_szSerialNo), m_szSerialNo);
    for (int i = 0; i < kFirmwareTypes; ++i)
        std::copy(std::begin(other.m_szFirmwareRev[i]), std::end(other.m_szFirmwareRev[i]),
                  m_szFirmwareRev[i]);
    std::copy(std::begin(other.m_szBootFirmwareRev), std::end(other.m_szBootFirmwareRev),
              m_szBootFirmwareRev);
    m_ulCalibTime = other.m_ulCalibTime;
    m_ulCalibDueTime = other.m_ulCalibDueTime;
    std::copy(std::begin(other.m_szLabel), std::end(other.m_szLabel), m_szLabel);
    std::copy(std::begin(other.m_szNotes), std::end(other.m_szNotes), m_szNotes);
    m_dFreqStart = other.m_dFreqStart;
    m_dFreqStop = other.m_dFreqStop;
    m_ulUID = other.m_ulUID;
    m_usNumPorts = other.m_usNumPorts;
    // Replaces the port objects, so pointers taken earlier from this card's GetPort are no longer
    // valid.
    for (int i = 0; i < kPorts; ++i)
        m_ports[i] = other.m_ports[i] ? std::make_unique<CJbnPort>(*other.m_ports[i]) : nullptr;
    m_bCfgClient = other.m_bCfgClient;
    m_bServiceClient = other.m_bServiceClient;
    return *this;
}

void CJbn::ResetConnections()
{
    for (auto& port : m_ports)
        if (port)
            port->ResetConnections();
    m_bCfgClient = false;
}

void CJbn::Serialize(CSimArchive& ar)
{
    sim_ar::LowByte(ar, m_usCardId);
    sim_ar::LowByte(ar, m_usReserved);
    sim_ar::LowByte(ar, m_usState);
    sim_ar::Field(ar, m_szModelNo);
    sim_ar::Field(ar, m_szSerialNo);
    for (auto& revision : m_szFirmwareRev)
        sim_ar::Field(ar, revision);
    sim_ar::Field(ar, m_szBootFirmwareRev);
    sim_ar::Dword(ar, m_ulCalibTime);
    sim_ar::Dword(ar, m_ulCalibDueTime);
    sim_ar::Field(ar, m_szLabel);
    sim_ar::Field(ar, m_szNotes);
    // Stop goes before start, the reverse of the members' order; swapping the calls would exchange
    // the two values in documents already saved.
    sim_ar::Double(ar, m_dFreqStop);
    sim_ar::Double(ar, m_dFreqStart);
    sim_ar::Dword(ar, m_ulUID);
    sim_ar::LowByte(ar, m_usNumPorts);
    // Unlike ResetConnections this does not skip null ports: all eight must exist, as the
    // constructor leaves them.
    for (auto& port : m_ports)
        port->Serialize(ar);
    // The flag is not part of the document. Loading clears it, while storing must leave a
    // connected client alone.
    if (!ar.IsStoring())
        m_bCfgClient = false;
}
