// Client side of activation: locating class factories, the bounded retry, direct proxies, releases.
#include "Remote/Activation.h"

#include "Com/ClassRegistry.h"
#include "Remote/CallBounds.h"
#include "Remote/Modal.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "ZpRemote.h"

#include <Ice/Communicator.h>
#include <Ice/Connection.h>
#include <Ice/Exception.h>
#include <Ice/Identity.h>
#include <Ice/Locator.h>
#include <Ice/Object.h>
#include <Ice/Proxy.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

namespace zp::remote
{
namespace
{
constexpr int kCreateAttempts = 10;

std::string Lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool IsThisMachine(const std::string& name)
{
    if (name.empty() || name == "localhost" || name == "127.0.0.1" || name == ".")
        return true;
    char host[256] = {};
    return ::gethostname(host, sizeof host - 1) == 0 && Lower(name) == Lower(host);
}

// The locator of the named machine's registry: Zephrin.Machine.NAME.Locator, or the registry port of this
// site on that host. The name is a checked host name or address (IsMachineName), so it adds nothing to the
// endpoint but its host; an IPv6 address is quoted.
std::shared_ptr<Ice::LocatorPrx> LocatorFor(const std::shared_ptr<Ice::Communicator>& communicator,
                                            const std::string& machine)
{
    auto text = CRemoteRuntime::Setting("Zephrin.Machine." + machine + ".Locator");
    if (text.empty())
    {
        const bool v6 = machine.find(':') != std::string::npos;
        const std::string host = v6 ? "\"" + machine + "\"" : machine;
        text = "IceGrid/Locator:" + CRemoteRuntime::Setting("Zephrin.Transport", "tcp") + " -h " + host +
               " -p " + CRemoteRuntime::Setting("Zephrin.RegistryPort", "4061");
    }
    return Ice::uncheckedCast<Ice::LocatorPrx>(communicator->stringToProxy(text));
}

void Pause(int attempt)
{
    const auto delay = std::chrono::milliseconds(10 * (attempt + 1));
    if (CApartment* apartment = CApartment::Current())
        apartment->PumpFor(delay);
    else
        std::this_thread::sleep_for(delay);
}
// CreateInstanceEx after its checks; Ice exceptions pass through.
HRESULT CreateOne(const std::shared_ptr<Ice::Communicator>& communicator, REFCLSID clsid,
                  const std::string& machine, DWORD count, RemoteQI* results,
                  std::shared_ptr<CRemoteObject>* object)
{
    auto factory = Ice::uncheckedCast<Zephrin::Remote::ClassFactoryPrx>(
        communicator->stringToProxy("ClassFactory")
            ->ice_identity(Ice::Identity{StringFromGUID(clsid), "ClassFactory"}));
    if (!IsThisMachine(machine))
        factory = factory->ice_locator(LocatorFor(communicator, machine));

    Zephrin::Remote::InterfaceNameSeq names;
    for (DWORD i = 0; i < count; ++i)
        names.push_back(results[i].iid);

    std::shared_ptr<Ice::ObjectPrx> made;
    Zephrin::Remote::HResultSeq perInterface;
    HRESULT hr = E_FAIL;
    for (int attempt = 0;; ++attempt)
    {
        bool gone = false;
        hr = Modal(
            [&]
            {
                try
                {
                    return factory->CreateInstance(names, made, perInterface);
                }
                catch (...)
                {
                    gone = IsObjectGone(std::current_exception());
                    throw;
                }
            });
        // A server that was exiting when the creation arrived: IceGrid starts a new one for the next try.
        if (!gone || attempt + 1 == kCreateAttempts)
            break;
        Pause(attempt);
    }
    if (FAILED(hr))
        return hr;
    if (!made)
        return E_UNEXPECTED;

    // The server may call this process back (sinks) over the same connection. Without it the object would
    // be half usable: its link is gone, so give it back and report the failure.
    if (const HRESULT attached = AttachCallbacks(made); FAILED(attached))
    {
        CRemoteObject release(made);
        return attached;
    }

    for (DWORD i = 0; i < count; ++i)
    {
        results[i].hr = i < perInterface.size() ? perInterface[i] : E_NOINTERFACE;
        if (SUCCEEDED(results[i].hr))
            results[i].itf = WithInterfaceBound(made->ice_facet(results[i].iid), results[i].iid);
    }
    if (object)
        *object = std::make_shared<CRemoteObject>(made);
    return hr;
}
} // namespace

CRemoteObject::CRemoteObject(std::shared_ptr<Ice::ObjectPrx> object) : m_object(std::move(object)) {}

CRemoteObject::~CRemoteObject()
{
    if (!m_object)
        return;
    try
    {
        // Oneway on the connection the object came over: it neither waits for the server nor blocks.
        CDirectCallScope direct;
        Ice::uncheckedCast<Zephrin::Remote::ObjectControlPrx>(m_object->ice_oneway())->ReleaseAsync();
    }
    catch (const Ice::Exception&)
    {
        // the link is gone; the server frees the object with the connection
    }
}

HRESULT CRemoteObject::QueryInterface(const std::string& iid, std::shared_ptr<Ice::ObjectPrx>& itf) const
{
    itf = nullptr;
    std::shared_ptr<Ice::ObjectPrx> found;
    const HRESULT hr = Modal(
        [&]
        {
            auto facet = m_object->ice_facet(iid);
            found = facet->ice_isA("::Ice::Object") ? facet : nullptr;
            return S_OK;
        });
    if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !found))
        return E_NOINTERFACE;
    if (FAILED(hr))
        return hr;
    itf = WithInterfaceBound(found, iid);
    return S_OK;
}

