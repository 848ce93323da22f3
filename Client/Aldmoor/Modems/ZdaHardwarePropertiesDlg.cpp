/*
 * Edits a modem's telemetry frequency and level and shows its model, serial number and firmware.
 * SetHardware converts the level from the record's dBmV to the user's units, UpdateData moves the
 * values between members and controls through DoDataExchange, and GetHardware converts back to
 * dBmV for the record. SetUnits does not convert a level that is already loaded, so it has to come
 * before SetHardware.
 */
#include "Client/Aldmoor/Modems/ZdaHardwarePropertiesDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ModemRules.h"
#include "Client/Aldmoor/Modems/ModemStrings.h"
#include "Client/Aldmoor/Modems/ZdaStatusWords.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Common/FormatMessageText.h"
#include "Common/SpinDoubleValue.h"
#include "Common/UnitsOfMeasure.h"
#include "Ui/DataExchange.h"
#include "Ui/PropertySheet.h"
#include "Ui/StringTable.h"

#include <QAbstractSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstdio>

// The up-down control beside an edit: arrows only, each click reported as the class library's delta
// (-1 up, +1 down).
class CZdaSpin final : public QAbstractSpinBox
{
public:
    explicit CZdaSpin(QWidget* parent, std::function<void(int)> onDelta)
        : QAbstractSpinBox(parent), m_onDelta(std::move(onDelta))
    {
        setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        setFixedWidth(20);
        // The spin box's own text field holds no value, so typing into it is blocked; the number
        // lives in the edit beside it.
        lineEdit()->setReadOnly(true);
    }
    void stepBy(int steps) override
    {
        // Qt counts a step up as positive, while the handlers take it as negative. The number of
        // steps is dropped: a call with 10 arrives as a single -1.
        if (m_onDelta)
            m_onDelta(steps > 0 ? -1 : 1);
    }

protected:
    StepEnabled stepEnabled() const override
    {
        // This control does not know the value, so the arrows stay active at the ends of the range
        // and the limits are left to the page's handlers.
        return isEnabled() ? (StepUpEnabled | StepDownEnabled) : StepNone;
    }

private:
    std::function<void(int)> m_onDelta;
};

namespace
{
std::string ZdaHardwareCaption(UINT captionId)
{
    // This runs inside the base class initialiser, ahead of the constructor body, so the modem
    // strings are added here before the caption is looked up.
    AddModemStrings();
    return captionId != 0 ? zp::ui::LoadResString(captionId) : std::string("Hardware");
}

std::string ZdaTwoDecimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%0.2f", value);
    return text;
}

int ZdaApplicationUnits()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    // Without an application object the level stays in dBmV, the unit of the record.
    return app != nullptr ? app->m_units.GetUnits() : CUnitsOfMeasure::UNITS_DBMV;
}
} // namespace

CZdaHardwarePropertiesDlg::CZdaHardwarePropertiesDlg(UINT captionId, QWidget* parent)
    : CPropertyPage(ZdaHardwareCaption(captionId), parent), m_nUnits(ZdaApplicationUnits())
{
    setObjectName(QString::number(IDD_ZDA_HARDWARE));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const auto addSpinRow = [&](int nEdit, int nSpin, QLabel* label, CZdaSpin*& spin,
                                void (CZdaHardwarePropertiesDlg::*onSpin)(int))
    {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::number(nEdit));
        SetDlgItem(nEdit, edit);
        // The handler outlives the constructor, so it copies the member pointer onSpin instead of
        // referring to the parameter.
        spin = new CZdaSpin(this, [this, onSpin](int nDelta) { (this->*onSpin)(nDelta); });
        spin->setObjectName(QString::number(nSpin));
        SetDlgItem(nSpin, spin);
        auto* row = new QHBoxLayout;
        row->addWidget(edit);
        row->addWidget(spin);
        label->setBuddy(edit);
        form->addRow(label, row);
        // QLineEdit emits textEdited for the user's typing but not for text set by the program, so
        // filling the edits does not mark the page as modified.
        connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(TRUE); });
    };
    addSpinRow(IDC_ZDA_TELEMETRY_FREQ, IDC_ZDA_FREQ_SPIN, new QLabel("Telemetry &Frequency (MHz):", this),
               m_freqSpin, &CZdaHardwarePropertiesDlg::OnFrequencySpin);
    // The label stays empty until OnInitDialog, because its text names the units and SetUnits may
    // still change them after construction.
    m_levelLabel = new QLabel(this);
    m_levelLabel->setObjectName(QString::number(IDC_ZDA_LEVEL_LABEL));
    addSpinRow(IDC_ZDA_TELEMETRY_LEVEL, IDC_ZDA_LEVEL_SPIN, m_levelLabel, m_levelSpin,
               &CZdaHardwarePropertiesDlg::OnLevelSpin);
    AddUnitEdit(this, form, IDC_ZDA_MODEL, "&Model Number:", true, 40);
    AddUnitEdit(this, form, IDC_ZDA_SERIAL, "&Serial Number:", true, 15);
    AddUnitEdit(this, form, IDC_ZDA_FIRMWARE, "Firmware &Rev.:", true, 10);
    layout->addLayout(form);
    layout->addStretch(1);
}

