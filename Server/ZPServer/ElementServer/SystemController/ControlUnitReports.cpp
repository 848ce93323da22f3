// The system controller's work that involves the control units: the unit list of the configuration report
// and a boot notice from a unit at an address other than the stored one.
#include "Server/ZPServer/ElementServer/SystemController/SystemControllerManager.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NECollection.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "Com/Bstr.h"

#include "BRENMARSHLibRecords.h"

#include <chrono>

namespace zp::server
{
namespace
{
constexpr HRESULT ZPS_E_TOO_MANY_UNITS = static_cast<HRESULT>(0x80044014u);

// Turns the null that stands for no usable address into an empty string, and frees the returned
// text through the wrapper.
std::string server_address()
{
    zp::com::CBstr address;
    address.Attach(get_local_ip_address());
    return address.Get() ? std::string(zp::com::BstrView(address.Get())) : std::string();
}

} // namespace

// Walks the network elements in one manager transaction and adds a record for each control unit,
// up to maxSize. The outputs are cleared before the call, so they are empty even if the body never
// runs.
HRESULT get_qnb_list(LONG token, LONG maxSize, LONG& actualSize, std::string* ipAddress,
                     std::vector<Zephrin::Brenmarsh::QNBINFO>& info)
{
    actualSize = 0;
    info.clear();
    return run_manager_method(token, 0, ZP_TX_LABEL("get_qnb_list_sc_mgr"),
                              [&](Transaction& tx)
                              {
                                  // Cleared again inside the body, so that a repeated run of it
                                  // would not add to the results of an earlier one.
                                  actualSize = 0;
                                  info.clear();
                                  if (ipAddress)
                                      *ipAddress = server_address();
                                  auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                  if (!elements)
                                      return ZPS_E_ROOT_MISSING;
                                  HRESULT result = S_OK;
                                  elements->ForEach(
                                      [&](std::int32_t, const zp::objectstore::Ref<CNetworkElement>& ref)
                                      {
                                          auto* unit = dynamic_cast<CQNB*>(tx.Get(ref));
                                          // The cast gives null for other kinds of element, and
                                          // the type check also leaves out an object of a class
                                          // derived from CQNB that reports another type. Returning
                                          // true goes on to the next element.
                                          if (!unit || unit->get_type() != ELEMENT_QNB)
                                              return true;
                                          // Checked before adding, so the list never exceeds
                                          // maxSize. With maxSize 2 and three units, the third
                                          // finds actualSize at 2 and the walk ends with the
                                          // error, while the first two records stay in the list.
                                          // Exactly two units give S_OK.
                                          if (actualSize >= maxSize)
                                          {
                                              result = ZPS_E_TOO_MANY_UNITS;
                                              return false;
                                          }
                                          // The record is filled at once, because the pointer into
                                          // the vector may become invalid when the next one is
                                          // added.
                                          unit->get_info(tx, &info.emplace_back());
                                          ++actualSize;
                                          return true;
                                      });
                                  return result;
                              });
}

// Connects to the unit at the address and asks for its serial number. Every failure gives an empty
// string, which take_new_boot_address treats as no match.
std::string serial_number_at(const std::string& address)
{
    zp::com::ComPtr<IQNBConfig> config;
    if (FAILED(make_qnb_config(config)))
        return {};
    zp::com::CBstr server;
    server.Attach(get_local_ip_address());
    const zp::com::CBstr unit(address.c_str());
    if (FAILED(config->Connect(server.Get(), unit.Get())))
        return {};
    zp::com::CBstr serial;
    // The result is kept until after Disconnect, so the connection is closed whether or not the
    // serial number could be read.
    const HRESULT hr = config->GetSerialNo(&serial);
    (void)config->Disconnect();
    if (FAILED(hr) || !serial.Get())
        return {};
    return std::string(zp::com::BstrView(serial.Get()));
}
// Accepts a boot notice from a new address only when the serial number shows that it is this unit.
// The serial comes in as an argument, so this function opens no connection of its own.
void take_new_boot_address(Transaction& tx, CNetworkElement& element, const my_QNBEventStc& event,
                           const std::string& ipAddress, const std::string& serial)
{
    auto* unit = dynamic_cast<CQNB*>(&element);
    if (!unit)
        return;
    // The empty check matters on its own: without it, a failed read would match a unit that has no
    // stored serial number.
    if (serial.empty() || serial != unit->get_serial_number())
        return;
    // The address is stored before the two events are handled, so their handling already finds the
    // new one.
    unit->set_ip_address(ipAddress);
    // The handler takes a pointer to a modifiable event, so it gets a copy and the caller's event
    // stays unchanged.
    my_QNBEventStc boot = event;
    unit->handle_device_event(tx, kDeviceEventCode, &boot);
    my_QNBEventStc modified{};
    modified.ulEventID = kConfigModifiedEventId;
    modified.ulSrcUID = static_cast<ULONG>(unit->get_uid());
    modified.nPriority = 0;
    // Whole seconds of the server clock's wall time, so a test that replaces the clock also
    // controls this time stamp.
    modified.Time = static_cast<LONG>(
        std::chrono::duration_cast<std::chrono::seconds>(server_clock().Wall().time_since_epoch()).count());
    modified.uPayloadLen = 0;
    unit->handle_device_event(tx, kDeviceEventCode, &modified);
}
} // namespace zp::server
