// The card element: its stored part and what the ports ask of it.
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"

#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Common/ZPDateTime.h"

#include <vector>

namespace zp::server
{
ZP_REGISTER_PERSISTENT(CJBN)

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

HRESULT CJBN::get_model_number(std::string* model) const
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
