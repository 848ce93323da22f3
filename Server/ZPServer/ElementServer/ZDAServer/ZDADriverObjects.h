// The modem driver's three classes joined to the driver-object rule (DriverObjects/DriverObjects.h):
// interface-cache slots 26, 25 and 24, the class ids of the outside modem driver and the interface names
// that a failed Connect reports.
#pragma once

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDAInternal.h"

#include "Interfaces/Drivers/ZDALib.h"
#include "Outside/ZDADriver/ZDAClasses.h"

#include <optional>
#include <string>

namespace zp::server
{
inline constexpr const char* kIZDAConfigText = "IZDAConfig";
inline constexpr const char* kIZDARouteText = "IZDARoute";
inline constexpr const char* kIZDAServiceText = "IZDAService";

template <> struct DriverClass<IZDAConfig>
{
    static constexpr short slot = SLOT_ZDA_CONFIG;
    static constexpr const CLSID& clsid = zp::zda::CLSID_ZDAConfig;
    static constexpr const char* name = kIZDAConfigText;
};
template <> struct DriverClass<IZDARoute>
{
    static constexpr short slot = SLOT_ZDA_ROUTE;
    static constexpr const CLSID& clsid = zp::zda::CLSID_ZDARoute;
    static constexpr const char* name = kIZDARouteText;
};
template <> struct DriverClass<IZDAService>
{
    static constexpr short slot = SLOT_ZDA_SERVICE;
    static constexpr const CLSID& clsid = zp::zda::CLSID_ZDAService;
    static constexpr const char* name = kIZDAServiceText;
};
} // namespace zp::server

namespace zp::server
{
// One text of the modem's configuration object into `into`; false when the call failed.
inline bool read_modem_text(IZDAConfig& config, HRESULT (IZDAConfig::*get)(BSTR*),
                            std::optional<std::string>& into)
{
    zp::com::CBstr value;
    if (FAILED((config.*get)(&value)))
        return false;
    into = modem_text(value);
    return true;
}

// One driver object of the modem whose unit calls run outside any transaction, in three steps:
//   1. prepare (inside a transaction): the object made, the server's address read, the unit's connection
//      checked (which may ask its keeper to connect) and the modem's address and device id taken as values;
//   2. connect and the calls (outside any transaction): the object is then used through operator->;
//   3. report (inside the next transaction, on the modem found again): a failed Connect reported to the
//      element's connection-failure operation with the interface's name, as CDriverObject::connect does.
// The end: Disconnect when connected, then the release (release() or the destructor, outside any
// transaction).
template <class I> class CModemCall
{
public:
    CModemCall() = default;
    CModemCall(const CModemCall&) = delete;
    CModemCall& operator=(const CModemCall&) = delete;
    ~CModemCall() { release(); }

    // Step 1 without the creation's own answer: S_OK; the creation's failure; 0x80044012 without the
    // server's address; 0x80044023 when the unit is not connected (checkUnit).
    HRESULT prepare(Transaction& tx, CNetworkElement& element, USHORT deviceId, bool checkUnit = true)
    {
        m_state = State::Made;
        if (const HRESULT created = m_object.create(); FAILED(created))
            return created;
        if (!m_object.server_address())
            return ZPS_E_NO_SERVER_IP_ADDRESS;
        if (checkUnit && !element.request_connection(tx))
            return ZPS_E_NOT_CONNECTED;
        m_unit = zp::com::CBstr(element.get_ip_address(tx));
        m_deviceId = deviceId;
        m_state = State::Prepared;
        return S_OK;
    }
    // Step 2's Connect: S_OK, or 0x80044022 (the driver's own answer in connect_result()).
    HRESULT connect()
    {
        m_connectResult = m_object.get()->Connect(m_object.server(), m_unit.Get(), m_deviceId);
        if (FAILED(m_connectResult))
        {
            m_state = State::Failed;
            return ZPS_E_NO_CONNECTION;
        }
        m_state = State::Connected;
        return S_OK;
    }
    HRESULT connect_result() const { return m_connectResult; }
    bool connect_failed() const { return m_state == State::Failed; }
    // Step 3: the failed Connect reported to the element.
    void report(Transaction& tx, CNetworkElement& element) const
    {
        if (m_state == State::Failed)
            element.connection_failed(tx, DriverClass<I>::name);
    }
    void release()
    {
        if (m_state == State::Connected && m_object)
            (void)m_object.get()->Disconnect();
        if (m_state == State::Connected)
            m_state = State::Prepared;
        m_object.release();
    }

    I* operator->() const { return m_object.get(); }
    I* get() const { return m_object.get(); }

private:
    enum class State
    {
        None,
        Made,
        Prepared,
        Connected,
        Failed,
    };
    CDriverObject<I> m_object; // made and addressed only: its own connect() is not used
    zp::com::CBstr m_unit;
    USHORT m_deviceId = 0;
    State m_state = State::None;
    HRESULT m_connectResult = S_OK;
};
} // namespace zp::server