void CZdaHardwarePropertiesDlg::SetZdaStatus(const Zephrin::Brenmarsh::ZDASTATUSPROP& status)
{
    m_words = ZdaStatusWords(status);
}

void CZdaHardwarePropertiesDlg::SetHardware(const Zephrin::Brenmarsh::ZDAHARDWAREPROP& hardware)
{
    m_strModel = hardware.modelNumber;
    m_strSerial = hardware.serialNumber;
    m_strFirmware = hardware.firmwareRev;
    m_dFrequency = hardware.telemetryFreq;
    // The signed field is read as unsigned, matching the unsigned number that GetHardware puts
    // into it. A stored -2 would therefore count as 4294967294 where int has 32 bits.
    m_dLevel = static_cast<double>(static_cast<unsigned int>(hardware.telemetryLevel));
    ConvertLevelUnits(CUnitsOfMeasure::UNITS_DBMV, &m_dLevel, m_nUnits);
    if (IsInitialized())
        (void)UpdateData(FALSE);
}

void CZdaHardwarePropertiesDlg::GetHardware(Zephrin::Brenmarsh::ZDAHARDWAREPROP& hardware)
{
    // A page that was never opened has no controls to read; its members, as SetHardware left them,
    // are then the data.
    if (IsInitialized())
        (void)UpdateData(TRUE);
    hardware.telemetryFreq = m_dFrequency;
    double dbmv = m_dLevel;
    // ZdaStoredLevel works in dBmV, so the conversion has to come first. The way back below shows
    // the user the level that is really stored.
    ConvertLevelUnits(m_nUnits, &dbmv, CUnitsOfMeasure::UNITS_DBMV);
    const unsigned long stored = ZdaStoredLevel(dbmv);
    hardware.telemetryLevel = static_cast<int>(stored);
    m_dLevel = static_cast<double>(stored);
    ConvertLevelUnits(CUnitsOfMeasure::UNITS_DBMV, &m_dLevel, m_nUnits);
    if (IsInitialized())
        (void)UpdateData(FALSE);
}

// Tests the members, not the controls, so typed text counts only after an UpdateData(TRUE).
BOOL CZdaHardwarePropertiesDlg::IsTelemetryValid() const
{
    double lower = 0, upper = 0;
    ZdaLevelBounds(m_nUnits, lower, upper);
    const bool bFreq = m_dFrequency >= kZdaMinFreq && m_dFrequency <= kZdaMaxFreq;
    // The tolerance absorbs rounding from the unit conversion, so that a level stored exactly at a
    // bound still passes. With a lower bound of 20, 19.9999999995 is accepted and 19.99 is not.
    const bool bLevel = m_dLevel >= lower - 1e-9 && m_dLevel <= upper + 1e-9;
    return bFreq && bLevel ? TRUE : FALSE;
}

