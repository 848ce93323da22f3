// The live road's site.
#include "LiveRoadSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibPlans.h"
#include "BRENMARSHLibUnits.h"

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using namespace std::chrono_literals;

// One loopback address plays three parts: the site's registry must name it as the server's
// address, the simulator gets it as its host, and each port must report it as its server's
// address.
constexpr const char* kServerAddress = "127.0.0.1";
constexpr int kPortsPerCard = 8;
// GetLatest must return exactly this many records, present or not, so the first kOwnMeasurements
// indexes are valid. The viewer leaves room for the same number.
constexpr short kPlanSlots = 250;
constexpr int kOwnMeasurements = 4;

// "key=value" of a read line; empty when the key is missing.
std::string Field(const std::string& line, const std::string& key)
{
    // The leading space and the equals sign keep one key from matching inside another: a search
    // for "plan" does not stop at "plansize=".
    const std::string marker = " " + key + "=";
    const auto at = line.find(marker);
    if (at == std::string::npos)
        return {};
    const auto from = at + marker.size();
    // For the last word of a line find gives npos; the huge count this makes is cut by substr to
    // the end of the line.
    return line.substr(from, line.find(' ', from) - from);
}

// Empty text gives no parts, so a bare "info=" leaves an empty list. An empty part between two
// separators is kept, while a trailing separator adds none.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// The first eight characters are read as hex through an unsigned type, because a failure such as
// 80070005 does not fit a signed int. A shorter text, such as the empty answer of a timed-out
// command, becomes E_UNEXPECTED.
HRESULT HrOf(const std::string& text)
{
    return text.size() >= 8 ? static_cast<HRESULT>(std::stoul(text.substr(0, 8), nullptr, 16)) : E_UNEXPECTED;
}

// The "key=value" words of a stand-in's recorded call.
int NumberAfter(const std::string& args, const std::string& key)
{
    const auto at = args.find(key + "=");
    // atoi stops at the first character that is not a digit, so "uid=12 parent=5" gives 12 for
    // uid. A missing key gives 0, which matches no unit, since TakeUpUnit insists on a unit uid
    // other than 0.
    return at == std::string::npos ? 0 : std::atoi(args.c_str() + at + key.size() + 1);
}
} // namespace

// The cast to unsigned prints a negative HRESULT as its eight hex digits; S_OK gives 00000000, the
// form the viewer's answers begin with.
std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
    return text;
}

// Starts from the defaults of CReadAnswer and overwrites just what the line carries. A count whose
// key is missing therefore stays -1 and can be told from a reported 0.
CReadAnswer CReadAnswer::Parse(const std::string& line)
{
    CReadAnswer read;
    read.line = line;
    read.hr = HrOf(line);
    const auto number = [&](const char* key, int& out)
    {
        const std::string text = Field(line, key);
        if (!text.empty())
            out = std::atoi(text.c_str());
    };
    number("traces", read.traces);
    number("points", read.points);
    number("queued", read.queued);
    for (const auto& entry : Split(Field(line, "info"), ','))
    {
        Info info;
        const auto parts = Split(entry, '/');
        // An entry "2/5/801/1.3" becomes card 2, port 5, 801 points, revision 1.3. An entry of
        // another shape is still pushed with its defaults, so the list keeps one record per entry.
        if (parts.size() == 4)
        {
            info.card = std::atoi(parts[0].c_str());
            info.port = std::atoi(parts[1].c_str());
            info.points = std::atoi(parts[2].c_str());
            const auto revision = Split(parts[3], '.');
            if (revision.size() == 2)
            {
                info.major = std::atoi(revision[0].c_str());
                info.minor = std::atoi(revision[1].c_str());
            }
        }
        read.info.push_back(info);
    }
    for (const auto& value : Split(Field(line, "base"), ','))
        read.base.push_back(std::atof(value.c_str()));
    for (const auto& value : Split(Field(line, "step"), ','))
        read.step.push_back(std::atof(value.c_str()));
    const std::string plan = Field(line, "plan");
    // The viewer writes S_FALSE here when it had no trace to take a plan revision from;
    // E_UNEXPECTED is left for a line without the word.
    if (!plan.empty())
        read.plan = HrOf(plan);
    number("plansize", read.planSize);
    return read;
}

// --- the viewer ---

