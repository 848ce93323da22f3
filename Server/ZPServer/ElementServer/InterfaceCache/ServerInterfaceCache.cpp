// The server's interface cache.
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"

#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Outside/ZDADriver/ZDAClasses.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Com/ClassRegistry.h"
#include "Log/Log.h"
#include "Remote/Activation.h"
#include "Remote/InterfaceTable.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include <Ice/Connection.h>
#include <Ice/Exception.h>
#include <Ice/Proxy.h>

#include <time.h>

#include <atomic>

namespace zp::server
{
namespace
{
using namespace std::chrono;
using namespace zp::driver;
using namespace zp::zda;

// The helpers below only build table rows at compile time; nothing is created until a
// CServerInterfaceCache runs make for a slot. A Remote row carries the interface to ask its server
// for.
constexpr CacheSlot Remote(REFCLSID clsid, std::string_view iid)
{
    return {CacheSlotKind::Remote, clsid, iid};
}
constexpr CacheSlot Factory(REFCLSID clsid)
{
    return {CacheSlotKind::Factory, clsid, "IClassFactory"};
}
// Own and Later rows name a class but are never filled by make: the filling constructor and
// cookie_for both skip these kinds, so in a self-filling cache a request for such a slot ends in
// E_UNEXPECTED.
constexpr CacheSlot Own(REFCLSID clsid, std::string_view iid)
{
    return {CacheSlotKind::Own, clsid, iid};
}
constexpr CacheSlot Later(REFCLSID clsid)
{
    return {CacheSlotKind::Later, clsid, "IClassFactory"};
}
constexpr CacheSlot None{};

// A slot's number is its position here, and callers pass that number. Inserting or removing a row
// shifts all later slots, so an unused position keeps a None row. A class may stand in several
// rows, each with its own interface: CLSID_AlarmManager is in slot 3 for IAlarmManager and in slot
// 28 for IAlarmSync.
constexpr std::array<CacheSlot, kInterfaceCacheSlots> kSlots{{
    Remote(CLSID_SecurityPermissionCheck, "ICheckPermission"), // 0
    Remote(CLSID_LogEvent, "ILogEvent"),                       // 1
    Factory(CLSID_QNBEvent),                                   // 2
    Remote(CLSID_AlarmManager, "IAlarmManager"),               // 3
    Remote(CLSID_Pimbrookel, "IHierarchy"),                    // 4
    Remote(CLSID_MessageServer, "IMessageServer"),             // 5
    Remote(CLSID_Pimbrookel, "IHierarchyUpdate"),              // 6
    None,                                                      // 7
    Factory(CLSID_QNBConfig),                                  // 8
    Own(CLSID_JBNManager, "IJBNManagement"),                   // 9
    Factory(CLSID_QNBComm),                                    // 10
    Factory(CLSID_QNBService),                                 // 11
    Factory(CLSID_JBN1MonEvnt),                                // 12
    None,                                                      // 13
    Factory(CLSID_JBN1Cfg),                                    // 14
    Own(CLSID_JBNPortManager, "IJBNPortManagement"),           // 15
    Factory(CLSID_JBN1Service),                                // 16
    Factory(CLSID_JBN1ArchDat),                                // 17
    Factory(CLSID_JBN1MonCfg),                                 // 18
    Factory(CLSID_JBN1MonDat),                                 // 19
    Factory(CLSID_JBN1SA),                                     // 20
    None,                                                      // 21
    Own(CLSID_SystemControllerManager, "IProcessEvent"),       // 22
    Own(CLSID_ZDAManager, "IZDAManagement"),                   // 23
    Later(CLSID_ZDAService),                                   // 24
    Later(CLSID_ZDARoute),                                     // 25
    Later(CLSID_ZDAConfig),                                    // 26
    None,                                                      // 27
    Remote(CLSID_AlarmManager, "IAlarmSync"),                  // 28
    Factory(CLSID_JBN3Demod),                                  // 29
    Remote(CLSID_Pimbrookel, "IQNBRestoreUpdate"),             // 30
    Remote(CLSID_Pimbrookel, "IQNBFirmwareStatusUpdate"),      // 31
}};

// The pointer does not own the cache. The atomic covers the pointer alone, so whoever set it has
// to keep the object alive until calls that already loaded it have returned.
std::atomic<CServerInterfaceCache*> g_cache{nullptr};

// The slot is a signed short, so a negative number must be refused as well before it indexes
// kSlots or m_slots.
bool InRange(short slot)
{
    return slot >= 0 && slot < kInterfaceCacheSlots;
}

// A connection that has closed (its peer ended or went silent) throws its reason; an open one does nothing.
// How often a filled slot asks whether its server's connection has closed.
constexpr std::chrono::milliseconds kClosedCheckInterval{50};

// The monotonic clock at its coarse resolution (a few ms), which reading never turns into a system call.
steady_clock::time_point CoarseNow()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    // The result is compared only with other values of this function (lastClosedCheck); the refill
    // times use steady_clock::now() throughout. Keep the two apart, since the coarse clock can lag
    // a few milliseconds behind.
    return steady_clock::time_point(std::chrono::duration_cast<steady_clock::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

bool Closed(const std::shared_ptr<Ice::Connection>& connection)
{
    // No connection counts as open. Factory slots, slots of the fixed cache and slots whose
    // connection could not be obtained are therefore never dropped by drop_if_closed.
    if (!connection)
        return false;
    try
    {
        connection->throwException();
        return false;
    }
    catch (const Ice::Exception&)
    {
        return true;
    }
}
} // namespace

const std::array<CacheSlot, kInterfaceCacheSlots>& interface_cache_slots()
{
    return kSlots;
}

// Tries each Remote and Factory slot once. A failure is logged and leaves the slot empty without
// failing the construction; cookie_for tries it again later. The refill interval comes from the
// settings only when the remote runtime is initialized, otherwise it is 10000.
CServerInterfaceCache::CServerInterfaceCache()
    : m_table(std::make_unique<zp::remote::CInterfaceTable>()),
      m_refillInterval(
          zp::remote::CRemoteRuntime::IsInitialized()
              ? zp::remote::CRemoteRuntime::SettingAsInt("Zephrin.InterfaceCache.RefillInterval", 10000)
              : 10000)
{
    std::lock_guard lock(m_mutex);
    // One time is taken for all slots, so the first refill interval runs from the start of the
    // construction, not from the end of each slot's own attempt.
    const auto now = steady_clock::now();
    for (short slot = 0; slot < kInterfaceCacheSlots; ++slot)
    {
        m_slots[slot].lastAttempt = now;
        const auto kind = kSlots[slot].kind;
        if (kind != CacheSlotKind::Remote && kind != CacheSlotKind::Factory)
            continue;
        // The slot is built aside and moved in whole, so a failed make leaves no half-filled
        // entry.
        Slot made;
        if (const HRESULT hr = make(slot, made); SUCCEEDED(hr))
        {
            made.lastAttempt = now;
            m_slots[slot] = std::move(made);
        }
        else
            zp::log::Write(zp::log::Level::Warning, "server", "interface cache: slot %d empty: %s", slot,
                           HResultText(hr).c_str());
    }
}

// A cache of given proxies: m_fixed keeps cookie_for from ever creating anything, so a slot not in
// the list stays empty. Entries with a null proxy or a slot out of range are skipped.
CServerInterfaceCache::CServerInterfaceCache(
    const std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>>& held)
    : m_table(std::make_unique<zp::remote::CInterfaceTable>()), m_refillInterval(0), m_fixed(true)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [slot, proxy] : held)
        if (InRange(slot) && proxy)
            m_slots[slot].cookie = m_table->RegisterInterfaceInGlobal(proxy);
}

