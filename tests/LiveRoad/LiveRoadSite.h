// The live road's site: the IceGrid node of a temporary site with ZPSecurity, Brenmarsh (the shipped line
// with the control-unit manager's class id) and the side servers' stand-ins from one manifest, the site's
// hives with its own "PortMapperPort" and "ServerIPAddress" 127.0.0.1, a fresh central database, the unit
// and card driver libraries registered; a headless Brackwater on the test's own address with a card of type 2
// in slot 2, taken up through the control-unit manager; and test viewer processes. Test code only.
#pragma once

#include "StandInSite.h"

#include "ChildProcess.h"
#include "ZpTesting.h"

#include "Com/HResult.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zp::server::test
{
// The slot of the simulated unit's card.
inline constexpr unsigned short kCardSlot = 2;

std::string Hex(HRESULT hr);

// A command line of words and numbers.
template <class... Words> std::string Args(const Words&... words)
{
    std::ostringstream line;
    ((line << words << ' '), ...);
    std::string text = line.str();
    text.pop_back();
    return text;
}

// One read as the test viewer reports it ("HR traces=T points=P queued=Q info=... base=... step=...
// plan=HR plansize=N").
struct CReadAnswer
{
    struct Info
    {
        int card = -1;
        int port = -1;
        int points = -1;
        int major = 0;
        int minor = 0;
    };
    HRESULT hr = E_UNEXPECTED;
    int traces = -1;
    int points = -1;
    int queued = -1;
    std::vector<Info> info;
    std::vector<double> base;
    std::vector<double> step;
    HRESULT plan = E_UNEXPECTED;
    int planSize = -1;
    std::string line;

    static CReadAnswer Parse(const std::string& line);
};

// A test viewer process (zp_live_testviewer) of the site, logged in as the administrator by Begin.
class CLiveViewer
{
public:
    explicit CLiveViewer(const std::string& site, const std::vector<std::string>& extraArgs = {});
    // Starts the login; fails the test when the program is missing or the login fails.
    void Begin();
    // One command and its answer line (empty when none came within the limit).
    std::string Command(const std::string& line, int timeoutMs = 60000);
    HRESULT Connect(const std::string& object, int queue, const std::vector<std::pair<int, int>>& cardAndPort,
                    int& id);
    HRESULT Check(const std::string& object, int id, int uid);
    CReadAnswer Read(const std::string& object, int id, int uid, int mode);
    // The reads of a watch of that length (the first with mode 1).
    std::vector<CReadAnswer> Watch(const std::string& object, int id, int uid, std::chrono::seconds length);
    // SIGKILL; the exit status.
    int Kill();
    pid_t Pid() const { return m_process.Pid(); }

private:
    zp::testing::CChildProcess m_process;
};

// A further card of the simulated unit: its slot and the device type the simulator detects there.
struct CExtraCard
{
    unsigned short slot = 0;
    int type = 2;
};

class LiveRoadProcessTest : public StandInTest
{
protected:
    std::string BrenmarshLine() const override;
    void SetUp() override;
    void TearDown() override;

    // The simulator on the address with its card, booted, the slot's configuration set as the unit's
    // installer sets it, and the unit added through the control-unit manager: m_unit, m_card and m_ports (the
    // eight port UIDs in port order), each checked through the port manager. Each line of beforeBoot goes to
    // the simulator after its card is put in and before it boots (each must answer "ok"). Each of extraCards
    // is put in beside the card of slot 2, configured and taken up the same way: m_cards and m_cardPorts
    // hold every card by its slot. simulatorArgs are further options of the simulator's command line.
    void TakeUpUnit(const std::string& unitAddress, const std::vector<std::string>& beforeBoot = {},
                    const std::vector<CExtraCard>& extraCards = {},
                    const std::vector<std::string>& simulatorArgs = {});
    // Each port's plan stored with monitoring on and four measurements of its own (pushed to the card);
    // m_planSlots holds each plan's present slots.
    void SwitchMonitoringOn(const std::vector<int>& portNumbers = {0, 1, 2, 3, 4, 5, 6, 7});
    // The next line of the simulator's output that equals the text; false when none came in time.
    bool SimulatorSays(const std::string& text, int timeoutMs = 10000);
    // Lets go of the test's objects of the central server (not the login's, which holds the session, nor the
    // hierarchy stand-in's, which holds the element tree: a stand-in ends with its last object).
    void ForgetServerObjects();
    // The time after which a server frees the objects of a silent client (Zephrin.ClientTimeout).
    std::chrono::seconds HeartbeatTimeOut() const;
    std::string Site() const { return m_site->Path().string(); }

    int m_token = 0;
    int m_unit = 0;
    int m_card = 0;
    std::vector<int> m_ports;
    // Every card of the unit (the card of slot 2 and the extra ones): its uid and its eight port UIDs in port
    // order, by slot.
    std::map<unsigned short, int> m_cards;
    std::map<unsigned short, std::vector<int>> m_cardPorts;
    std::vector<int> m_planSlots;
    std::string m_unitAddress;
    std::uint16_t m_portMapper = 0;
    std::unique_ptr<zp::testing::CChildProcess> m_sim;
    zp::testing::ScratchDir m_dir;

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_login;
    std::shared_ptr<zp::remote::CRemoteObject> m_hierarchy;
};
} // namespace zp::server::test
