// Driver objects of the element classes (units, cards, ports, modems), made and connected for one request
// by the one rule every handler follows:
//   - creation: while no data connection is open anywhere in the server (get_data_connection_count 0), the
//     class factory from the interface cache's slot of the class, released after CreateInstance; when a
//     data connection is open, or the cache or the factory fails, CoCreateInstance with the driver's class
//     id (no outer object, CLSCTX_ALL);
//   - connection: the server's own IPv4 address (get_local_ip_address); the element's unit-connected
//     operation (0: 0x80044023 and no connect; the unit asks its keeper to connect); Connect with the
//     server address first; a failed Connect reported to the element's connection-failure operation with
//     the interface's name and answered 0x80044022;
//   - the end: Disconnect when connected, then the release. After a call on the object timed out its
//     Disconnect sends nothing (the driver closes the out-of-step client), so the end never waits.
//
// A class joins with a DriverClass specialisation (slot, class id, interface name).
#pragma once

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "Com/Bstr.h"
#include "Com/ComPtr.h"
#include "Com/HResult.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Drivers/JBN1ConfigLib.h"
#include "Interfaces/Drivers/JBN1DataLib.h"
#include "Interfaces/Drivers/QNBLib.h"

#include <utility>
#include <vector>

namespace zp::server
{
// The interface names given to the connection-failure operation.
inline constexpr const char* kIJBN1CfgText = "IJBN1Cfg";
inline constexpr const char* kIJBN1MonCfgText = "IJBN1MonCfg";
inline constexpr const char* kIJBN1MonEvntText = "IJBN1MonEvnt";
inline constexpr const char* kIJBN1MonDatText = "IJBN1MonDat";
inline constexpr const char* kIJBN1SAText = "IJBN1SA";
inline constexpr const char* kIJBN1ArchDatText = "IJBN1ArchDat";
inline constexpr const char* kIJBN3DemodText = "IJBN3Demod";
inline constexpr const char* kIJBN1ServiceText = "IJBN1Service";
inline constexpr const char* kIQNBConfigDriverText = "IQNBConfig";

template <class I> struct DriverClass;
template <> struct DriverClass<IJBN1Cfg>
{
    static constexpr short slot = SLOT_JBN1_CFG;
    static constexpr const CLSID& clsid = zp::driver::CLSID_JBN1Cfg;
    static constexpr const char* name = kIJBN1CfgText;
};
template <> struct DriverClass<IJBN1MonCfg>
{
    static constexpr short slot = SLOT_JBN1_MON_CFG;
    static constexpr const CLSID& clsid = zp::driver::CLSID_JBN1MonCfg;
    static constexpr const char* name = kIJBN1MonCfgText;
};
template <> struct DriverClass<IJBN1MonEvnt>
{
    static constexpr short slot = SLOT_JBN1_MON_EVNT;
    static constexpr const CLSID& clsid = zp::driver::CLSID_JBN1MonEvnt;
    static constexpr const char* name = kIJBN1MonEvntText;
};
template <> struct DriverClass<IJBN1MonDat>
{
    static constexpr short slot = SLOT_JBN1_MON_DAT;
    static constexpr const CLSID& clsid = zp::driver::CLSID_JBN1MonDat;
    static constexpr const char* name = kIJBN1MonDatText;
};
template <> struct DriverClass<IJBN3Demod>
{
    static constexpr short slot = SLOT_JBN3_DEMOD;
    static constexpr const CLSID& clsid = zp::driver::CLSID_JBN3Demod;
    static constexpr const char* name = kIJBN3DemodText;
};
template <> struct DriverClass<IJBN1SA>
{
    static constexpr short slot = SLOT_JBN1_SA;
    static constexpr const CLSID& clsid = zp::driver::CLSID_JBN1SA;
    static constexpr const char* name = kIJBN1SAText;
};
template <> struct DriverClass<IJBN1ArchDat>
{
    static constexpr short slot = SLOT_JBN1_ARCH_DAT;
    static constexpr const CLSID& clsid = zp::driver::CLSID_JBN1ArchDat;
    static constexpr const char* name = kIJBN1ArchDatText;
};
template <> struct DriverClass<IJBN1Service>
{
    static constexpr short slot = SLOT_JBN1_SERVICE;
    static constexpr const CLSID& clsid = zp::driver::CLSID_JBN1Service;
    static constexpr const char* name = kIJBN1ServiceText;
};
template <> struct DriverClass<IQNBConfig>
{
    static constexpr short slot = SLOT_QNB_CONFIG;
    static constexpr const CLSID& clsid = zp::driver::CLSID_QNBConfig;
    static constexpr const char* name = kIQNBConfigDriverText;
};

// The object from the class factory of the cache's slot only; the cache's or the factory's failure.
HRESULT driver_object_from_cache(short slot, REFIID iid, void** object);
// The creation rule above; the creation's failure (object null then).
HRESULT make_driver_object(short slot, REFCLSID clsid, REFIID iid, void** object);

template <class I> HRESULT make_driver_object(zp::com::ComPtr<I>& object)
{
    object = nullptr;
    return make_driver_object(DriverClass<I>::slot, DriverClass<I>::clsid, I::kIID,
                              reinterpret_cast<void**>(&object));
}

// How connect() treats the unit check and a failed Connect.
struct ConnectRule
{
    bool checkUnit = true;
    bool reportFailure = true;
};

struct UnitCallLink;

// One driver object for one request: made, connected, disconnected and released at the end (or by
// release()).
template <class I> class CDriverObject
{
public:
    CDriverObject() = default;
    CDriverObject(const CDriverObject&) = delete;
    CDriverObject& operator=(const CDriverObject&) = delete;
    ~CDriverObject() { release(); }

    // The creation rule; its failure.
    HRESULT create() { return make_driver_object(m_object); }
    // Reads the server's address; false when it cannot be had.
    bool server_address()
    {
        if (m_server.IsNull())
            m_server.Attach(get_local_ip_address());
        return !m_server.IsNull();
    }
    // The unit-connected check (unless the rule says not), then Connect(server address, arguments...).
    // S_OK; 0x80044023 (no connect); 0x80044022 after a failed Connect, reported to the element with the
    // interface's name unless the rule says not; 0x80044012 when the server's address cannot be had.
    template <class... A>
    HRESULT connect(Transaction& tx, CNetworkElement& element, ConnectRule rule, A&&... args)
    {
        if (!server_address())
            return ZPS_E_NO_SERVER_IP_ADDRESS;
        if (rule.checkUnit && !element.request_connection(tx))
            return ZPS_E_NOT_CONNECTED;
        m_connectResult = m_object->Connect(m_server.Get(), std::forward<A>(args)...);
        if (FAILED(m_connectResult))
        {
            if (rule.reportFailure)
                element.connection_failed(tx, DriverClass<I>::name);
            return ZPS_E_NO_CONNECTION;
        }
        m_connected = true;
        return S_OK;
    }
    // connect() for unit calls made outside the element's transaction: the unit check and the report of a
    // failed Connect are the link's (UnitCallLink), which the transactions before and after the calls settle.
    template <class... A> HRESULT connect_outside(UnitCallLink& link, A&&... args);
    // The driver's own answer to the last Connect (S_OK before one).
    HRESULT connect_result() const { return m_connectResult; }
    // Disconnect when connected, then the release.
    void release()
    {
        if (m_object && m_connected)
            (void)m_object->Disconnect();
        m_connected = false;
        m_object = nullptr;
    }

    I* operator->() const { return m_object.Get(); }
    I* get() const { return m_object.Get(); }
    explicit operator bool() const { return static_cast<bool>(m_object); }
    bool connected() const { return m_connected; }
    BSTR server() const { return m_server.Get(); }

private:
    zp::com::ComPtr<I> m_object;
    zp::com::CBstr m_server;
    bool m_connected = false;
    HRESULT m_connectResult = S_OK;
};

// The unit's side of driver objects connected outside a transaction: read in the transaction before the
// calls (the server's address, the unit-connected check), and the interfaces whose Connect failed, for the
// transaction after them to report (connection_failed) in their order. A failed Connect leaves the unit
// unconnected for the link's later connects, as its report does for connect().
struct UnitCallLink
{
    zp::com::CBstr server;
    bool unitConnected = false;
    std::vector<const char*> failedConnects;

    // In the transaction before the calls: the server's address (false when it cannot be had) and the
    // element's unit-connected operation.
    bool read(Transaction& tx, CNetworkElement& element)
    {
        if (server.IsNull())
            server.Attach(get_local_ip_address());
        if (server.IsNull())
            return false;
        unitConnected = element.request_connection(tx) != 0;
        return true;
    }
    // In the transaction after them: each failed Connect reported to the element.
    void report(Transaction& tx, CNetworkElement& element) const
    {
        for (const char* name : failedConnects)
            element.connection_failed(tx, name);
    }
};

template <class I>
template <class... A>
HRESULT CDriverObject<I>::connect_outside(UnitCallLink& link, A&&... args)
{
    if (link.server.IsNull())
        return ZPS_E_NO_SERVER_IP_ADDRESS;
    if (!link.unitConnected)
        return ZPS_E_NOT_CONNECTED;
    m_connectResult = m_object->Connect(link.server.Get(), std::forward<A>(args)...);
    if (FAILED(m_connectResult))
    {
        link.failedConnects.push_back(DriverClass<I>::name);
        link.unitConnected = false;
        return ZPS_E_NO_CONNECTION;
    }
    m_connected = true;
    return S_OK;
}
} // namespace zp::server
