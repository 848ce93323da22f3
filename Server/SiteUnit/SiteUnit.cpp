// The site's simulated control unit, taken up and read back as an operator's client does it.
#include "Server/SiteUnit/SiteUnit.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include <Ice/Proxy.h>

#include "BRENMARSHLibController.h"
#include "BRENMARSHLibUnits.h"
#include "PIMBROOKLib.h"
#include "ZPSecurity.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace zp::siteunit
{
namespace
{
namespace B = Zephrin::Brenmarsh;
namespace P = Zephrin::Pimbrook;

// The take-up reads the unit and adds its modem and cards before it answers.
constexpr int kTakeUpTimeoutMs = 180000;
// A server that is still starting (its database, its units) answers E_PENDING: asked again for this long.
constexpr auto kPendingFor = std::chrono::seconds(30);
// At this pace a server that stays pending for the whole 30 seconds is asked at most about 300
// times.
constexpr auto kPendingEvery = std::chrono::milliseconds(100);
// The room asked for in the configuration report's lists.
constexpr int kMostUnits = 10000;
constexpr int kMostCards = 64;

// The cast to unsigned makes a negative HRESULT print as its eight hexadecimal digits:
// E_ACCESSDENIED gives 0x80070005.
std::string HexOf(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// One remote call, again while the server answers E_PENDING.
HRESULT SiteUnitPatiently(const std::function<int()>& call)
{
    // A steady clock keeps the limit unaffected by changes to the system time. The limit is looked
    // at only after an answer, so at least one call is made, and a call under way is not cut short
    // by it.
    const auto until = std::chrono::steady_clock::now() + kPendingFor;
    for (;;)
    {
        // Two results are kept apart: hr tells whether the call could be carried out, answer is
        // what the server said. The inner function returns S_OK so that a pending server is not
        // taken for a failed call.
        int answer = E_PENDING;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                answer = call();
                return S_OK;
            });
        if (FAILED(hr))
            return hr;
        // Once the time is up E_PENDING itself is returned. It is a failure code, so callers that
        // test with FAILED need no special case.
        if (answer != E_PENDING || std::chrono::steady_clock::now() >= until)
            return answer;
        std::this_thread::sleep_for(kPendingEvery);
    }
}
} // namespace

CSiteUnit::CSiteUnit() = default;
CSiteUnit::~CSiteUnit() = default;

// Hands the code back so that a caller can record the reason and return in one statement. A
// success does not clear the text, so Why() has a meaning only right after a failure.
HRESULT CSiteUnit::Fail(HRESULT hr, const std::string& what)
{
    m_why = what + " (" + HexOf(hr) + ")";
    return hr;
}