CLiveViewer::CLiveViewer(const std::string& site, const std::vector<std::string>& extraArgs)
    : m_process(
          kBin + "/zp_live_testviewer",
          [&]
          {
              std::vector<std::string> args{"--Zephrin.SiteConfig=" + site + "/icegrid/client.cfg"};
              args.insert(args.end(), extraArgs.begin(), extraArgs.end());
              return args;
          }(),
          site, false)
{
}

// Call it before other commands, since the viewer passes its login's token to MVConnect and
// MVGetMonitoringPlan. A failed ASSERT returns from this method alone, so the caller has to look
// at HasFatalFailure before it goes on.
void CLiveViewer::Begin()
{
    ASSERT_TRUE(m_process.Started()) << "zp_live_testviewer of the build: " << kBin << "/zp_live_testviewer";
    const std::string login = Command("login admin adminpass");
    // rfind from position 0 is a prefix test: the answer must begin with "00000000 ", and the
    // token behind it is not looked at.
    ASSERT_EQ(0u, login.rfind(Hex(S_OK) + " ", 0)) << "the viewer's login: " << login;
}

std::string CLiveViewer::Command(const std::string& line, int timeoutMs)
{
    return m_process.Command(line, timeoutMs);
}

// Needs an object made earlier with the viewer's "make" command and at least one pair, because the
// viewer takes "connect" only with a name, a queue, a card and a port. It fills at most eight
// pairs.
HRESULT CLiveViewer::Connect(const std::string& object, int queue,
                             const std::vector<std::pair<int, int>>& cardAndPort, int& id)
{
    std::string line = Args("connect", object, queue);
    for (const auto& [card, port] : cardAndPort)
        line += " " + Args(card, port);
    const std::string answer = Command(line);
    // The id follows eight hex digits and a space, so it starts at offset 9: "00000000 17" gives
    // 17. An answer too short to hold one gives -1.
    id = std::atoi(answer.size() > 9 ? answer.c_str() + 9 : "-1");
    return HrOf(answer);
}

HRESULT CLiveViewer::Check(const std::string& object, int id, int uid)
{
    return HrOf(Command(Args("check", object, id, uid)));
}

CReadAnswer CLiveViewer::Read(const std::string& object, int id, int uid, int mode)
{
    return CReadAnswer::Parse(Command(Args("read", object, id, uid, mode)));
}

// The viewer answers this one command with many lines, sent from its timer. The first comes back
// through Command and the others are read directly until the "end" line. That line has to be
// consumed here, or the next command would take it for its own answer.
std::vector<CReadAnswer> CLiveViewer::Watch(const std::string& object, int id, int uid,
                                            std::chrono::seconds length)
{
    std::vector<CReadAnswer> reads;
    std::string line = Command(Args("watch", object, id, uid, length.count()));
    while (!line.empty() && line.rfind("end ", 0) != 0 && line.rfind("error", 0) != 0)
    {
        reads.push_back(CReadAnswer::Parse(line));
        // Reads come about 200 ms apart, so 30 seconds leaves room for a read held up by a busy
        // server. An empty line means none came, and it ends the loop.
        line = m_process.ReadLine(30000);
    }
    // A watch cut short fails the test, but the reads gathered so far still go to the caller.
    EXPECT_EQ(0u, line.rfind("end ", 0)) << "the watch's end: " << line;
    return reads;
}

// SIGKILL cannot be handled, so the viewer neither disconnects nor releases its objects, and the
// server is left with a client that has gone silent. The wait then collects the process; -1 is
// returned when the signal could not be sent.
int CLiveViewer::Kill()
{
    if (::kill(m_process.Pid(), SIGKILL) != 0)
        return -1;
    return m_process.Wait(10000);
}

// --- the site ---

std::string LiveRoadProcessTest::BrenmarshLine() const
{
    // The shipped line serves the control-unit manager.
    const std::string line = ShippedManifestLine("Brenmarsh");
    // TakeUpUnit makes the manager by this class id, so a line that lacks it is reported here,
    // ahead of the activation that depends on it.
    EXPECT_NE(std::string::npos, line.find(StringFromGUID(CLSID_QNBManager))) << line;
    return line;
}

