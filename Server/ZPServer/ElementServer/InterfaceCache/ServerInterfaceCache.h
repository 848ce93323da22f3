// The server's interface cache: one object (or one class factory) of every dependency of the central server,
// made on the main thread at start-up and handed to any thread by its fixed slot number.
//
// Side servers, the security server and the server's own classes are held as proxies, driver libraries as
// in-process class factories (an object made from one lives on the thread that made it). A slot whose class
// could not be made at start-up is tried again on use, at most once per refill interval
// (Zephrin.InterfaceCache.RefillInterval ms, default 10000), without the cache's lock, so that a slow or
// missing server stalls only the caller that tries it; the others get E_UNEXPECTED meanwhile. A proxy whose
// connection has closed (its server ended) empties its slot (asked at most every 50 ms), so that a later use
// reaches the new process.
#pragma once

#include "Com/ComPtr.h"
#include "Com/Guid.h"
#include "Com/HResult.h"
#include "Com/Interfaces.h"

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace Ice
{
class ObjectPrx;
class Connection;
} // namespace Ice

namespace zp::remote
{
class CInterfaceTable;
class CRemoteObject;
} // namespace zp::remote

namespace zp::server
{
inline constexpr short kInterfaceCacheSlots = 32;

// The slots.
inline constexpr short SLOT_CHECK_PERMISSION = 0;
inline constexpr short SLOT_LOG_EVENT = 1;
inline constexpr short SLOT_QNB_EVENT = 2;
inline constexpr short SLOT_ALARM_MANAGER = 3;
inline constexpr short SLOT_HIERARCHY = 4;
inline constexpr short SLOT_MESSAGE_SERVER = 5;
inline constexpr short SLOT_HIERARCHY_UPDATE = 6;
inline constexpr short SLOT_QNB_CONFIG = 8;
inline constexpr short SLOT_JBN_MANAGER = 9;
inline constexpr short SLOT_QNB_COMM = 10;
inline constexpr short SLOT_QNB_SERVICE = 11;
inline constexpr short SLOT_JBN1_MON_EVNT = 12;
inline constexpr short SLOT_JBN1_CFG = 14;
inline constexpr short SLOT_JBN_PORT_MANAGER = 15;
inline constexpr short SLOT_JBN1_SERVICE = 16;
inline constexpr short SLOT_JBN1_ARCH_DAT = 17;
inline constexpr short SLOT_JBN1_MON_CFG = 18;
inline constexpr short SLOT_JBN1_MON_DAT = 19;
inline constexpr short SLOT_JBN1_SA = 20;
inline constexpr short SLOT_SYSTEM_CONTROLLER_MANAGER = 22;
inline constexpr short SLOT_ZDA_MANAGER = 23;
inline constexpr short SLOT_ZDA_SERVICE = 24;
inline constexpr short SLOT_ZDA_ROUTE = 25;
inline constexpr short SLOT_ZDA_CONFIG = 26;
inline constexpr short SLOT_ALARM_SYNC = 28;
inline constexpr short SLOT_JBN3_DEMOD = 29;
inline constexpr short SLOT_QNB_RESTORE_UPDATE = 30;
inline constexpr short SLOT_QNB_FIRMWARE_STATUS_UPDATE = 31;

enum class CacheSlotKind
{
    Empty,   // no class
    Remote,  // an object of another process, as a proxy of the interface's facet
    Factory, // the in-process class factory of a driver class
    Own,     // an object of the server's own class (not built yet: stays empty)
    Later,   // the headend-modem driver's factories: empty until that driver joins the cache
};

struct CacheSlot
{
    CacheSlotKind kind = CacheSlotKind::Empty;
    CLSID clsid{};
    std::string_view iid; // the facet (interface) name; "IClassFactory" for a factory
};

// The slot table.
const std::array<CacheSlot, kInterfaceCacheSlots>& interface_cache_slots();

class CServerInterfaceCache
{
public:
    // Fills every slot on the calling thread (the main thread at start-up); a class that cannot be made
    // leaves its slot empty until a later use fills it.
    CServerInterfaceCache();
    // For tests: a cache that holds only the given objects (slot, proxy of the slot's interface) and never
    // fills another slot.
    explicit CServerInterfaceCache(
        const std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>>& held);
    ~CServerInterfaceCache();
    CServerInterfaceCache(const CServerInterfaceCache&) = delete;
    CServerInterfaceCache& operator=(const CServerInterfaceCache&) = delete;

    // A proxy of the slot's interface (narrow it with Ice::uncheckedCast), usable on any thread. E_UNEXPECTED
    // for a slot outside 0 to 31, an empty slot (also while another thread fills it), or a factory slot.
    HRESULT get_interface(short slot, std::shared_ptr<Ice::ObjectPrx>& proxy);
    // The slot's class factory (a reference for the caller). E_UNEXPECTED as above, or for a proxy slot.
    HRESULT get_interface(short slot, zp::com::ComPtr<IClassFactory>& factory);

    // For tests: whether the slot holds something now (no refill is tried).
    bool is_filled(short slot);

private:
    struct Slot
    {
        DWORD cookie = 0;
        std::shared_ptr<zp::remote::CRemoteObject> object;
        std::shared_ptr<Ice::Connection> connection;
        std::chrono::steady_clock::time_point lastAttempt{};
        std::chrono::steady_clock::time_point lastClosedCheck{};
        bool filling = false;
    };
    // Makes the slot's object or factory (no lock held); S_OK with the cookie and what keeps it alive.
    HRESULT make(short slot, Slot& made);
    // With the lock held: empties a slot whose server's connection has closed.
    void drop_if_closed(short slot);
    // Takes the lock; refills the slot when it is empty and the interval allows; the cookie or 0.
    DWORD cookie_for(short slot);

    std::mutex m_mutex; // serialises all use of the cache
    std::unique_ptr<zp::remote::CInterfaceTable> m_table;
    std::array<Slot, kInterfaceCacheSlots> m_slots;
    std::chrono::milliseconds m_refillInterval;
    bool m_fixed = false; // holds what it was given and refills nothing
};

// The process's cache (null before start-up and after shutdown). The main thread sets it once at start-up
// and clears it at shutdown, when no other thread uses it.
CServerInterfaceCache* get_interface_cache();
void set_interface_cache(CServerInterfaceCache* cache);

// Through the process's cache: E_UNEXPECTED when there is none.
HRESULT get_interface(short slot, std::shared_ptr<Ice::ObjectPrx>& proxy);
HRESULT get_interface(short slot, zp::com::ComPtr<IClassFactory>& factory);
} // namespace zp::server