// Creates a remote object and returns its proxy for one interface, or null with the reason in
// Why(). Callers then answer E_FAIL, so the underlying code is found only in that text.
template <class Prx>
std::shared_ptr<Prx> CSiteUnit::Make(const char* what, const CLSID& clsid, const char* iid)
{
    // Starts as E_NOINTERFACE, so an entry that the creation leaves untouched counts as a failure.
    zp::remote::RemoteQI qi{iid, nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const HRESULT hr = zp::remote::CreateInstanceEx(clsid, {}, 1, &qi, &object);
    if (FAILED(hr) || FAILED(qi.hr) || !qi.itf)
    {
        (void)Fail(FAILED(hr) ? hr : qi.hr, std::string("the ") + what + " could not be created");
        return nullptr;
    }
    // The object is kept until this CSiteUnit is destroyed, even when the caller drops the proxy
    // earlier.
    m_objects.push_back(object);
    // An unchecked cast asks the server nothing, so the proxy type and the interface name passed
    // by the caller must belong together.
    return Ice::uncheckedCast<Prx>(qi.itf);
}

// Must succeed before Find or Add, which pass m_token with their calls; until then it is 0. The
// call is made once and is not repeated on E_PENDING.
HRESULT CSiteUnit::Login(const std::string& user, const std::string& password)
{
    auto login =
        Make<Zephrin::Security::ILoginExPrx>("security server's login", CLSID_SecurityLogin, "ILoginEx");
    if (!login)
        return E_FAIL;
    std::string version;
    // The starting values read as a refusal, so outputs that were never filled in cannot pass for
    // a login.
    int token = 0, code = -1;
    const HRESULT hr = zp::remote::Modal(
        [&] { return login->AuthenticateLoginEx(user, password, "v2.7", version, token, code); });
    if (FAILED(hr))
        return Fail(hr, "the login of " + user + " failed");
    if (code != 0 || token == 0)
        return Fail(E_ACCESSDENIED, "the security server refused the login of " + user + " (code " +
                                        std::to_string(code) + ")");
    m_token = token;
    return S_OK;
}

// Works from the unit down: the unit list gives the UID, which the slot table, cards, modem and
// hierarchy state are then asked for. A failure up to the ports ends the call and can leave the
// view partly filled; a failure for the modem or the hierarchy only leaves its flag false.
HRESULT CSiteUnit::Find(const std::string& address, CUnitView& view)
{
    view = {};
    auto report = Make<B::IConfigReportPrx>("system controller manager",
                                            zp::server::CLSID_SystemControllerManager, "IConfigReport");
    auto management =
        Make<B::IQNBManagementPrx>("control-unit manager", zp::server::CLSID_QNBManager, "IQNBManagement");
    auto hierarchy = Make<P::IHierarchyPrx>("hierarchy model", CLSID_Pimbrookel, "IHierarchy");
    // All three are created before this test, so when several fail Why() names the last of them.
    if (!report || !management || !hierarchy)
        return E_FAIL;
    int count = 0;
    std::string own;
    B::QNBInfoSeq units;
    HRESULT hr =
        SiteUnitPatiently([&] { return report->GetQNBList(m_token, kMostUnits, count, own, units); });
    if (FAILED(hr))
        return Fail(hr, "the central server's list of units could not be read");
    // The first unit at the address becomes the view and later ones become twins: with UIDs 12 and
    // 40 there, uid is 12 and twins holds 40. The order of the two tests matters, since view.uid
    // is still 0 only for the first.
    for (const B::QNBINFO& unit : units)
        if (unit.IPAddress == address && view.uid != 0)
            view.twins.push_back(unit.uid);
        else if (unit.IPAddress == address)
        {
            view.uid = unit.uid;
            view.label = unit.label;
            view.address = unit.IPAddress;
        }
    // S_FALSE is a success code, so a caller must compare with S_OK before using the view; FAILED
    // alone does not notice an absent unit. No reason is recorded for it.
    if (view.uid == 0)
        return S_FALSE;

    short rows = 0;
    B::SlotTableSeq slots;
    hr = SiteUnitPatiently([&] { return management->GetSlotTable(m_token, view.uid, 0, {}, rows, slots); });
    if (FAILED(hr))
        return Fail(hr, "the unit's slot table could not be read");
    int cardCount = 0;
    B::JBNInfoSeq cards;
    hr = SiteUnitPatiently(
        [&] { return report->GetJBNList(m_token, view.uid, kMostCards, {}, cardCount, cards); });
    if (FAILED(hr))
        return Fail(hr, "the unit's cards could not be read");
    for (const B::JBNINFO& info : cards)
    {
        if (info.uid == 0)
            continue; // room of the list that holds no card
        CUnitCard card;
        card.uid = info.uid;
        card.type = info.devType;
        card.model = info.modelNumber;
        // The position in the table is the slot number: a card found at slots[2] is in slot 2. A
        // card the table does not name keeps -1.
        for (std::size_t s = 0; s < slots.size(); ++s)
            if (slots[s].uid == info.uid)
                card.slot = static_cast<short>(s);
        B::JBNPortInfoSeq ports;
        hr = SiteUnitPatiently([&] { return report->GetJBNPortList(m_token, info.uid, ports); });
        if (FAILED(hr))
            return Fail(hr, "the ports of card " + std::to_string(info.uid) + " could not be read");
        // Entries without a UID are skipped for both lists at once, so that ports[i] and
        // portLabels[i] describe the same port.
        for (const B::JBNPORTINFO& port : ports)
            if (port.uid != 0)
            {
                card.ports.push_back(port.uid);
                card.portLabels.push_back(port.label);
            }
        view.cards.push_back(card);
    }
    B::ZDAINFO modem;
    // A failed call counts as having no modem, whatever the cause, and does not fail Find.
    view.modem = SUCCEEDED(SiteUnitPatiently([&] { return report->GetZDAList(m_token, view.uid, modem); }));
    if (view.modem)
        view.modemModel = modem.modelNumber;

    // Only online is used afterwards; the others are there because the call fills them.
    int alarm = 0, aggregate = 0, online = 0, connected = 0, enabled = 0, limits = 0, broadcast = 0;
    view.inHierarchy = SUCCEEDED(SiteUnitPatiently(
        [&]
        {
            return hierarchy->GetState(m_token, view.uid, alarm, aggregate, online, connected, enabled,
                                       limits, broadcast);
        }));
    view.online = view.inHierarchy && online != 0;
    return S_OK;
}

// Talks to the unit through the driver object in this process and does not use m_token, so it
// needs no Login. It stops at the first slot that fails; the slots before that one stay
// configured.
HRESULT CSiteUnit::ConfigureSlots(const std::string& serverAddress, const std::string& address,
                                  const std::vector<unsigned short>& slots)
{
    zp::com::ComPtr<IQNBConfig> config;
    HRESULT hr =
        CoCreateInstance(zp::driver::CLSID_QNBConfig, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&config));
    if (FAILED(hr))
        return Fail(hr,
                    "the unit driver's configuration object could not be created (is libQNB.so registered?)");
    const zp::com::CBstr server(serverAddress), unit(address);
    hr = config->Connect(server.Get(), unit.Get());
    if (FAILED(hr))
        return Fail(hr, "the unit at " + address + " could not be reached");
    for (const unsigned short slot : slots)
    {
        QNBSlotInfoStc info{};
        hr = config->GetSlotInfo(slot, &info);
        // A slot whose device id already equals its number is left alone, so a repeated run writes
        // only the slots still missing.
        if (SUCCEEDED(hr) && info.usDevId == slot)
            continue; // configured before
        // Changes two fields of what was just read and writes the whole record back, so the other
        // fields keep the unit's values.
        info.usDefaultVMECfg = 1;
        info.usDevTypeAssigned = 0;
        // Written only when the read succeeded; the test below then covers a failed read and a
        // failed write alike.
        if (SUCCEEDED(hr))
            hr = config->PutSlotInfo(slot, info);
        // The connection is closed on this path too, and its result is dropped so that the slot's
        // own error is the one reported.
        if (FAILED(hr))
        {
            (void)config->Disconnect();
            return Fail(hr, "slot " + std::to_string(slot) + " of the unit could not be configured");
        }
    }
    (void)config->Disconnect();
    return S_OK;
}