// The order matters: the base class makes the site, the registry then names the database, and the
// database and driver classes are in place before the login. A failed ASSERT in the base SetUp
// returns only from there, hence the check after it.
void LiveRoadProcessTest::SetUp()
{
    StandInTest::SetUp();
    if (HasFatalFailure())
        return;
    zp::reg::CRegistryKey server;
    ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_READ, server));
    const std::string database = server.ReadString(kDatabaseValue).value_or("");
    ASSERT_FALSE(database.empty());
    EXPECT_EQ(kServerAddress, server.ReadString(kServerIPAddressValue).value_or(""))
        << "the site's own server address";
    // The folder has to exist before the database file can be created in it.
    std::filesystem::create_directories(std::filesystem::path(database).parent_path());
    ASSERT_HR(S_OK, initialize_central_database(database, 1));
    // The unit's and the cards' driver classes in the site's class registry, where Brenmarsh finds them.
    for (const char* module : {ZP_QNB_MODULE, ZP_JBN1_MODULE})
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(module)) << zp::com::ActivationErrorText();
    m_portMapper = m_site->PortMapperPort();
    ASSERT_NE(0, m_portMapper);
    // This process's configuration object reaches the unit on the same port.
    zp::device::SetDevicePortMapperPort(m_portMapper);
    m_token = Login("admin", "adminpass");
    ASSERT_NE(0, m_token);
    // The login object holds the session (the security server ends it with the object).
    m_login = m_objects.back();
    ASSERT_NE(nullptr, Control(CLSID_Pimbrookel)) << "the hierarchy model's stand-in";
    m_hierarchy = m_objects.back();
}

// Also runs when SetUp stopped half-way, so the site and the simulator are each tested for null
// before use.
void LiveRoadProcessTest::TearDown()
{
    if (HasFailure() && m_site)
    {
        const std::string log = m_site->Log();
        // Only the last 6000 characters are printed; a shorter log is printed whole.
        std::fprintf(stderr, "--- the central server's log (end) ---\n%s\n",
                     log.substr(log.size() > 6000 ? log.size() - 6000 : 0).c_str());
    }
    if (m_sim)
    {
        (void)m_sim->Command("quit");
        (void)m_sim->Wait(5000);
        m_sim.reset();
    }
    // This setting belongs to the process and not to the fixture, so it is set back lest this
    // site's port reach the next test.
    zp::device::SetDevicePortMapperPort(0);
    // These extra references are dropped before the base class tears down, so that they do not
    // keep remote objects beyond it.
    m_login.reset();
    m_hierarchy.reset();
    StandInTest::TearDown();
}

// m_login and m_hierarchy hold references of their own, so clearing the list does not end those
// two objects; they are then put back in it.
void LiveRoadProcessTest::ForgetServerObjects()
{
    m_objects.clear();
    m_objects.push_back(m_login);
    m_objects.push_back(m_hierarchy);
}

std::chrono::seconds LiveRoadProcessTest::HeartbeatTimeOut() const
{
    // 4 seconds apply when the property is not set.
    return std::chrono::seconds(zp::remote::CRemoteRuntime::SettingAsInt("Zephrin.ClientTimeout", 4));
}

// Lines that differ from the text are read and dropped, so a later call cannot find them. The
// limit covers the whole search, not each line.
bool LiveRoadProcessTest::SimulatorSays(const std::string& text, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // Each wait gets only what is left: after 9400 of 10000 ms it is at most 600. The floor of
        // 1 keeps the limit above zero when the deadline falls between the two clock readings.
        const std::string line = m_sim->ReadLine(static_cast<int>(std::max<long>(1, left.count())));
        if (line == text)
            return true;
    }
    return false;
}

