// The client tests' sites.
#include "ClientTestSite.h"

#include "Com/Apartment.h"
#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/QtApartment.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/VariantWire.h"
#include "Server/SiteUnit/SiteUnit.h"

#include "BRENMARSHLibPlans.h"
#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace zp::client::test
{
using zp::server::test::Quoted;
namespace S = Zephrin::Security;

namespace
{
// Builds the site the client tests run against and gives them client-side helpers for it. The
// constructor starts the server site, initialises and registers the other servers and stores the
// client's account; only when all of that worked does the site count as ready. Simulators are then
// launched against the site's port mapper, and a unit can be taken up fully or just prepared.
// StartClient and StopClient bracket the remote runtime in which the login, session and account
// helpers make their calls. Failures come back as false, null, zero or an empty result, many with
// a line on stderr.
const std::string kBin = ZP_BIN_DIR;

// stdin is /dev/null unless the command line pipes into its program.
bool Run(const std::string& command, bool bPiped = false)
{
    // The redirect binds to the last program of the command line. Behind a pipe it would replace
    // the piped input, which is why bPiped leaves it off.
    const auto result = zp::remote::test::RunCommand(bPiped ? command : command + " </dev/null");
    if (result.status != 0)
        std::fprintf(stderr, "client site: %s failed (%d): %s\n", command.c_str(), result.status,
                     result.output.c_str());
    return result.status == 0;
}

// The manifest's lines other than the security server's and the central server's, which the central
// server's site writes itself, and the one left out.
std::string OtherServers(std::vector<std::string>& sideServers, std::string& brenmarshLine,
                         const std::string& leftOut)
{
    std::ifstream in(ZP_SERVERS_MANIFEST);
    std::string lines;
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string name, exe;
        // Only the first two words matter here, the server's name and its executable; the whole
        // line is what gets passed on. A blank line leaves name empty and is skipped below.
        words >> name >> exe;
        if (name.empty() || name[0] == '#' || name == "Security" || name == leftOut)
            continue;
        if (name == "Brenmarsh")
        {
            // Handed back apart from the others, because the site takes the central server's line
            // as its own argument. If leftOut names this server, the test above has already
            // skipped it and the caller's default stays.
            brenmarshLine = line;
            continue;
        }
        // Yarrowfen stays in the returned lines but not among the side servers: the constructor
        // registers it itself, after the central server's -DBINIT and without one of its own.
        if (name != "Yarrowfen")
            sideServers.push_back(exe);
        lines += line + "\n";
    }
    return lines;
}

// The runtime is given a bare pointer to this object, so it has to live from before Initialize
// until after Uninitialize.
std::unique_ptr<zp::remote::CQtApartment> g_apartment;
} // namespace

// Each step needs the one before it, so the first failure returns early and m_ready is never set
// by the last line. Callers have to check readiness before they use the site.
CClientTestSite::CClientTestSite(const std::vector<std::string>& settings, const std::string& leftOut,
                                 const std::string& centralLine)
{
    std::vector<std::string> sideServers;
    // The fallback when the manifest has no line for the central server. The manifest's line
    // replaces it, and a centralLine given by the test replaces both.
    std::string brenmarshLine = "Brenmarsh Brenmarsh sta";
    const std::string others = OtherServers(sideServers, brenmarshLine, leftOut);
    if (!centralLine.empty())
        brenmarshLine = centralLine;
    std::vector<std::string> all = {"Zephrin.Pimbrook.LogFile=logs/Pimbrook.log"};
    // The test's own settings follow the built-in one, in the order given.
    all.insert(all.end(), settings.begin(), settings.end());
    m_site = std::make_unique<zp::server::test::CBrenmarshSite>(true, others, all, brenmarshLine);
    if (!m_site->Ready())
        return;
    const std::string site = Quoted(Path().string());
    // Every program runs from the site's directory, and -DBINIT must succeed before -RegServer is
    // tried. The first failure ends the construction.
    for (const auto& exe : sideServers)
        if (!Run("cd " + site + " && " + Quoted(kBin + "/" + exe) + " -DBINIT") ||
            !Run("cd " + site + " && " + Quoted(kBin + "/" + exe) + " -RegServer"))
            return;
    if (!Run("cd " + site + " && " + Quoted(kBin + "/Brenmarsh") + " -DBINIT") ||
        !Run("cd " + site + " && " + Quoted(kBin + "/Yarrowfen") + " -RegServer"))
        return;
    m_ready = WriteClientAccount("zpclient", "clientsecret");
}