BOOL CZdaHardwarePropertiesDlg::OnInitDialog()
{
    CUnitsOfMeasure units;
    units.SetUnits(m_nUnits);
    m_levelLabel->setText(QString::fromStdString(
        FormatMessageText(zp::ui::LoadResString(IDS_ZDA_LEVEL_LABEL), {units.GetUnitsText()})));
    (void)UpdateData(FALSE);
    // In the wizard the status words are not consulted; the privilege alone decides.
    const bool bEditable =
        UnitHasPrivilege(PRIV_MODIFY_NETWORK_ELEMENTS) && (m_bWizard || m_words.UnitEditable());
    SetReadOnly(bEditable ? FALSE : TRUE);
    return TRUE;
}

BOOL CZdaHardwarePropertiesDlg::OnSetActive()
{
    if (m_bWizard && GetSheet() != nullptr)
        GetSheet()->SetWizardButtons(zp::ui::PSWIZB_BACK | zp::ui::PSWIZB_NEXT);
    return TRUE;
}

BOOL CZdaHardwarePropertiesDlg::OnKillActive()
{
    // Decision: read-only telemetry (no privilege 1, a disabled modem or unit) is not checked, so that a
    // stored value out of the bounds (0 before it was ever set) does not hold the user on this page.
    if (m_bReadOnly)
        return TRUE;
    // The saving exchange checks both ranges. The sheet's OnOK and OnApplyNow stop when this
    // returns FALSE.
    return UpdateData(TRUE);
}

void CZdaHardwarePropertiesDlg::SetReadOnly(BOOL bReadOnly)
{
    m_bReadOnly = bReadOnly != FALSE;
    SetUnitItemReadOnly(this, IDC_ZDA_TELEMETRY_FREQ, bReadOnly != FALSE);
    SetUnitItemReadOnly(this, IDC_ZDA_TELEMETRY_LEVEL, bReadOnly != FALSE);
    // A read-only edit does not stop its arrows from changing the value, so the spins are disabled
    // separately.
    m_freqSpin->setEnabled(bReadOnly == FALSE);
    m_levelSpin->setEnabled(bReadOnly == FALSE);
}

void CZdaHardwarePropertiesDlg::OnFrequencySpin(int nDelta)
{
    // The typed text is taken first so that the step starts from it; an entry that fails
    // validation gets no step. With 100.00 typed, one click up (nDelta -1) gives 100.01.
    if (!UpdateData(TRUE))
        return;
    m_dFrequency = SpinDoubleValue(nDelta, m_dFrequency, kZdaMinFreq, kZdaMaxFreq, 0.01);
    (void)UpdateData(FALSE);
    SetModified(TRUE);
}

void CZdaHardwarePropertiesDlg::OnLevelSpin(int nDelta)
{
    if (!UpdateData(TRUE))
        return;
    const double before = m_dLevel;
    m_dLevel = ZdaSpinLevel(m_dLevel, m_nUnits, nDelta < 0);
    (void)UpdateData(FALSE);
    // A click that leaves the level where it was does not mark the page as modified.
    if (m_dLevel != before)
        SetModified(TRUE);
}

void CZdaHardwarePropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    if (dx.IsSaving())
    {
        double lower = 0, upper = 0;
        ZdaLevelBounds(m_nUnits, lower, upper);
        dx.Value(IDC_ZDA_TELEMETRY_FREQ, m_dFrequency, kZdaMinFreq, kZdaMaxFreq);
        dx.Value(IDC_ZDA_TELEMETRY_LEVEL, m_dLevel, lower, upper);
    }
    else
    {
        // The values go out as text to show two decimals, 5 as 5.00. The members keep their full
        // precision until the next saving exchange reads the text back, when 12.3456 becomes
        // 12.35.
        std::string freq = ZdaTwoDecimals(m_dFrequency);
        std::string level = ZdaTwoDecimals(m_dLevel);
        dx.Text(IDC_ZDA_TELEMETRY_FREQ, freq);
        dx.Text(IDC_ZDA_TELEMETRY_LEVEL, level);
    }
    dx.Text(IDC_ZDA_MODEL, m_strModel, 40);
    dx.Text(IDC_ZDA_SERIAL, m_strSerial, 15);
    dx.Text(IDC_ZDA_FIRMWARE, m_strFirmware, 10);
}
