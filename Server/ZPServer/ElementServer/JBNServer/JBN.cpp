// The card element: its stored part and what the ports ask of it.
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"

#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Common/ZPDateTime.h"

#include "BRENMARSHLib.h"

#include <vector>

namespace zp::server
{
ZP_REGISTER_PERSISTENT(CJBN)

namespace B = Zephrin::Brenmarsh;

namespace
{
int revision_index(int index)
{
    return index >= 1 && index < kJBNFirmwareRevisions ? index : 0;
}

void convert_card_date(std::FILE* log, const char* name, DATE& date)
{
    if (log)
        std::fprintf(log, "CJBNHardware::%s,%lf,", name, date);
    CZPDateTime dt;
    dt.SetOleDate(date);
    dt.LocalToUtc();
    date = dt.m_dtValue.m_dt;
    if (log)
        std::fprintf(log, "%lf\n", date);
}
} // namespace

std::string CJBNHardware::get_firmware_revision(int index) const
{
    return m_firmwareRevisions[revision_index(index)].str();
}

void CJBNHardware::set_firmware_revision(int index, const std::string& text)
{
    m_firmwareRevisions[revision_index(index)] = text;
}

void CJBNHardware::convert_time(std::FILE* log)
{
    convert_card_date(log, "m_calibrationDate", m_calibrationDate);
    convert_card_date(log, "m_calibrationDueDate", m_calibrationDueDate);
}

CJBN::CJBN(const std::string& databasePath, LONG slot) : CChildElement(databasePath), m_slotNumber(slot) {}

void CJBN::convert_time(std::FILE* log)
{
    CNetworkElement::convert_time(log);
    m_hardware.convert_time(log);
}

HRESULT CJBN::take_parent_state(Transaction& tx, LONG parentDisabled, LONG parentLimitsOff,
                                LONG parentAlarmsOff)
{
    const bool changed = m_status.m_parentDisabled != parentDisabled ||
                         m_status.m_parentLimitsOff != parentLimitsOff ||
                         m_status.m_parentAlarmsOff != parentAlarmsOff;
    m_status.m_parentDisabled = parentDisabled;
    m_status.m_parentLimitsOff = parentLimitsOff;
    m_status.m_parentAlarmsOff = parentAlarmsOff;
    return changed ? propagate_parent_state(tx) : S_OK;
}

HRESULT CJBN::get_report_data(Transaction& tx, const ElementReportData& out)
{
    CNetworkElement* parent = get_parent(tx);
    if (!parent)
        return E_UNEXPECTED;
    const HRESULT hr = parent->get_report_data(tx, out);
    if (out.slotNumber)
        *out.slotNumber = static_cast<SHORT>(m_slotNumber);
    return hr;
}

HRESULT CJBN::get_freq_range(double* minimum, double* maximum) const
{
    if (!minimum || !maximum)
        return E_INVALIDARG;
    *minimum = m_hardware.m_minFrequency;
    *maximum = m_hardware.m_maxFrequency;
    return S_OK;
}

HRESULT CJBN::get_model_number(std::string* model)
{
    if (!model)
        return E_INVALIDARG;
    *model = m_hardware.get_model_number();
    return S_OK;
}

double CJBN::get_firmware_version_number() const
{
    return read_version_number(m_hardware.get_firmware_revision(0));
}

// --- not built yet ---
namespace
{
PortPlanVerifier& card_plan_verifier()
{
    static PortPlanVerifier verifier;
    return verifier;
}
} // namespace

DATE card_seconds_to_date(LONG seconds)
{
    return 25569.0 + static_cast<double>(seconds) / 86400.0;
}

void set_port_plan_verifier(PortPlanVerifier verifier)
{
    card_plan_verifier() = std::move(verifier);
}

LONG CJBN::handle_device_event(Transaction& tx, LONG code, void* record)
{
    return CNetworkElement::handle_device_event(tx, code, record);
}
HRESULT CJBN::add_to_system(Transaction&, LONG, LONG, LONG)
{
    return E_NOTIMPL;
}
HRESULT CJBN::get_all(Transaction&, B::GENERALPROP*, B::JBNHARDWAREPROP*, B::NOTESPROP*, B::JBNSTATUSPROP*)
{
    return E_NOTIMPL;
}
HRESULT CJBN::set_all(Transaction&, B::GENERALPROP*, const B::JBNHARDWAREPROP&, const B::NOTESPROP&,
                      const B::JBNSTATUSPROP&)
{
    return E_NOTIMPL;
}
HRESULT CJBN::get_live_hardware(Transaction&, B::JBNHARDWAREPROP*)
{
    return E_NOTIMPL;
}
HRESULT CJBN::get_live_hardware_ex(Transaction&, B::JBNHARDWAREEXTPROP*)
{
    return E_NOTIMPL;
}
HRESULT CJBN::get_hardware(B::JBNHARDWAREPROP*) const
{
    return E_NOTIMPL;
}
HRESULT CJBN::get_hardware_ex(B::JBNHARDWAREEXTPROP*) const
{
    return E_NOTIMPL;
}
void CJBN::get_info(Transaction&, B::JBNINFO*) {}
HRESULT CJBN::get_card_info(Transaction&, B::JBNINFO&)
{
    return E_NOTIMPL;
}
HRESULT CJBN::collect_ports(Transaction&, CardPortRecords&)
{
    return E_NOTIMPL;
}
HRESULT CJBN::get_port_uids(Transaction&, LONG (&)[8])
{
    return E_NOTIMPL;
}
void CJBN::set_label(Transaction&, const std::string&) {}
void CJBN::refresh_and_notify(Transaction&) {}
HRESULT CJBN::verify_port_plan(Transaction&, LONG)
{
    return E_NOTIMPL;
}
HRESULT CJBN::refresh_ports(Transaction&)
{
    return E_NOTIMPL;
}
HRESULT CJBN::raise_port_event_3(Transaction&)
{
    return E_NOTIMPL;
}
HRESULT CJBN::raise_event_7(Transaction&)
{
    return E_NOTIMPL;
}
HRESULT CJBN::raise_port_event_19(Transaction&, void*)
{
    return E_NOTIMPL;
}
void CJBN::notify_children(Transaction&, LONG) {}
void CJBN::close_slot_sessions(Transaction&, USHORT) {}
HRESULT CJBN::first_setup(Transaction&, std::unique_ptr<CElementEvent>)
{
    return E_NOTIMPL;
}
HRESULT CJBN::push_properties_to_hardware(Transaction&, std::unique_ptr<CElementEvent>, bool)
{
    return E_NOTIMPL;
}
HRESULT CJBN::refresh_from_hardware(Transaction&, std::unique_ptr<CElementEvent>)
{
    return E_NOTIMPL;
}
HRESULT CJBN::read_card_config(Transaction&, const std::string&, bool)
{
    return E_NOTIMPL;
}
HRESULT CJBN::push_and_resync_ports(Transaction&, USHORT, void*)
{
    return E_NOTIMPL;
}
HRESULT CJBN::assign_slot(Transaction&)
{
    return E_NOTIMPL;
}
HRESULT CJBN::release_slot(Transaction&)
{
    return E_NOTIMPL;
}
std::unique_ptr<CElementEvent> CJBN::make_request(Transaction&, USHORT, USHORT)
{
    return nullptr;
}
void CJBN::store_label(Transaction&, const std::string&) {}
void CJBN::device_event(Transaction&, const QNBEventStc&) {}
HRESULT CJBN::add_ports(Transaction&)
{
    return E_NOTIMPL;
}
void CJBN::delete_children(Transaction&) {}

void CJBN::OnPersistentDelete(Transaction& tx)
{
    set_parent_connected(tx, 0);
    std::vector<LONG> children;
    if (auto tree = element_hierarchy())
    {
        LONG child = 0;
        for (HRESULT hr = tree->GetFirstChild(m_lUID, child); SUCCEEDED(hr); hr = tree->GetNext(child, child))
            children.push_back(child);
    }
    for (const LONG child : children)
        if (CNetworkElement* port = find_element(tx, child))
            tx.Delete(port);
    (void)ack_all_alarms(tx);
    if (auto update = element_hierarchy_update())
        (void)update->Delete(m_lUID);
    if (auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements")))
        elements->RemoveAll(m_lUID);
}
} // namespace zp::server
