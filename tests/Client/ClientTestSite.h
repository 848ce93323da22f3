// The site of the client's process tests: the real servers of deploy/icegrid/servers.manifest under IceGrid
// in a temporary site (each side server's database made, the central database made, the forwarding front
// registered), ZPSecurity's accounts with passwords, and the client's account ("Extra1", "Extra2") in the
// site's secrets. The test process starts its own client run time on the GUI thread (StartClient) and then
// makes the further accounts (MakeAccounts): "oper" in a group of its own with a few rights, a disabled
// account and one without a password. Test code only.
#pragma once

#include "BrenmarshSite.h"
#include "ChildProcess.h"
#include "SideServerSite.h"

#include "Com/HResult.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zp::remote
{
class CQtApartment;
}

namespace zp::client::test
{
inline constexpr const char* kAdminPassword = "adminpass";
inline constexpr const char* kOperPassword = "operpass1";
inline constexpr const char* kDisabledUser = "locked";
inline constexpr const char* kNoPasswordUser = "fresh";
// The rights of oper's group: View Event Log and Launch Monitoring View.
inline constexpr int kOperRights = 2048 | 16;

class CClientTestSite
{
public:
    // leftOut: the name of one server of the manifest that the site does not deploy ("Lathmere"), so that
    // its classes cannot be created. centralLine: the central server's manifest line when another program
    // plays it (the fake central server of tests/Yarrowfen); empty: the real one.
    explicit CClientTestSite(const std::vector<std::string>& settings = {}, const std::string& leftOut = {},
                             const std::string& centralLine = {});
    ~CClientTestSite();

    bool Ready() const { return m_ready; }
    const std::filesystem::path& Path() const { return m_site->Path(); }
    zp::server::test::CBrenmarshSite& Site() { return *m_site; }

    // The accounts beyond admin (the client run time must be started); false with a line on stderr.
    bool MakeAccounts();

    // The client's folder in the machine hive ("ZephrinClientDir": the site, where the client keeps its
    // files); the registry's answer.
    long WriteClientDir() const;

    // On request: a headless simulated unit (booted) on the address, a loopback address of the calling
    // test's own block, at the site's port-mapper port, notifying 127.0.0.1; it runs until the site goes.
    // Several may run, one an address. False when it did not report ready.
    bool StartSimulator(const std::string& address);

    // The unit taken up as an operator does: a headless simulated unit on the address (a loopback address of
    // the calling test's own block) with a JBN1 card in slot 2, the lines of beforeBoot given to it before it
    // boots ("history 2 0 1": port 0 keeps history), the slot configured on the unit, AddQNB as admin, and
    // the element model read back until the card's eight ports are there and the unit is on line. The unit
    // runs until the site goes. False with a line on stderr.
    struct CTakenUnit
    {
        int unit = 0;
        int card = 0;
        std::vector<int> ports; // the card's ports, in port order
    };
    bool TakeUpUnit(const std::string& address, const std::vector<std::string>& beforeBoot,
                    CTakenUnit& taken);
    // A unit for the client to add: a headless simulated unit on the address (a loopback address of the
    // calling test's own block) with JBN1 cards detected in the slots, booted, the slots configured on the
    // unit, not added. SimulatorCommand drives it; it runs until the site goes. False with a line on stderr.
    // firmwareDir: the folder the unit lists and installs into (empty: one of the site's own).
    bool PrepareUnit(const std::string& address, const std::vector<unsigned short>& slotNumbers,
                     const std::filesystem::path& firmwareDir = {});
    // Monitoring on for the port: its plan enabled with four measurements of its own (through the front's
    // port manager, as the client edits plans). False with a line on stderr.
    static bool SwitchMonitoringOn(int token, int portUid);
    // One command on the simulator's standard input (Simulator/README.md); its answer line, empty when no
    // simulator runs.
    std::string SimulatorCommand(const std::string& line);

private:
    // A headless simulator on address, pointed at the site's port mapper, booted at once when boot says so;
    // null when the site has no port mapper.
    zp::testing::CChildProcess* LaunchSimulator(const std::string& address, bool boot, bool mergeStderr,
                                                const std::filesystem::path& firmwareDir = {});

    std::unique_ptr<zp::server::test::CBrenmarshSite> m_site;
    // One a simulator, each on its own address.
    std::vector<std::unique_ptr<zp::testing::ScratchDir>> m_simulatorDirs;
    std::vector<std::unique_ptr<zp::testing::CChildProcess>> m_simulators;
    // The simulator of TakeUpUnit, which SimulatorCommand drives (one of m_simulators).
    zp::testing::CChildProcess* m_takenUp = nullptr;
    bool m_ready = false;
};

// The client's account in the secrets store of ZP_SITE; an empty password leaves "Extra2" out.
bool WriteClientAccount(const std::string& account, const std::string& password);

// The client run time of the test process on its GUI thread, as Aldmoor starts it (the application then
// uses it). Call after ZP_SITE names the site.
HRESULT StartClient();
void StopClient();

// The client run time for one scope: started when made, stopped on every way out of the scope, a failed
// check's early return among them, so that the next test starts its own and the process ends with none
// running.
class CClientRun
{
public:
    CClientRun() : m_hr(StartClient()) {}
    ~CClientRun() { StopClient(); }
    CClientRun(const CClientRun&) = delete;
    CClientRun& operator=(const CClientRun&) = delete;
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

// A session of the user at the real security server, made by the test (admin's, to administer): the token
// and the login object (the session lives as long as it).
struct CTestSession
{
    std::shared_ptr<void> object;
    int token = 0;
    int code = -1;
};
CTestSession LoginAs(const std::string& user, const std::string& password);
// The user names of GetLoggedInUsers (asked with the token).
std::vector<std::string> LoggedInUsers(int token);
// Ends, as the administrator of the token, every session of the user that logged in with that client version
// ("v2.7": the client's, not the test's own ILogin sessions); how many were ended.
int KickOffClientSessions(int token, const std::string& user, const std::string& clientVersion);
} // namespace zp::client::test