void LiveRoadProcessTest::TakeUpUnit(const std::string& unitAddress,
                                     const std::vector<std::string>& beforeBoot,
                                     const std::vector<CExtraCard>& extraCards,
                                     const std::vector<std::string>& simulatorArgs)
{
    m_unitAddress = unitAddress;
    std::vector<CExtraCard> cards{{kCardSlot, 2}};
    cards.insert(cards.end(), extraCards.begin(), extraCards.end());
    std::vector<std::string> args{"--headless",
                                  "--address",
                                  unitAddress,
                                  "--host",
                                  kServerAddress,
                                  "--portmapper-port",
                                  std::to_string(m_portMapper),
                                  "--seed",
                                  "1"};
    args.insert(args.end(), simulatorArgs.begin(), simulatorArgs.end());
    m_sim = std::make_unique<zp::testing::CChildProcess>(ZP_BRACKWATER, args, m_dir.path(), false);
    ASSERT_TRUE(m_sim->Started()) << "Brackwater of the build: " << ZP_BRACKWATER;
    for (const CExtraCard& card : cards)
    {
        // The card of slot 2 gives the command "slot 2 detected 2".
        const std::string line = Args("slot", card.slot, "detected", card.type);
        ASSERT_EQ("ok", m_sim->Command(line)) << line;
    }
    for (const auto& line : beforeBoot)
        ASSERT_EQ("ok", m_sim->Command(line)) << line;
    const std::string booted = m_sim->Command("boot");
    ASSERT_EQ(0u, booted.rfind("ok on line", 0)) << booted;

    // The unit reports device id 0 for a slot until it is configured: the installer sets each card slot's
    // VME configuration (device id = slot number, nothing assigned yet).
    {
        zp::com::ComPtr<IQNBConfig> config;
        ASSERT_HR(S_OK, CoCreateInstance(zp::driver::CLSID_QNBConfig, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_PPV_ARGS(&config)));
        const zp::com::CBstr server(kServerAddress), unit(unitAddress);
        ASSERT_HR(S_OK, config->Connect(server.Get(), unit.Get()));
        // The record is read first and written back whole, so fields other than the two set here
        // keep their values. Reading it again shows that the unit took the slot number as device
        // id, for instance 4 for slot 4.
        for (const CExtraCard& card : cards)
        {
            QNBSlotInfoStc info{};
            EXPECT_HR(S_OK, config->GetSlotInfo(card.slot, &info)) << "slot " << card.slot;
            info.usDefaultVMECfg = 1;
            info.usDevTypeAssigned = 0;
            EXPECT_HR(S_OK, config->PutSlotInfo(card.slot, info)) << "slot " << card.slot;
            EXPECT_HR(S_OK, config->GetSlotInfo(card.slot, &info)) << "slot " << card.slot;
            EXPECT_EQ(card.slot, info.usDevId);
        }
        (void)config->Disconnect();
    }
    // The slot checks are EXPECTs, so that every slot gets reported; this stops the take-up of a
    // unit with a slot left unconfigured.
    if (HasFatalFailure() || HasFailure())
        return;

    auto management = MakeAs<B::IQNBManagementPrx>(CLSID_QNBManager, "IQNBManagement");
    ASSERT_NE(nullptr, management) << "the control-unit manager's IQNBManagement";
    // Gives a second proxy with a limit of three minutes for the take-up call; the first proxy
    // keeps its own limit.
    const auto patient = management->ice_invocationTimeout(180000);
    int uid = 0;
    ASSERT_HR(S_OK, Patiently(
                        [&] {
                            return patient->AddQNB(m_token, B::QNBCOMMPROP{0, unitAddress, "", ""}, uid);
                        }));
    ASSERT_NE(0, uid);
    m_unit = uid;

    // The take-up's children as the hierarchy model received them: the cards below the unit, their ports
    // below each card.
    std::vector<std::pair<int, int>> added; // uid, parent
    // The tree is rebuilt from uid and parent alone. With unit 5, an Add of "uid=12 parent=5" is a
    // card, and "uid=13 parent=12" is a port of that card.
    auto hierarchy = Control(CLSID_Pimbrookel);
    ASSERT_NE(nullptr, hierarchy) << "the hierarchy model's stand-in";
    for (const auto& call : hierarchy->Calls())
        if (call.operation == "Add")
            added.emplace_back(NumberAfter(call.args, "uid"), NumberAfter(call.args, "parent"));
    std::vector<int> cardUids;
    for (const auto& [child, parent] : added)
        if (parent == m_unit)
            cardUids.push_back(child);
    ASSERT_EQ(cards.size(), cardUids.size()) << "the cards the take-up added below the unit";

    // Each port through the port manager: its card's slot, its number, the server's and the unit's address.
    auto properties = MakeAs<B::IJBNPortPropertiesPrx>(CLSID_JBNPortManager, "IJBNPortProperties");
    ASSERT_NE(nullptr, properties) << "the port manager's IJBNPortProperties";
    m_cards.clear();
    m_cardPorts.clear();
    for (const int card : cardUids)
    {
        std::vector<int> ports;
        for (const auto& [child, parent] : added)
            if (parent == card)
                ports.push_back(child);
        ASSERT_EQ(static_cast<std::size_t>(kPortsPerCard), ports.size()) << "the ports of card " << card;
        // Port uids indexed by port number, with 0 for a number not yet seen. Eight ports, each
        // within 0 to 7 and none repeated, fill every place.
        std::vector<int> byNumber(kPortsPerCard, 0);
        int cardSlot = -1;
        for (const int port : ports)
        {
            int slot = -1, number = -1;
            std::string own, unit;
            ASSERT_HR(S_OK,
                      Patiently([&] { return properties->GetJBNPortID(port, slot, number, own, unit); }))
                << "port " << port;
            // The first port decides the card's slot, and the card's other ports must agree with
            // it.
            if (cardSlot < 0)
                cardSlot = slot;
            EXPECT_EQ(cardSlot, slot) << "port " << port << " of card " << card;
            EXPECT_EQ(kServerAddress, own);
            EXPECT_EQ(unitAddress, unit);
            // An ASSERT, because the number is used as an index just below.
            ASSERT_TRUE(number >= 0 && number < kPortsPerCard) << "port " << port << " number " << number;
            EXPECT_EQ(0, byNumber[static_cast<std::size_t>(number)]) << "two ports numbered " << number;
            byNumber[static_cast<std::size_t>(number)] = port;
        }
        const auto slot = static_cast<unsigned short>(cardSlot);
        EXPECT_TRUE(
            std::any_of(cards.begin(), cards.end(), [&](const CExtraCard& c) { return c.slot == slot; }))
            << "card " << card << " in slot " << cardSlot;
        EXPECT_EQ(0u, m_cards.count(slot)) << "two cards in slot " << cardSlot;
        m_cards[slot] = card;
        m_cardPorts[slot] = byNumber;
    }
    // Checked before the lookups below, since operator[] on a map would quietly add an entry with
    // uid 0.
    ASSERT_EQ(1u, m_cards.count(kCardSlot)) << "no card in slot " << kCardSlot;
    m_card = m_cards[kCardSlot];
    m_ports = m_cardPorts[kCardSlot];
}