CClientTestSite::~CClientTestSite()
{
    // Cleared by hand so that the order does not hang on how the members are declared. m_takenUp
    // points into this list and is not valid after this.
    m_simulators.clear(); // before the site's servers
}

// Starts one simulator and returns without waiting for it to be ready; the callers read its
// answers. The object belongs to m_simulators, and the pointer stays valid when that list grows,
// because the list holds unique_ptrs. Null means that the device key or its port value is missing
// from the registry.
zp::testing::CChildProcess* CClientTestSite::LaunchSimulator(const std::string& address, bool boot,
                                                             bool mergeStderr,
                                                             const std::filesystem::path& firmwareDir)
{
    zp::reg::CRegistryKey device;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Device", KEY_READ, device) !=
        ERROR_SUCCESS)
        return nullptr;
    const auto port = device.ReadDword("PortMapperPort");
    if (!port)
        return nullptr;
    // Each simulator gets a scratch directory of its own as working directory, so several can run
    // side by side without sharing files.
    auto& dir = m_simulatorDirs.emplace_back(std::make_unique<zp::testing::ScratchDir>());
    std::filesystem::create_directories(dir->path() / "Firmware");
    std::vector<std::string> args{"--headless"};
    if (boot)
        args.push_back("--boot");
    // A firmware directory from the caller replaces the empty one just made in the scratch
    // directory.
    const std::filesystem::path firmware = firmwareDir.empty() ? dir->path() / "Firmware" : firmwareDir;
    args.insert(args.end(), {"--address", address, "--host", "127.0.0.1", "--portmapper-port",
                             std::to_string(*port), "--firmware", firmware.string()});
    return m_simulators
        .emplace_back(std::make_unique<zp::testing::CChildProcess>(kBin + "/Brackwater", args, dir->path(),
                                                                   mergeStderr))
        .get();
}

// Launches with --boot and then blocks on the simulator's first line, so a true result means that
// it has reported itself ready.
bool CClientTestSite::StartSimulator(const std::string& address)
{
    zp::testing::CChildProcess* simulator = LaunchSimulator(address, true, true);
    if (!simulator)
        return false;
    const std::string ready = simulator->ReadLine();
    // rfind with position 0 tests only the start of the line: "ok on line" passes, "not ok" does
    // not.
    if (ready.rfind("ok", 0) != 0)
    {
        std::fprintf(stderr, "client site: the simulator on %s answered \"%s\"\n", address.c_str(),
                     ready.c_str());
        return false;
    }
    return true;
}

