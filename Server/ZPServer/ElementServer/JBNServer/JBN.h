// CJBN: the element of one monitor card in the central database, below its control unit and above its
// ports. What is here is what the ports rely on: the stored fields with the hardware part, the operations
// that only ask the parent (the control unit), the position (the card's slot), the type, and the stored
// frequency range, model number and firmware revision. Removal is Transaction::Delete: the cascade runs in
// OnPersistentDelete.
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/ChildElement.h"

#include <string>

namespace zp::server
{
inline constexpr int kJBNFirmwareRevisions = 5;

// The card's hardware description as read from the card.
struct CJBNHardware
{
    DATE m_calibrationDate = 0;
    DATE m_calibrationDueDate = 0;
    // 0 main firmware, 1 DSP, 2 demodulator, 3 FPGA, 4 auxiliary.
    os_CString m_firmwareRevisions[kJBNFirmwareRevisions];
    double m_maxFrequency = 0;
    double m_minFrequency = 0;
    os_CString m_modelNumber;
    os_CString m_serialNumber;

    std::string get_model_number() const { return m_modelNumber.str(); }
    void set_model_number(const std::string& text) { m_modelNumber = text; }
    std::string get_serial_number() const { return m_serialNumber.str(); }
    void set_serial_number(const std::string& text) { m_serialNumber = text; }
    // An index other than 1 to 4 names the main firmware revision.
    std::string get_firmware_revision(int index) const;
    void set_firmware_revision(int index, const std::string& text);
    // Both dates from local time to UTC, with the old and new value of each written to the log (may be null).
    void convert_time(std::FILE* log);

    template <class B> static void Describe(B& b)
    {
        b.Field("m_calibrationDate", &CJBNHardware::m_calibrationDate);
        b.Field("m_calibrationDueDate", &CJBNHardware::m_calibrationDueDate);
        b.Field("m_firmwareRevisions", &CJBNHardware::m_firmwareRevisions);
        b.Field("m_maxFrequency", &CJBNHardware::m_maxFrequency);
        b.Field("m_minFrequency", &CJBNHardware::m_minFrequency);
        b.Field("m_modelNumber", &CJBNHardware::m_modelNumber);
        b.Field("m_serialNumber", &CJBNHardware::m_serialNumber);
    }
};

class CJBN : public CChildElement
{
    ZP_PERSISTENT(CJBN, CChildElement)
public:
    explicit CJBN(zp::objectstore::LoadTag tag) : CChildElement(tag) {}
    // A new card of the central database at `databasePath` in `slot` (the base mints its UID).
    CJBN(const std::string& databasePath, LONG slot);

    // --- the virtual operations (the unit-facing ones are CChildElement's) ---
    // The base's dates, then the hardware part's.
    void convert_time(std::FILE* log) override;
    // Stores the three values and hands the card's effective state to its ports when one changed.
    HRESULT take_parent_state(Transaction& tx, LONG parentDisabled, LONG parentLimitsOff,
                              LONG parentAlarmsOff) override;
    // The parent's outputs, then the slot number; E_UNEXPECTED without a parent.
    HRESULT get_report_data(Transaction& tx, const ElementReportData& out) override;
    LONG get_position() override { return m_slotNumber; }
    _ELEMENTTYPE get_type() override { return ELEMENT_JBN; }

    // --- what the ports read ---
    // E_INVALIDARG for a null pointer.
    HRESULT get_freq_range(double* minimum, double* maximum) const;
    HRESULT get_model_number(std::string* model) const;
    // The main firmware revision as a decimal number ("." the separator whatever the locale).
    double get_firmware_version_number() const;

    // The stored fields, in order, after the base's.
    LONG m_slotNumber = 0;
    USHORT m_numberOfPorts = 0;
    CJBNHardware m_hardware;
    LONG m_viaWizard = 0;
    os_CString m_notes; // the card's notes text (the element base has none)

    static void Describe(zp::objectstore::Builder<CJBN>& b)
    {
        CChildElement::Describe(b);
        b.Field("m_slotNumber", &CJBN::m_slotNumber);
        b.Field("m_numberOfPorts", &CJBN::m_numberOfPorts);
        b.Field("m_hardware", &CJBN::m_hardware);
        b.Field("m_viaWizard", &CJBN::m_viaWizard);
        b.Field("m_notes", &CJBN::m_notes);
    }

protected:
    // The ports go first (their own removal), then the card's alarms, its hierarchy entry and its
    // collection entry.
    void OnPersistentDelete(Transaction& tx) override;
};
} // namespace zp::server
