// The modem element: the virtual operations, the property records, the virtual-modem slots and the
// configuration report.
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Server/ZPServer/ElementServer/Firmware/VersionNumber.h"

#include "BRENMARSHLib.h"

namespace zp::server
{
ZP_REGISTER_PERSISTENT(CZDA)

namespace B = Zephrin::Brenmarsh;

CZDA::CZDA(Transaction& tx, const std::string& databasePath) : CChildElement(databasePath)
{
    (void)tx;
}

LONG CZDA::handle_device_event(Transaction& tx, LONG code, void* record)
{
    return CNetworkElement::handle_device_event(tx, code, record);
}

HRESULT CZDA::take_parent_state(Transaction&, LONG, LONG, LONG)
{
    return E_NOTIMPL;
}

LONG CZDA::get_master_zda_uid(Transaction& tx, SHORT position)
{
    return CChildElement::get_master_zda_uid(tx, position);
}

HRESULT CZDA::get_report_data(Transaction&, const ElementReportData&)
{
    return E_NOTIMPL;
}

HRESULT CZDA::add(Transaction&, LONG, USHORT, LONG)
{
    return E_NOTIMPL;
}

HRESULT CZDA::get_all(Transaction&, B::GENERALPROP*, B::ZDASTATUSPROP*, B::ZDAHARDWAREPROP*, B::NOTESPROP*)
{
    return E_NOTIMPL;
}

HRESULT CZDA::set_all(Transaction&, B::GENERALPROP*, const B::ZDASTATUSPROP&, const B::NOTESPROP&)
{
    return E_NOTIMPL;
}

HRESULT CZDA::set_telemetry(Transaction&, const B::ZDAHARDWAREPROP&, DATE*, const std::string*)
{
    return E_NOTIMPL;
}

double CZDA::get_firmware_version_number() const
{
    return read_version_number(m_hardware.get_firmware_revision());
}

HRESULT CZDA::set_firmware_version(Transaction&, double, USHORT)
{
    return E_NOTIMPL;
}

void CZDA::get_info(Transaction&, B::ZDAINFO*) {}

HRESULT CZDA::get_zda_info(Transaction&, B::ZDAINFO&)
{
    return E_NOTIMPL;
}

HRESULT CZDA::connect_with_request_3(Transaction&)
{
    return E_NOTIMPL;
}

HRESULT CZDA::connect_with_request_7(Transaction&)
{
    return E_NOTIMPL;
}

HRESULT CZDA::connect_for_broadcast(Transaction&)
{
    return E_NOTIMPL;
}

HRESULT CZDA::push_all_to_device(Transaction&)
{
    return E_NOTIMPL;
}

bool CZDA::add_virtual_zda(LONG)
{
    return false;
}

LONG CZDA::remove_virtual_zda(LONG)
{
    return 0;
}

bool CZDA::has_virtual_zdas() const
{
    return false;
}

HRESULT CZDA::get_virtual_zdas(SHORT, LONG*, SHORT*) const
{
    return E_NOTIMPL;
}

CNetworkElement* CZDA::get_master_unit(Transaction&)
{
    return nullptr;
}

void CZDA::set_enabled_state(Transaction&, LONG) {}

void CZDA::set_broadcast_state(Transaction&, LONG) {}

HRESULT CZDA::remove_all_broadcast(Transaction&, bool)
{
    return E_NOTIMPL;
}

void CZDA::clear_broadcast_list(Transaction&) {}

std::vector<CBroadcastProperties*> CZDA::broadcast_entries(Transaction&)
{
    return {};
}

bool CZDA::read_device(Transaction&, const std::string&, bool)
{
    return false;
}

HRESULT CZDA::connect_and_notify(Transaction&, std::unique_ptr<CElementEvent>)
{
    return E_NOTIMPL;
}

HRESULT CZDA::first_connection(Transaction&, std::unique_ptr<CElementEvent>)
{
    return E_NOTIMPL;
}

HRESULT CZDA::push_changes(Transaction&, std::unique_ptr<CElementEvent>, bool)
{
    return E_NOTIMPL;
}

HRESULT CZDA::install_firmware(Transaction&, std::unique_ptr<CElementEvent>)
{
    return E_NOTIMPL;
}

HRESULT CZDA::assign_io_port(Transaction&)
{
    return E_NOTIMPL;
}

std::unique_ptr<CElementEvent> CZDA::make_request(Transaction&, USHORT, USHORT)
{
    return nullptr;
}

void CZDA::OnPersistentDelete(Transaction&) {}

void CZDA::store_label(Transaction&, const std::string&) {}

void CZDA::device_event(Transaction&, const QNBEventStc&) {}

void CZDA::empty_broadcast_list(Transaction&) {}

bool is_zda_element(CNetworkElement* element)
{
    if (!element)
        return false;
    const _ELEMENTTYPE type = element->get_type();
    return type == ELEMENT_ZDA || type == ELEMENT_VIRTUAL_ZDA;
}
} // namespace zp::server