bool IsMachineName(std::string_view name)
{
    if (name.empty() || name.size() > 253)
        return false;
    const std::string text(name);
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, text.c_str(), &v6) == 1)
        return true;
    // A host name: dot-separated labels of letters, digits and inner hyphens, 1 to 63 characters each.
    size_t labelStart = 0;
    for (size_t i = 0; i <= name.size(); ++i)
    {
        if (i == name.size() || name[i] == '.')
        {
            const size_t length = i - labelStart;
            if (length == 0 || length > 63 || name[labelStart] == '-' || name[i - 1] == '-')
                return false;
            labelStart = i + 1;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c) && c != '-')
            return false;
    }
    return true;
}

HRESULT CreateInstanceEx(REFCLSID clsid, std::string_view machine, DWORD count, RemoteQI* results,
                         std::shared_ptr<CRemoteObject>* object) noexcept
{
    if (count > 0 && !results)
        return E_INVALIDARG;
    for (DWORD i = 0; i < count; ++i)
    {
        results[i].itf = nullptr;
        results[i].hr = E_NOINTERFACE;
    }
    if (object)
        *object = nullptr;
    try
    {
        const std::string machineName(machine);
        if (!IsThisMachine(machineName) && !IsMachineName(machineName))
            return E_INVALIDARG;
        auto communicator = CRemoteRuntime::Communicator();
        if (!communicator)
            return CO_E_NOTINITIALIZED;
        return CreateOne(communicator, clsid, machineName, count, results, object);
    }
    catch (...)
    {
        // A failure hands out nothing.
        for (DWORD i = 0; i < count; ++i)
        {
            results[i].itf = nullptr;
            results[i].hr = E_NOINTERFACE;
        }
        if (object)
            *object = nullptr;
        return HResultFromException(std::current_exception());
    }
}

HRESULT AttachCallbacks(const std::shared_ptr<Ice::ObjectPrx>& server)
{
    auto adapter = CRemoteRuntime::Adapter();
    if (!server || !adapter)
        return !server ? E_POINTER : CO_E_NOTINITIALIZED;
    return Modal(
        [&]
        {
            if (auto connection = server->ice_getConnection()) // null for an object of this process
                connection->setAdapter(adapter);
            return S_OK;
        });
}

HRESULT CLSIDFromText(std::string_view text, CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    if (!text.empty() && text.front() == '{')
        return GUIDFromString(text, clsid);
    return ::CLSIDFromProgID(std::string(text).c_str(), clsid);
}
} // namespace zp::remote
