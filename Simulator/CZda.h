// The simulated headend modem on the unit's I/O port 2: identity texts, UID, states, telemetry carrier, a
// routing table of at most 15 card ports (at most four per card), the three host connection flags and its
// part of the document. Callers hold the document's model lock.
//
// Availability: the three Connect procedures accept a host once the modem is detected on its I/O port
// (m_bDetected). The host's first connection to a new modem comes before it assigns the I/O port, so
// assignment cannot be the condition.
#pragma once

#include "Simulator/CFirmwareFolder.h"
#include "Simulator/SimMessages.h"

#include "Com/HResult.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CJbnMgr;
class CSimArchive;

struct ZdaRoute
{
    static constexpr std::uint16_t kFree = 99; // card id of a free entry
    std::uint16_t usJbnId = kFree;
    std::uint16_t usPortId = 0;
    std::uint32_t ulDwell = 0;
    double dStartFreq = 0.0;
    double dStopFreq = 0.0;
    std::int32_t nDetMode = 0;
    std::int32_t nVBW = 0;
    std::int32_t nRBW = 0;
    std::uint32_t ulPortUID = 0;
    std::string strPortLabel; // at most 39 characters
};

// What a route request carries (the port UID of the request is not used).
struct ZdaRouteParms
{
    std::uint16_t usJbnId = 0;
    std::uint16_t usPortId = 0;
    std::uint32_t ulDwell = 0;
    double dStartFreq = 0.0;
    double dStopFreq = 0.0;
    std::int32_t nDetMode = 0;
    std::int32_t nVBW = 0;
    std::int32_t nRBW = 0;
};

class CZda
{
public:
    static constexpr int kRoutes = 15;
    static constexpr int kRoutesPerCard = 4;

    CZda();
    void Serialize(CSimArchive& ar);

    bool IsAvailable() const { return m_bDetected; }

    // The three host connections; DEVERR_BAD_ARGUMENT (0x80041001) while the modem is not available,
    // DEVERR_TOO_MANY_CONNECTIONS (0x80041002) when that connection is taken.
    HRESULT CfgConnect() { return Connect(m_bCfgConnected); }
    HRESULT SvcConnect() { return Connect(m_bSvcConnected); }
    HRESULT RouteConnect() { return Connect(m_bRouteConnected); }
    void ResetConnections() { m_bCfgConnected = m_bSvcConnected = m_bRouteConnected = false; }

    // Index of the route of that card and port, or -1.
    int FindRoute(std::uint16_t usJbnId, std::uint16_t usPortId) const;
    // DEVERR_ROUTE_EXISTS when routed already; DEVERR_ROUTE_LIMIT when the table or the card is full.
    HRESULT Route(const ZdaRouteParms& parms, const CJbnMgr& cards);
    void StopRoute(std::uint16_t usJbnId, std::uint16_t usPortId);
    void ModifyParms(const ZdaRouteParms& parms, const CJbnMgr& cards);
    void RemoveAll();
    // The used entries in table order.
    std::vector<ZdaRoute> UsedRoutes() const;

    // The unit's UID set over the network clears these three.
    void ClearTelemetry();

    // Firmware listing of <firmware folder>/ZDA1.
    HRESULT FindFirst(const std::filesystem::path& firmwareFolder, CFirmwareFolder::FileInfo& info)
    {
        return m_firmware.FindFirst(firmwareFolder / "ZDA1", info);
    }
    HRESULT FindNext(CFirmwareFolder::FileInfo& info) { return m_firmware.FindNext(info); }

    void Notify() const
    {
        if (m_dialog)
            m_dialog(WM_SIM_ZDA_CHANGED);
    }

    bool m_bCfgConnected = false;
    bool m_bSvcConnected = false;
    bool m_bRouteConnected = false;
    bool m_bDetected = false;
    bool m_bAssigned = false;
    std::uint16_t m_usIoPort = 2;
    std::uint32_t m_ulUID = 0;
    std::uint16_t m_usState = 1;
    std::uint16_t m_usBroadcastState = 0;
    std::uint16_t m_usModemId = 2;
    std::string m_strLabel = "ZDA1 Default Label";
    std::string m_strLocation = "ZDA1 Default Location";
    std::string m_strNotes = "ZDA1 Default Notes";
    std::string m_strModel = "ZDA1";
    std::string m_strSerial = "987654321";
    std::string m_strFirmwareRev = "2.10";
    std::string m_strBootFirmwareRev = "2.10";
    ZdaRoute m_routes[kRoutes];
    std::uint16_t m_usRouteCount = 0;
    double m_dTelemetryFreq = 53.0;
    std::uint32_t m_ulTelemetryLevel = 20;
    SimNotifySink m_dialog;

private:
    HRESULT Connect(bool& bConnected);
    void LookUpPort(ZdaRoute& route, const CJbnMgr& cards) const;

    CFirmwareFolder m_firmware;
};