// Works on the ports of the card in slot 2, so TakeUpUnit must have filled m_ports; at() throws
// for a number outside it. The default measurement is fetched once and serves as the pattern for
// every port.
void LiveRoadProcessTest::SwitchMonitoringOn(const std::vector<int>& portNumbers)
{
    auto plans = MakeAs<B::IMonitoringPlanEditPrx>(CLSID_JBNPortManager, "IMonitoringPlanEdit");
    ASSERT_NE(nullptr, plans) << "the port manager's IMonitoringPlanEdit";
    int version = 0;
    B::MONITORING_PLAN_HEADER_TAG header;
    B::MONITORING_PLAN_MEAS_TAG measurement;
    ASSERT_HR(S_OK, Patiently([&] { return plans->GetDefault(m_token, version, header, measurement); }));
    for (const int number : portNumbers)
    {
        const int uid = m_ports.at(static_cast<std::size_t>(number));
        short size = 0;
        int edit = 0;
        B::PlanMeasSeq slots;
        ASSERT_HR(
            S_OK,
            Patiently([&] { return plans->GetLatest(uid, m_token, kPlanSlots, size, edit, header, slots); }))
            << "port " << number;
        ASSERT_EQ(static_cast<std::size_t>(kPlanSlots), slots.size());
        header.enabled = 1;
        for (int k = 0; k < kOwnMeasurements; ++k)
        {
            // A record lands at its measID: each slot keeps its own.
            B::MONITORING_PLAN_MEAS_TAG& slot = slots[static_cast<std::size_t>(k)];
            const short id = slot.measID;
            slot = measurement;
            slot.measID = id;
            slot.present = 1;
            slot.enabled = 1;
            // Each port and slot gets its own frequency: port 3 has 13, 23, 33 and 43. Port
            // numbers stay below 10, so no two ports share a value and a mixed-up plan would show.
            slot.freq = 10.0 + 10.0 * k + number;
        }
        ASSERT_HR(
            S_OK,
            Patiently([&] { return plans->VerifyAndModify(uid, m_token, edit, header, kPlanSlots, slots); }))
            << "the plan of port " << number;
        // The plan as the server now holds it: its present slots are what MVGetMonitoringPlan lists for
        // the revision the card measures with.
        int revised = 0;
        B::PlanMeasSeq stored;
        ASSERT_HR(
            S_OK,
            Patiently([&]
                      { return plans->GetLatest(uid, m_token, kPlanSlots, size, revised, header, stored); }));
        // Resizing keeps counts from earlier calls; a port never switched on stays at 0.
        m_planSlots.resize(kPortsPerCard);
        // Counts the present slots of the stored plan, so any that were there besides the four
        // written above are included.
        m_planSlots[static_cast<std::size_t>(number)] = static_cast<int>(
            std::count_if(stored.begin(), stored.end(),
                          [](const B::MONITORING_PLAN_MEAS_TAG& m) { return m.present != 0; }));
    }
}
} // namespace zp::server::test
