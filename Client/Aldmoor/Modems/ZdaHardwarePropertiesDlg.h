// The modem's Hardware page (225): the telemetry frequency (5 to 1000 MHz, spin in 0.01 MHz steps) and
// level (20 to 50 dBmV, shown in the user's level units, spin in 2 dB steps; the modem stores an even whole
// number of dBmV), and the read-only model, serial number and firmware revision. GUI thread.
#pragma once

#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Ui/PropertyPage.h"

#include <string>

class QLabel;
class QLineEdit;
class CZdaSpin;
namespace Zephrin::Brenmarsh
{
struct ZDAHARDWAREPROP;
struct ZDASTATUSPROP;
} // namespace Zephrin::Brenmarsh

class CZdaHardwarePropertiesDlg : public zp::ui::CPropertyPage
{
public:
    explicit CZdaHardwarePropertiesDlg(UINT captionId = 0, QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;

    void SetZdaStatus(const Zephrin::Brenmarsh::ZDASTATUSPROP& status);
    void SetHardware(const Zephrin::Brenmarsh::ZDAHARDWAREPROP& hardware);
    // telemetryFreq and telemetryLevel (even whole dBmV); the page's level becomes the stored one.
    void GetHardware(Zephrin::Brenmarsh::ZDAHARDWAREPROP& hardware);
    BOOL IsTelemetryValid() const;
    // The user's level units (CUnitsOfMeasure codes); the application's by default.
    void SetUnits(int nUnits) { m_nUnits = nUnits; }
    int GetUnits() const { return m_nUnits; }
    void SetReadOnly(BOOL bReadOnly);
    void SetWizard() { m_bWizard = TRUE; }
    // The spins' clicks (delta -1 is one step up, as the class library's spin reports it).
    void OnFrequencySpin(int nDelta);
    void OnLevelSpin(int nDelta);

    std::string m_strModel;
    std::string m_strSerial;
    std::string m_strFirmware;
    double m_dFrequency = 5.0;
    double m_dLevel = 0.0; // in the user's units
    CQnbStatusWords m_words;
    BOOL m_bWizard = FALSE;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    int m_nUnits = 0;
    bool m_bReadOnly = false;
    QLabel* m_levelLabel = nullptr;
    CZdaSpin* m_freqSpin = nullptr;
    CZdaSpin* m_levelSpin = nullptr;
};
