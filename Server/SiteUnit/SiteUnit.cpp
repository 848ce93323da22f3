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

#include <Ice/Ice.h>

#include "BRENMARSHLib.h"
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
constexpr auto kPendingEvery = std::chrono::milliseconds(100);
// The walk's bound on siblings, so that a broken chain cannot loop for ever.
constexpr int kMostSiblings = 100000;

std::string HexOf(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// One remote call, again while the server answers E_PENDING.
HRESULT SiteUnitPatiently(const std::function<int()>& call)
{
    const auto until = std::chrono::steady_clock::now() + kPendingFor;
    for (;;)
    {
        int answer = E_PENDING;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                answer = call();
                return S_OK;
            });
        if (FAILED(hr))
            return hr;
        if (answer != E_PENDING || std::chrono::steady_clock::now() >= until)
            return answer;
        std::this_thread::sleep_for(kPendingEvery);
    }
}
} // namespace

CSiteUnit::CSiteUnit() = default;
CSiteUnit::~CSiteUnit() = default;

HRESULT CSiteUnit::Fail(HRESULT hr, const std::string& what)
{
    m_why = what + " (" + HexOf(hr) + ")";
    return hr;
}

template <class Prx> std::shared_ptr<Prx> CSiteUnit::Make(const char* what, const CLSID& clsid, const char* iid)
{
    zp::remote::RemoteQI qi{iid, nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const HRESULT hr = zp::remote::CreateInstanceEx(clsid, {}, 1, &qi, &object);
    if (FAILED(hr) || FAILED(qi.hr) || !qi.itf)
    {
        (void)Fail(FAILED(hr) ? hr : qi.hr, std::string("the ") + what + " could not be created");
        return nullptr;
    }
    m_objects.push_back(object);
    return Ice::uncheckedCast<Prx>(qi.itf);
}

HRESULT CSiteUnit::Login(const std::string& user, const std::string& password)
{
    auto login = Make<Zephrin::Security::ILoginExPrx>("security server's login", CLSID_SecurityLogin, "ILoginEx");
    if (!login)
        return E_FAIL;
    std::string version;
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

HRESULT CSiteUnit::Find(const std::string& address, CUnitView& view)
{
    view = {};
    auto hierarchy = Make<P::IHierarchyPrx>("hierarchy model", CLSID_Pimbrookel, "IHierarchy");
    auto properties = Make<B::IQNBPropertiesPrx>("control-unit manager", zp::server::CLSID_QNBManager,
                                                 "IQNBProperties");
    auto management = Make<B::IQNBManagementPrx>("control-unit manager", zp::server::CLSID_QNBManager,
                                                 "IQNBManagement");
    if (!hierarchy || !properties || !management)
        return E_FAIL;
    int unit = 0;
    HRESULT hr = SiteUnitPatiently([&] { return hierarchy->GetFirstRoot(m_token, unit); });
    for (int n = 0; SUCCEEDED(hr) && unit != 0 && n < kMostSiblings; ++n)
    {
        B::QNBADVANCEDPROP advanced;
        B::QNBCOMMPROP comm;
        B::GENERALPROP general;
        B::QNBHARDWAREPROP hardware;
        B::NOTESPROP notes;
        B::QNBSTATUSPROP status;
        int version = 0;
        const HRESULT got = SiteUnitPatiently(
            [&]
            { return properties->GetAll(m_token, unit, advanced, comm, general, hardware, notes, status, version); });
        if (SUCCEEDED(got) && comm.IPAddress == address)
        {
            view.uid = unit;
            view.address = comm.IPAddress;
            break;
        }
        int next = 0;
        hr = SiteUnitPatiently([&] { return hierarchy->GetNext(m_token, unit, next); });
        unit = next;
    }
    if (view.uid == 0)
        return S_FALSE; // no unit there (or an empty model, whose first root is an error)

    int alarm = 0, aggregate = 0, online = 0, connected = 0, enabled = 0, limits = 0, broadcast = 0;
    (void)SiteUnitPatiently([&] { return hierarchy->GetName(m_token, view.uid, view.name); });
    hr = SiteUnitPatiently(
        [&]
        {
            return hierarchy->GetState(m_token, view.uid, alarm, aggregate, online, connected, enabled, limits,
                                       broadcast);
        });
    if (FAILED(hr))
        return Fail(hr, "the unit's state could not be read from the hierarchy model");
    view.online = online != 0;

    short rows = 0;
    B::SlotTableSeq slots;
    hr = SiteUnitPatiently([&] { return management->GetSlotTable(m_token, view.uid, 0, {}, rows, slots); });
    if (FAILED(hr))
        return Fail(hr, "the unit's slot table could not be read");

    int child = 0;
    if (FAILED(SiteUnitPatiently([&] { return hierarchy->GetFirstChild(m_token, view.uid, child); })))
        child = 0; // no children
    for (int n = 0; child != 0 && n < kMostSiblings; ++n)
    {
        CUnitChild entry;
        entry.uid = child;
        (void)SiteUnitPatiently([&] { return hierarchy->GetType(m_token, child, entry.type); });
        (void)SiteUnitPatiently([&] { return hierarchy->GetName(m_token, child, entry.name); });
        for (std::size_t s = 0; s < slots.size(); ++s)
            if (slots[s].uid == child)
            {
                entry.slot = static_cast<short>(s);
                entry.cardType = slots[s].detDevType;
            }
        int port = 0;
        if (FAILED(SiteUnitPatiently([&] { return hierarchy->GetFirstChild(m_token, child, port); })))
            port = 0;
        for (int k = 0; port != 0 && k < kMostSiblings; ++k)
        {
            ++entry.ports;
            int next = 0;
            if (FAILED(SiteUnitPatiently([&] { return hierarchy->GetNext(m_token, port, next); })))
                next = 0;
            port = next;
        }
        view.children.push_back(entry);
        int next = 0;
        if (FAILED(SiteUnitPatiently([&] { return hierarchy->GetNext(m_token, child, next); })))
            next = 0;
        child = next;
    }
    return S_OK;
}

HRESULT CSiteUnit::ConfigureSlots(const std::string& serverAddress, const std::string& address,
                                  const std::vector<unsigned short>& slots)
{
    zp::com::ComPtr<IQNBConfig> config;
    HRESULT hr = CoCreateInstance(zp::driver::CLSID_QNBConfig, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&config));
    if (FAILED(hr))
        return Fail(hr, "the unit driver's configuration object could not be created (is libQNB.so registered?)");
    const zp::com::CBstr server(serverAddress), unit(address);
    hr = config->Connect(server.Get(), unit.Get());
    if (FAILED(hr))
        return Fail(hr, "the unit at " + address + " could not be reached");
    for (const unsigned short slot : slots)
    {
        QNBSlotInfoStc info{};
        hr = config->GetSlotInfo(slot, &info);
        if (SUCCEEDED(hr) && info.usDevId == slot)
            continue; // configured before
        info.usDefaultVMECfg = 1;
        info.usDevTypeAssigned = 0;
        if (SUCCEEDED(hr))
            hr = config->PutSlotInfo(slot, info);
        if (FAILED(hr))
        {
            (void)config->Disconnect();
            return Fail(hr, "slot " + std::to_string(slot) + " of the unit could not be configured");
        }
    }
    (void)config->Disconnect();
    return S_OK;
}

HRESULT CSiteUnit::Add(const std::string& address, int& uid)
{
    auto management = Make<B::IQNBManagementPrx>("control-unit manager", zp::server::CLSID_QNBManager,
                                                 "IQNBManagement");
    if (!management)
        return E_FAIL;
    const auto patient = management->ice_invocationTimeout(kTakeUpTimeoutMs);
    uid = 0;
    const HRESULT hr = SiteUnitPatiently(
        [&] { return patient->AddQNB(m_token, B::QNBCOMMPROP{0, address, "", ""}, uid); });
    if (FAILED(hr))
        return Fail(hr, "the control-unit manager could not add the unit at " + address);
    return S_OK;
}

std::vector<std::string> DescribeUnit(const CUnitView& view)
{
    std::vector<std::string> lines;
    lines.push_back("unit " + view.address + "  uid " + std::to_string(view.uid) + "  \"" + view.name + "\"  " +
                    (view.online ? "on line" : "off line"));
    for (const CUnitChild& child : view.children)
    {
        if (child.slot >= 0)
            lines.push_back("  card  slot " + std::to_string(child.slot) + "  type " +
                            std::to_string(child.cardType) + "  uid " + std::to_string(child.uid) + "  \"" +
                            child.name + "\"  " + std::to_string(child.ports) + " ports");
        else
            lines.push_back("  modem  uid " + std::to_string(child.uid) + "  \"" + child.name + "\"");
    }
    return lines;
}
} // namespace zp::siteunit