// Does not look for a unit already at the address; Find is what shows one, and lists doubles as
// twins.
HRESULT CSiteUnit::Add(const std::string& address, int& uid)
{
    auto management =
        Make<B::IQNBManagementPrx>("control-unit manager", zp::server::CLSID_QNBManager, "IQNBManagement");
    if (!management)
        return E_FAIL;
    // This returns a new proxy with a limit of three minutes for each call and leaves the original
    // as it was, so the call below has to go through the new one.
    const auto patient = management->ice_invocationTimeout(kTakeUpTimeoutMs);
    uid = 0;
    const HRESULT hr = SiteUnitPatiently(
        [&] {
            return patient->AddQNB(m_token, B::QNBCOMMPROP{0, address, "", ""}, uid);
        });
    if (FAILED(hr))
        return Fail(hr, "the control-unit manager could not add the unit at " + address);
    return S_OK;
}

std::vector<std::string> DescribeUnit(const CUnitView& view)
{
    std::vector<std::string> lines;
    // The hierarchy is tested first because online is false in both other cases, and "off line"
    // would hide that the model does not know the unit.
    lines.push_back("unit " + view.address + "  uid " + std::to_string(view.uid) + "  \"" + view.label +
                    "\"  " +
                    (!view.inHierarchy ? "not in the hierarchy model"
                     : view.online     ? "on line"
                                       : "off line"));
    for (const CUnitCard& card : view.cards)
        lines.push_back("  card  slot " + (card.slot >= 0 ? std::to_string(card.slot) : std::string("?")) +
                        "  uid " + std::to_string(card.uid) + "  " + card.model + "  " +
                        std::to_string(card.ports.size()) + " ports");
    lines.push_back(view.modem ? "  modem " + view.modemModel : "  no modem");
    // The live spectrum viewer's command line for the first port of the card in slot 2 (the first card with
    // ports when no card is there).
    const CUnitCard* live = nullptr;
    // With ports on cards in slots 1, 2 and 3, the choice starts at slot 1, moves to slot 2 and
    // stays there. Cards without ports are passed over, so the front() calls below have an element
    // to read.
    for (const CUnitCard& card : view.cards)
        if (!card.ports.empty() && (live == nullptr || (card.slot == 2 && live->slot != 2)))
            live = &card;
    // The port as the element tree labels it, beside the UIDs the command takes, so that a person can match
    // the two.
    if (live != nullptr)
    {
        // An empty label falls back to the position, for example "port 0 of slot 2", or "?" when
        // the slot is unknown.
        const std::string label =
            !live->portLabels.empty() && !live->portLabels.front().empty()
                ? live->portLabels.front()
                : "port 0 of slot " + (live->slot >= 0 ? std::to_string(live->slot) : std::string("?"));
        lines.push_back("  live spectrum of \"" + label + "\" (port uid " +
                        std::to_string(live->ports.front()) + ", card uid " + std::to_string(live->uid) +
                        "): Wendle --port " + std::to_string(live->ports.front()) + " --card " +
                        std::to_string(live->uid) + " --user admin");
    }
    for (const int twin : view.twins)
        lines.push_back("  also at this address: unit uid " + std::to_string(twin));
    return lines;
}
} // namespace zp::siteunit