CServerInterfaceCache::~CServerInterfaceCache()
{
    std::lock_guard lock(m_mutex);
    for (auto& slot : m_slots)
    {
        if (slot.cookie)
            (void)m_table->RevokeInterfaceFromGlobal(slot.cookie);
        slot = Slot{};
    }
}

// Fills made from the slot's table row and touches no entry of m_slots. It does not lock m_mutex
// itself: the constructor calls it with the lock held, cookie_for with the lock released.
HRESULT CServerInterfaceCache::make(short slot, Slot& made)
{
    const CacheSlot& entry = kSlots[slot];
    if (entry.kind == CacheSlotKind::Factory)
    {
        IClassFactory* factory = nullptr;
        const HRESULT hr = CoGetClassObject(entry.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                            reinterpret_cast<void**>(&factory));
        if (FAILED(hr))
            return hr;
        // The reference from CoGetClassObject passes to this shared_ptr, whose deleter releases
        // it. The table then shares that one reference instead of adding its own.
        std::shared_ptr<void> held(factory, [](void* p) { static_cast<IClassFactory*>(p)->Release(); });
        made.cookie = m_table->RegisterInProcessInGlobal(std::move(held));
        return S_OK;
    }
    zp::remote::RemoteQI qi{std::string(entry.iid), nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(entry.clsid, {}, 1, &qi, &object);
    // Creating the object and getting its interface can fail separately, so the interface's own
    // result is checked too. Success with a null interface becomes E_NOINTERFACE.
    if (SUCCEEDED(hr) && FAILED(qi.hr))
        hr = qi.hr;
    if (FAILED(hr) || !qi.itf)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    // The proxy is a direct one to the server's process: its connection tells when that process has ended.
    (void)zp::remote::Modal(
        [&]
        {
            try
            {
                made.connection = qi.itf->ice_getConnection();
                return S_OK;
            }
            catch (const Ice::Exception&)
            {
                // This result is discarded: without a connection the slot is still filled, but its
                // server's end goes unnoticed here.
                return E_FAIL;
            }
        });
    made.object = std::move(object);
    made.cookie = m_table->RegisterInterfaceInGlobal(qi.itf);
    return S_OK;
}

// Empties the slot when its server's connection has closed. The caller must hold m_mutex.
void CServerInterfaceCache::drop_if_closed(short slot)
{
    Slot& s = m_slots[slot];
    if (!s.cookie)
        return;
    // Asking the connection takes its own lock, which every thread using the slot would queue on: once per
    // interval is enough, since a call through a proxy whose server just ended fails on its own.
    const auto now = CoarseNow();
    // With a check at 1000 ms, a use at 1030 ms returns here and one at 1050 ms asks again. Until
    // then a cookie of an ended server can still be given out.
    if (now - s.lastClosedCheck < kClosedCheckInterval)
        return;
    s.lastClosedCheck = now;
    if (!Closed(s.connection))
        return;
    zp::log::Write(zp::log::Level::Info, "server", "interface cache: slot %d: its server's connection closed",
                   slot);
    (void)m_table->RevokeInterfaceFromGlobal(s.cookie);
    // A cookie of 0 means empty everywhere in this class. The entry stays in place and cookie_for
    // refills it.
    s.cookie = 0;
    s.object.reset();
    s.connection.reset();
    // The server ended: the next use may try at once.
    s.lastAttempt = steady_clock::now() - m_refillInterval;
}

// Returns the slot's cookie, filling an empty slot first if its turn has come, or 0 if there is
// none.
DWORD CServerInterfaceCache::cookie_for(short slot)
{
    std::unique_lock lock(m_mutex);
    drop_if_closed(slot);
    Slot& s = m_slots[slot];
    const auto kind = kSlots[slot].kind;
    // While another thread fills the slot, this returns 0 at once instead of waiting, so that
    // caller gets E_UNEXPECTED.
    if (s.cookie || s.filling || m_fixed || (kind != CacheSlotKind::Remote && kind != CacheSlotKind::Factory))
        return s.cookie;
    const auto now = steady_clock::now();
    // With an interval of 10000, a slot tried at 0 gives 0 without an attempt at 9999 and is tried
    // again at 10000.
    if (now - s.lastAttempt < m_refillInterval)
        return 0;
    // Both are set before the lock is released: filling keeps other threads from starting a second
    // attempt, and lastAttempt counts the interval from the attempt's start.
    s.filling = true;
    s.lastAttempt = now;
    // Creating a remote object can take long, and other slots must stay usable meanwhile.
    lock.unlock();
    Slot made;
    const HRESULT hr = make(slot, made);
    lock.lock();
    s.filling = false;
    if (FAILED(hr))
    {
        zp::log::Write(zp::log::Level::Info, "server", "interface cache: slot %d still empty: %s", slot,
                       HResultText(hr).c_str());
        return 0;
    }
    // The move below replaces the whole entry, so the time of this attempt is carried over first.
    made.lastAttempt = s.lastAttempt;
    s = std::move(made);
    return s.cookie;
}

HRESULT CServerInterfaceCache::get_interface(short slot, std::shared_ptr<Ice::ObjectPrx>& proxy)
{
    proxy.reset();
    if (!InRange(slot) || kSlots[slot].kind == CacheSlotKind::Factory)
        return E_UNEXPECTED;
    const DWORD cookie = cookie_for(slot);
    if (!cookie)
        return E_UNEXPECTED;
    // The lookup runs without m_mutex. If another thread drops the slot in between, the caller
    // gets the table's answer for the revoked cookie.
    return m_table->GetInterfaceFromGlobal(cookie, proxy);
}

HRESULT CServerInterfaceCache::get_interface(short slot, zp::com::ComPtr<IClassFactory>& factory)
{
    factory.Reset();
    if (!InRange(slot) || kSlots[slot].kind != CacheSlotKind::Factory)
        return E_UNEXPECTED;
    const DWORD cookie = cookie_for(slot);
    if (!cookie)
        return E_UNEXPECTED;
    std::shared_ptr<void> held;
    if (const HRESULT hr = m_table->GetInProcessFromGlobal(cookie, held); FAILED(hr))
        return hr;
    auto* p = static_cast<IClassFactory*>(held.get());
    // The caller needs a reference of its own, since held gives up only its share when it goes out
    // of scope.
    p->AddRef();
    factory.Attach(p);
    return S_OK;
}

// Never fills a slot, but can empty one whose connection has closed.
bool CServerInterfaceCache::is_filled(short slot)
{
    if (!InRange(slot))
        return false;
    std::lock_guard lock(m_mutex);
    drop_if_closed(slot);
    return m_slots[slot].cookie != 0;
}

CServerInterfaceCache* get_interface_cache()
{
    return g_cache.load();
}

void set_interface_cache(CServerInterfaceCache* cache)
{
    g_cache.store(cache);
}

HRESULT get_interface(short slot, std::shared_ptr<Ice::ObjectPrx>& proxy)
{
    // Cleared here as well, so that the caller's old proxy is gone even when no cache is set.
    proxy.reset();
    auto* cache = g_cache.load();
    return cache ? cache->get_interface(slot, proxy) : E_UNEXPECTED;
}

HRESULT get_interface(short slot, zp::com::ComPtr<IClassFactory>& factory)
{
    factory.Reset();
    auto* cache = g_cache.load();
    return cache ? cache->get_interface(slot, factory) : E_UNEXPECTED;
}
} // namespace zp::server