// Takes a unit from launch to on line with a card in slot 2. The simulator starts unbooted so that
// the slot and the test's beforeBoot lines apply first; then it boots, the unit is configured and
// added, and the site is polled until the card shows its ports. taken is written only on success.
bool CClientTestSite::TakeUpUnit(const std::string& address, const std::vector<std::string>& beforeBoot,
                                 CTakenUnit& taken)
{
    constexpr unsigned short kTakeUpSlot = 2;
    // The drivers the central server (and the installer's step below) load in process.
    for (const char* module : {ZP_QNB_MODULE, ZP_JBN1_MODULE})
        if (!Run(Quoted(kBin + "/zp-regsvr") + " " + Quoted(module)))
            return false;
    // Launched without --boot, since the boot is sent as a command further down. Its stderr is not
    // merged in, so it cannot mix with the answers that Command reads.
    m_takenUp = LaunchSimulator(address, false, false);
    if (!m_takenUp)
        return false;
    // The slot number has to agree with kTakeUpSlot, which the polling below looks for. The test's
    // lines come after this one and so can change what it set.
    std::vector<std::string> lines{"slot 2 detected 2"};
    lines.insert(lines.end(), beforeBoot.begin(), beforeBoot.end());
    for (const auto& line : lines)
        if (const std::string answer = m_takenUp->Command(line); answer != "ok")
        {
            std::fprintf(stderr, "client site: the simulator answered \"%s\" to \"%s\"\n", answer.c_str(),
                         line.c_str());
            return false;
        }
    // The boot's answer carries more text after "ok on line", so only its start is compared,
    // unlike the exact "ok" expected of the lines above.
    if (const std::string booted = m_takenUp->Command("boot"); booted.rfind("ok on line", 0) != 0)
    {
        std::fprintf(stderr, "client site: the simulator's boot answered \"%s\"\n", booted.c_str());
        return false;
    }
    // The installer's step loads the unit driver in this process.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // CoUninitialize may only balance a successful CoInitializeEx, and S_FALSE counts as success.
    // The scope is declared before unit, so on every return unit is destroyed first, while COM is
    // still up.
    struct CComScope
    {
        bool initialized;
        ~CComScope()
        {
            if (initialized)
                CoUninitialize();
        }
    } comScope{SUCCEEDED(com)};
    zp::siteunit::CSiteUnit unit;
    int uid = 0;
    // The order matters: log in, configure the slots, add the unit. The chain stops at the first
    // failure, and Why() then supplies the text for the message.
    if (FAILED(unit.Login("admin", kAdminPassword)) ||
        FAILED(unit.ConfigureSlots("127.0.0.1", address, {kTakeUpSlot})) || FAILED(unit.Add(address, uid)))
    {
        std::fprintf(stderr, "client site: the take-up of %s failed: %s\n", address.c_str(),
                     unit.Why().c_str());
        return false;
    }
    // With a pause of 500 ms between tries, this allows about 180 looks at the unit at most. The
    // steady clock keeps the limit unaffected by changes of the system time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < until)
    {
        zp::siteunit::CUnitView view;
        // Being on line is not enough. The card in slot 2 must also list exactly 8 ports,
        // otherwise the loop waits and asks again.
        if (unit.Find(address, view) == S_OK && view.online)
            for (const auto& card : view.cards)
                if (card.slot == static_cast<short>(kTakeUpSlot) && card.ports.size() == 8)
                {
                    taken.unit = view.uid;
                    taken.card = card.uid;
                    taken.ports = card.ports;
                    return true;
                }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::fprintf(stderr, "client site: the unit at %s did not come on line with its card's ports\n",
                 address.c_str());
    return false;
}

// Goes as far as TakeUpUnit's slot configuration and stops there: the simulator is booted and the
// slots are configured, but the unit is not added. That leaves the adding to the test. An empty
// firmwareDir selects the simulator's own empty directory.
bool CClientTestSite::PrepareUnit(const std::string& address, const std::vector<unsigned short>& slotNumbers,
                                  const std::filesystem::path& firmwareDir)
{
    for (const char* module : {ZP_QNB_MODULE, ZP_JBN1_MODULE})
        if (!Run(Quoted(kBin + "/zp-regsvr") + " " + Quoted(module)))
            return false;
    m_takenUp = LaunchSimulator(address, false, false, firmwareDir);
    if (!m_takenUp)
        return false;
    // Each slot is announced before the boot, with the same detected value that TakeUpUnit uses,
    // and must be answered with exactly "ok".
    for (const unsigned short slot : slotNumbers)
        if (const std::string answer = m_takenUp->Command("slot " + std::to_string(slot) + " detected 2");
            answer != "ok")
        {
            std::fprintf(stderr, "client site: the simulator answered \"%s\" to slot %u\n", answer.c_str(),
                         slot);
            return false;
        }
    if (const std::string booted = m_takenUp->Command("boot"); booted.rfind("ok on line", 0) != 0)
    {
        std::fprintf(stderr, "client site: the simulator's boot answered \"%s\"\n", booted.c_str());
        return false;
    }
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    zp::siteunit::CSiteUnit unit;
    const bool bConfigured = SUCCEEDED(unit.Login("admin", kAdminPassword)) &&
                             SUCCEEDED(unit.ConfigureSlots("127.0.0.1", address, slotNumbers));
    if (!bConfigured)
        std::fprintf(stderr, "client site: the slots of %s: %s\n", address.c_str(), unit.Why().c_str());
    if (SUCCEEDED(com))
        CoUninitialize();
    return bConfigured;
}

// Reads the port's current plan, switches on its first four slots with the default measurement,
// and writes the whole plan back. The token must come from a login, and a refusal at any step is
// reported and returned as false.
bool CClientTestSite::SwitchMonitoringOn(int token, int portUid)
{
    namespace B = Zephrin::Brenmarsh;
    // Used as the size asked for, the size checked and the size sent back; the three have to
    // agree.
    constexpr short kMonitoringPlanSlots = 250;
    constexpr CLSID kFrontPortManager = MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");
    // Starts out as E_NOINTERFACE, so an interface that was never filled in counts as a failure
    // even when the creation call itself succeeds.
    zp::remote::RemoteQI qi{"IMonitoringPlanEdit", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    if (FAILED(zp::remote::CreateInstanceEx(kFrontPortManager, "localhost", 1, &qi, &object)) ||
        FAILED(qi.hr))
    {
        std::fprintf(stderr, "client site: the front's port manager could not be made\n");
        return false;
    }
    // An unchecked cast does not ask the server whether the type fits, so it relies on the
    // interface name requested in qi.
    const auto plans = Ice::uncheckedCast<B::IMonitoringPlanEditPrx>(qi.itf);
    int version = 0;
    B::MONITORING_PLAN_HEADER_TAG header;
    B::MONITORING_PLAN_MEAS_TAG measurement;
    short size = 0;
    int edit = 0;
    B::PlanMeasSeq planSlots;
    // Only measurement is kept from this call, as the pattern for the slots below; GetLatest
    // receives the same header variable and fills it for the port.
    HRESULT hr = zp::remote::Modal([&] { return plans->GetDefault(token, version, header, measurement); });
    if (SUCCEEDED(hr))
        hr = zp::remote::Modal(
            [&] {
                return plans->GetLatest(portUid, token, kMonitoringPlanSlots, size, edit, header, planSlots);
            });
    // A full-size plan is required before going on, which also guarantees that the first four
    // slots can be indexed.
    if (FAILED(hr) || planSlots.size() != static_cast<std::size_t>(kMonitoringPlanSlots))
    {
        std::fprintf(stderr, "client site: the plan of port %d could not be read (%#x)\n", portUid,
                     static_cast<unsigned>(hr));
        return false;
    }
    header.enabled = 1;
    for (std::size_t k = 0; k < 4; ++k)
    {
        // Saved because the next line overwrites the whole slot with the default measurement,
        // while each slot must keep its own measID.
        const short id = planSlots[k].measID;
        planSlots[k] = measurement;
        planSlots[k].measID = id;
        planSlots[k].present = 1;
        planSlots[k].enabled = 1;
        // Gives each slot its own frequency: 10, 20, 30 and 40 for k from 0 to 3.
        planSlots[k].freq = 10.0 + 10.0 * static_cast<double>(k);
    }
    // The edit value that GetLatest returned goes back with the changed plan.
    hr = zp::remote::Modal(
        [&]
        { return plans->VerifyAndModify(portUid, token, edit, header, kMonitoringPlanSlots, planSlots); });
    if (FAILED(hr))
    {
        std::fprintf(stderr, "client site: the plan of port %d was refused (%#x)\n", portUid,
                     static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

std::string CClientTestSite::SimulatorCommand(const std::string& line)
{
    // Reaches only the simulator of the last TakeUpUnit or PrepareUnit, not those from
    // StartSimulator. With none launched, the answer is an empty string.
    return m_takenUp ? m_takenUp->Command(line) : std::string();
}

bool WriteClientAccount(const std::string& account, const std::string& password)
{
    // Both values reach the tool through its stdin. printf '%s' adds no newline and takes percent
    // signs in the value literally, so exactly the given text is stored.
    const std::string tool = Quoted(kBin + "/zp-reg");
    bool ok = Run("printf '%s' " + Quoted(account) + " | " + tool + " secret set Extra1", true);
    // An empty password skips the write, which leaves whatever Extra2 already held. The second
    // write is tried only when the first one worked.
    if (!password.empty())
        ok = ok && Run("printf '%s' " + Quoted(password) + " | " + tool + " secret set Extra2", true);
    return ok;
}

HRESULT StartClient()
{
    // A second call changes nothing, so each test can call this without knowing whether an earlier
    // one did.
    if (zp::remote::CRemoteRuntime::IsInitialized())
        return S_OK;
    // argv needs writable characters, which a string literal does not give. Static storage keeps
    // the name and the array valid after this function returns.
    static std::string name = "AldmoorTests";
    static char* argv[2] = {name.data(), nullptr};
    int argc = 1;
    g_apartment = std::make_unique<zp::remote::CQtApartment>();
    return zp::remote::CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::SingleThreaded,
                                                  g_apartment.get(), zp::remote::ProcessRole::Client);
}

void StopClient()
{
    // The runtime goes down before its apartment is destroyed, as it still holds a pointer to it.
    // When nothing was started, both steps do nothing.
    if (zp::remote::CRemoteRuntime::IsInitialized())
        zp::remote::CRemoteRuntime::Uninitialize();
    g_apartment.reset();
}

CTestSession LoginAs(const std::string& user, const std::string& password)
{
    CTestSession session;
    zp::remote::RemoteQI qi{"ILogin", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    // When the login object cannot be made, the session goes back with its initial values and no
    // object.
    if (FAILED(zp::remote::CreateInstanceEx(CLSID_SecurityLogin, "localhost", 1, &qi, &object)) ||
        FAILED(qi.hr))
        return session;
    const auto login = Ice::uncheckedCast<S::ILoginPrx>(qi.itf);
    // -1 marks a call that failed on the way. Otherwise code is the security server's own answer,
    // where 0 means logged in.
    if (FAILED(zp::remote::Modal(
            [&] { return login->AuthenticateLogin(user, password, session.token, session.code); })))
        session.code = -1;
    // The session holds on to the login object, so it lives at least as long as the session the
    // test keeps.
    session.object = object;
    return session;
}

// Asks the security server for its session table and picks out the user names, one per session, so
// a user logged in twice appears twice. Every failure gives an empty list, which cannot be told
// from nobody being logged in.
std::vector<std::string> LoggedInUsers(int token)
{
    std::vector<std::string> users;
    zp::remote::RemoteQI qi{"ISecurityQueryEx", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    if (FAILED(zp::remote::CreateInstanceEx(CLSID_SecurityQuery, "localhost", 1, &qi, &object)) ||
        FAILED(qi.hr))
        return users;
    const auto query = Ice::uncheckedCast<S::ISecurityQueryExPrx>(qi.itf);
    std::shared_ptr<Zephrin::Types::Variant> wire;
    int code = -1;
    // There are two levels of failure: the HRESULT of the remote call, and the server's own code,
    // which must be 0.
    if (FAILED(zp::remote::Modal([&] { return query->GetLoggedInUsers(token, wire, code); })) || code != 0)
        return users;
    VARIANT v;
    VariantInit(&v);
    if (FAILED(zp::remote::VariantFromWire(wire, &v)) || (v.vt & VT_ARRAY) == 0 || v.parray == nullptr)
        return users;
    // These start values make an empty range, so the loop does not run if the bounds cannot be
    // read.
    LONG lower = 0, upper = -1;
    (void)SafeArrayGetLBound(v.parray, 1, &lower);
    (void)SafeArrayGetUBound(v.parray, 1, &upper);
    for (LONG row = lower; row <= upper; ++row)
    {
        // The table has two dimensions, the row first and then the column; column 1 holds the user
        // name.
        LONG index[2] = {row, 1};
        VARIANT cell;
        VariantInit(&cell);
        // The element is copied into cell, so each copy has to be cleared after use. Cells that
        // are not strings are passed over.
        if (SUCCEEDED(SafeArrayGetElement(v.parray, index, &cell)) && cell.vt == VT_BSTR)
            users.emplace_back(zp::com::BstrView(cell.bstrVal));
        (void)VariantClear(&cell);
    }
    (void)VariantClear(&v);
    return users;
}

// Ends the sessions that match both the user and the client version, and returns how many the
// server confirmed. It first collects all matching ids from one reading of the table and only then
// ends them. Zero can mean no match or a failure while reading.
int KickOffClientSessions(int token, const std::string& user, const std::string& clientVersion)
{
    zp::remote::RemoteQI qi[2] = {{"ISecurityQueryEx", nullptr, E_NOINTERFACE},
                                  {"ISecurityAdminEx", nullptr, E_NOINTERFACE}};
    std::shared_ptr<zp::remote::CRemoteObject> query;
    std::shared_ptr<zp::remote::CRemoteObject> admin;
    if (FAILED(zp::remote::CreateInstanceEx(CLSID_SecurityQuery, "localhost", 1, &qi[0], &query)) ||
        FAILED(qi[0].hr) ||
        FAILED(zp::remote::CreateInstanceEx(CLSID_SecurityAdmin, "localhost", 1, &qi[1], &admin)) ||
        FAILED(qi[1].hr))
        return 0;
    const auto sessions = Ice::uncheckedCast<S::ISecurityQueryExPrx>(qi[0].itf);
    const auto kick = Ice::uncheckedCast<S::ISecurityAdminExPrx>(qi[1].itf);
    std::shared_ptr<Zephrin::Types::Variant> wire;
    int code = -1;
    if (FAILED(zp::remote::Modal([&] { return sessions->GetLoggedInUsers(token, wire, code); })) || code != 0)
        return 0;
    VARIANT v;
    VariantInit(&v);
    if (FAILED(zp::remote::VariantFromWire(wire, &v)) || (v.vt & VT_ARRAY) == 0 || v.parray == nullptr)
        return 0;
    std::vector<int> ids;
    LONG lower = 0, upper = -1;
    (void)SafeArrayGetLBound(v.parray, 1, &lower);
    (void)SafeArrayGetUBound(v.parray, 1, &upper);
    for (LONG row = lower; row <= upper; ++row)
    {
        // The columns used are 1 for the user name, 3 for the session id and 4 for the client
        // version.
        LONG nameIndex[2] = {row, 1};
        LONG idIndex[2] = {row, 3};
        LONG versionIndex[2] = {row, 4};
        VARIANT name, id, version;
        VariantInit(&name);
        VariantInit(&id);
        VariantInit(&version);
        // Each variant's type is tested before its value is used, because the union member is
        // valid only for that type. A row with an unexpected type is skipped without ending the
        // search.
        if (SUCCEEDED(SafeArrayGetElement(v.parray, nameIndex, &name)) &&
            SUCCEEDED(SafeArrayGetElement(v.parray, idIndex, &id)) &&
            SUCCEEDED(SafeArrayGetElement(v.parray, versionIndex, &version)) && name.vt == VT_BSTR &&
            zp::com::BstrView(name.bstrVal) == user && version.vt == VT_BSTR &&
            zp::com::BstrView(version.bstrVal) == clientVersion && id.vt == VT_I4)
            ids.push_back(id.lVal);
        (void)VariantClear(&name);
        (void)VariantClear(&id);
        (void)VariantClear(&version);
    }
    (void)VariantClear(&v);
    int ended = 0;
    // A refused session does not stop the others: of three ids with the second refused, the result
    // is 2. code is written anew by each call.
    for (int id : ids)
        if (SUCCEEDED(zp::remote::Modal([&] { return kick->KickOffUser(token, id, 0, code); })) && code == 0)
            ++ended;
    return ended;
}

// Returns a registry status and not a bool: ERROR_SUCCESS when the value was written, otherwise
// the code of the step that failed. The stored path ends in a slash.
long CClientTestSite::WriteClientDir() const
{
    zp::reg::CRegistryKey key;
    const LONG created = zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "software\\Kestrow\\YD\\client",
                                                       KEY_ALL_ACCESS, key);
    if (created != ERROR_SUCCESS)
        return created;
    return key.WriteString("ZephrinClientDir", Path().string() + "/");
}

// Creates the operators group and three users in it, all through one admin session whose token
// goes into every call. It stops at the first refusal and does not undo what was already made. The
// group must come first, because each user is created with its id.
bool CClientTestSite::MakeAccounts()
{
    const CTestSession admin = LoginAs("admin", kAdminPassword);
    if (admin.code != 0)
    {
        std::fprintf(stderr, "client site: admin's login answered %d\n", admin.code);
        return false;
    }
    zp::remote::RemoteQI qi[1] = {{"ISecurityAdmin", nullptr, E_NOINTERFACE}};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    if (FAILED(zp::remote::CreateInstanceEx(CLSID_SecurityAdmin, "localhost", 1, qi, &object)) ||
        FAILED(qi[0].hr))
        return false;
    const auto adminItf = Ice::uncheckedCast<S::ISecurityAdminPrx>(qi[0].itf);
    int code = -1;
    {
        // An empty variant stands for both list arguments of AddGroup, and the same wire object
        // serves for the two.
        VARIANT empty;
        VariantInit(&empty);
        std::shared_ptr<Zephrin::Types::Variant> wire;
        (void)zp::remote::VariantToWire(empty, wire);
        if (FAILED(zp::remote::Modal(
                [&] {
                    return adminItf->AddGroup(admin.token, "operators", "Operators", kOperRights, 0, wire,
                                              wire, code);
                })) ||
            code != 0)
        {
            std::fprintf(stderr, "client site: AddGroup answered %d\n", code);
            return false;
        }
    }
    // The new group's id: the highest of the list.
    zp::remote::RemoteQI q{"ISecurityQuery", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> queryObject;
    if (FAILED(zp::remote::CreateInstanceEx(CLSID_SecurityQuery, "localhost", 1, &q, &queryObject)) ||
        FAILED(q.hr))
        return false;
    const auto query = Ice::uncheckedCast<S::ISecurityQueryPrx>(q.itf);
    std::shared_ptr<Zephrin::Types::Variant> groups;
    if (FAILED(zp::remote::Modal([&] { return query->GetGroupList(admin.token, groups, code); })) ||
        code != 0)
        return false;
    short groupId = 0;
    {
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(zp::remote::VariantFromWire(groups, &v)) && (v.vt & VT_ARRAY) != 0 &&
            v.parray != nullptr)
        {
            LONG lower = 0, upper = -1;
            (void)SafeArrayGetLBound(v.parray, 1, &lower);
            (void)SafeArrayGetUBound(v.parray, 1, &upper);
            for (LONG row = lower; row <= upper; ++row)
            {
                LONG index[2] = {row, 0};
                VARIANT cell;
                VariantInit(&cell);
                // Column 0 holds the group id as a 16-bit integer. Keeping the largest means that
                // ids 1, 2 and 5 give 5, in whatever order the rows come.
                if (SUCCEEDED(SafeArrayGetElement(v.parray, index, &cell)) && cell.vt == VT_I2 &&
                    cell.iVal > groupId)
                    groupId = cell.iVal;
                (void)VariantClear(&cell);
            }
        }
        (void)VariantClear(&v);
    }
    struct Account
    {
        const char* name;
        int enabled;
        const char* password;
    };
    // One ordinary user, one that is disabled further down, and one without a password. All three
    // start enabled.
    for (const Account& a : {Account{"oper", 1, kOperPassword}, Account{kDisabledUser, 1, "lockedpass1"},
                             Account{kNoPasswordUser, 1, nullptr}})
    {
        if (FAILED(zp::remote::Modal(
                [&] {
                    return adminItf->AddUser(admin.token, a.name, a.name, "", "", "", a.enabled, groupId,
                                             code);
                })) ||
            code != 0)
        {
            std::fprintf(stderr, "client site: AddUser %s answered %d\n", a.name, code);
            return false;
        }
        // A null password skips this step, so that account stays as AddUser made it.
        if (a.password != nullptr && !m_site->SetPassword(a.name, a.password))
            return false;
    }
    // Disabled after its password was set, so that only the disabled flag refuses it.
    if (FAILED(zp::remote::Modal(
            [&]
            {
                // Sends the whole record again: the name, the empty fields and the group repeat
                // what AddUser was given, and only the enabled flag changes, from 1 to 0.
                return adminItf->UpdateUser(admin.token, kDisabledUser, kDisabledUser, kDisabledUser, "", "",
                                            "", 0, groupId, code);
            })) ||
        code != 0)
    {
        std::fprintf(stderr, "client site: disabling answered %d\n", code);
        return false;
    }
    return true;
}
} // namespace zp::client::test
