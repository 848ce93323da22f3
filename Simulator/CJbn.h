// One simulated monitor card: identity texts, firmware revisions, calibration times, frequency range, UID,
// its eight ports and its client flags; and its part of the document.
#pragma once

#include "Simulator/CJbnPort.h"

#include <cstdint>
#include <memory>

class CSimArchive;

class CJbn
{
public:
    static constexpr int kPorts = 8;
    static constexpr int kFirmwareTypes = 5;

    explicit CJbn(std::uint16_t usCardId);
    CJbn(const CJbn& other);
    CJbn& operator=(const CJbn& other);

    void Serialize(CSimArchive& ar);
    bool IsValidPort(std::uint16_t usPort) const { return usPort < kPorts && m_ports[usPort]; }
    CJbnPort* GetPort(std::uint16_t usPort) { return IsValidPort(usPort) ? m_ports[usPort].get() : nullptr; }
    const CJbnPort* GetPort(std::uint16_t usPort) const
    {
        return IsValidPort(usPort) ? m_ports[usPort].get() : nullptr;
    }
    // Back to the unconnected state: every port's plan client and the configuration client; the
    // firmware-service client stays.
    void ResetConnections();

    std::uint16_t m_usCardId;
    std::uint16_t m_usReserved = 0;
    std::uint16_t m_usState = 0; // 1: in service
    char m_szModelNo[40]{};
    char m_szSerialNo[40]{};
    char m_szFirmwareRev[kFirmwareTypes][10]{};
    char m_szBootFirmwareRev[10]{};
    std::uint32_t m_ulCalibTime;
    std::uint32_t m_ulCalibDueTime;
    char m_szLabel[255]{};
    char m_szNotes[1024]{};
    double m_dFreqStart = 0.0;
    double m_dFreqStop = 0.0;
    std::uint32_t m_ulUID = 0;
    std::uint16_t m_usNumPorts = kPorts;
    std::unique_ptr<CJbnPort> m_ports[kPorts];
    bool m_bCfgClient = false;
    bool m_bServiceClient = false;
};
