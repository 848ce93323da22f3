// The simulator without its window: the document, the unit's port mapper and the RPC server threads, and
// the commands of the menu that need no dialog (Boot, OffLine, Send Alarms). The window of the simulator
// sits on the same object; headless, CHeadlessControl drives it.
//
// States: off line at start; Boot starts the server threads once per process and sets on line (a second
// Boot only sends the online notification again); OffLine clears the flag, the servers keep answering.
#pragma once

#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/CRpcServerThread.h"

#include "Interfaces/Device/CPortMapperServer.h"

#include "Com/HResult.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

struct SimSettings
{
    std::string strAddress = "127.0.0.2";     // the unit's own address
    std::string strHostAddress = "127.0.0.1"; // the system controller's default address
    std::uint16_t usPortMapperPort = 111;     // the unit's port mapper, and the host's for the notification
    std::filesystem::path firmwareFolder = "Firmware";
    int nNotifyTimeoutSeconds = 25;
};

class CBrackwaterApp
{
public:
    explicit CBrackwaterApp(const SimSettings& settings);
    ~CBrackwaterApp();

    // Boot. On the first call: the port mapper and the server threads; a failure leaves the unit off line
    // with strError holding the server main's line. Every call: card models in line with the slots, then
    // the online notification to the host (its failure is not an error of Boot).
    [[nodiscard]] HRESULT Boot(std::string& strError);
    void OffLine();
    bool IsOnLine() const { return m_bOnLine; }
    // Whether the last Boot's online notification reached the host.
    bool LastNotifyReached() const { return m_bNotified; }
    // Send Alarms: each port of each card slot (1 to 15), each threshold 0 to 4: violated, and event
    // 0x30008 to the host. Slots whose detected and assigned types are both no card are skipped.
    void SendAlarms();

    CBrackwaterDoc& Doc() { return m_doc; }
    const SimSettings& Settings() const { return m_settings; }
    std::uint16_t PortMapperPort() const { return m_portMapper.Port(); }
    // The UDP ports of the unit's and the modem's programs (the port mapper lists TCP only).
    std::uint16_t UnitUdpPort() const { return m_unitServer.UdpPort(); }
    std::uint16_t ModemUdpPort() const { return m_modemServer.UdpPort(); }
    std::uint16_t CardUdpPort() const { return m_cardServer.UdpPort(); }

private:
    void StopServers();

    SimSettings m_settings;
    CBrackwaterDoc m_doc;
    std::mutex m_bootLock; // one Boot at a time
    std::atomic<bool> m_bOnLine{false};
    std::atomic<bool> m_bNotified{false};
    bool m_bThreadsStarted = false;
    zp::device::CPortMapperServer m_portMapper;
    CRpcServerThread m_unitServer;
    CRpcServerThread m_cardServer; // the card configuration group
    CRpcServerThread m_saServer;
    CRpcServerThread m_monDataServer;
    CRpcServerThread m_archiveServer;
    CRpcServerThread m_modemServer;
};
