// One simulated monitor card: identity texts, firmware revisions, calibration times, frequency range, UID,
// its eight ports and its client flags; and its part of the document.
#pragma once

#include "Simulator/CJbnPort.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CSimArchive;
class CJbnSA;
class CJbnDemod;
class CJbnArchive;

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

    // Data connections (model lock; not copied, not saved): analyzer and demodulator share one count of
    // at most 2; archive at most 2, one per port.
    static constexpr int kSaDemodConnections = 2;
    static constexpr int kArchiveConnections = 2;
    std::shared_ptr<CJbnSA> m_sa[kSaDemodConnections];
    std::shared_ptr<CJbnDemod> m_demod[kSaDemodConnections];
    std::uint16_t m_usSaDemodCount = 0;
    std::shared_ptr<CJbnArchive> m_archive[kArchiveConnections];
    std::uint16_t m_usArchiveCount = 0;
};

// The first free place of a connection table, -1 when it is full.
template <typename T, std::size_t N> int FreePlace(const std::shared_ptr<T> (&table)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        if (!table[i])
            return static_cast<int>(i);
    return -1;
}

// Takes a connection out of its table (count - 1); null when it is not there. The connection may be named
// through its base class.
template <typename T, std::size_t N, typename Named>
std::shared_ptr<T> TakeFrom(std::shared_ptr<T> (&table)[N], std::uint16_t& count, const Named* connection)
{
    for (auto& entry : table)
        if (entry && entry.get() == connection)
        {
            --count;
            return std::move(entry);
        }
    return nullptr;
}
