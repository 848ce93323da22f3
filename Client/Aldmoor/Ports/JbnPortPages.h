// The port sheet's own pages: Status (175: the device, alarms and thresholds switches under the parent's
// locks, the alarm state), Hardware (171: test point compensation and attenuation with their spins, the
// apply-to-all box) and History (199: since when history is collected, Purge). The sheet hands each page the
// port's status values before it opens. GUI thread.
#pragma once

#include "Ui/PropertyPage.h"

#include <functional>
#include <string>

namespace Zephrin::Brenmarsh
{
struct JBNSTATUSPROP;
struct PORTHARDWAREPROP;
} // namespace Zephrin::Brenmarsh

// The seven status values as the pages keep them.
struct CJbnPortStatusValues
{
    long alarmState = 0;
    long alarmEnable = 0;
    long parentAlarmDisable = 0;
    long JBNEnable = 0;
    long parentDisabled = 0;
    long limitEnable = 0;
    long parentLimitSuspend = 0;
    void Set(const Zephrin::Brenmarsh::JBNSTATUSPROP& status);
};

class CJbnPortStatusPropertiesDlg : public zp::ui::CPropertyPage
{
public:
    explicit CJbnPortStatusPropertiesDlg(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    void SetStatusData(const Zephrin::Brenmarsh::JBNSTATUSPROP& status, long lUid);
    // The boxes written back into the record (the rule of the parent locks).
    void GetStatus(Zephrin::Brenmarsh::JBNSTATUSPROP* pStatus);
    // After Apply: the locks again, and the boxes whose lock is not set enabled and ticked by their value.
    void ReapplyLocks();

    std::string m_strAlarmState;
    bool m_bDevice = false;
    bool m_bAlarms = false;
    bool m_bThresholds = false;
    CJbnPortStatusValues m_values;
    CJbnPortStatusValues m_loaded;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void SetBox(int nID, bool bChecked, bool bEnabled);
    void ApplyParentLocks();
};

class CJbnPortHardwarePropertiesDlg : public zp::ui::CPropertyPage
{
public:
    explicit CJbnPortHardwarePropertiesDlg(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    void SetHardware(double testPointComp, double attenuation);
    void SetStatus(const Zephrin::Brenmarsh::JBNSTATUSPROP& status);
    // Reads the page (its range checks; FALSE with the message shown), rounds the attenuation to the step's
    // grid, shows it again and fills the record.
    BOOL GetHardware(Zephrin::Brenmarsh::PORTHARDWAREPROP* pHardware);
    void SetReadOnly(BOOL bReadOnly);
    void OnSpin(int nSpin, int nDelta);

    double m_dTestPointComp = 0.0;
    bool m_bApplyToAll = false;
    double m_dAttenuation = 0.0;
    long m_lJBNEnable = 0;
    long m_lParentAlarmDisable = 0;
    long m_lParentDisabled = 0;
    long m_lParentLimitSuspend = 0;
    long m_lAttenuationStep = 10;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;
};

class CJbnPortStatisticsPropertiesDlg : public zp::ui::CPropertyPage
{
public:
    explicit CJbnPortStatisticsPropertiesDlg(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    // seconds since 1970; below 1: nothing collected.
    void SetCollectedSince(long lTime);
    void SetStatus(const Zephrin::Brenmarsh::JBNSTATUSPROP& status);
    void EnablePurge(bool bEnable);
    // Purge asks, then runs the sheet's purge; its answer (seconds) or a failure it showed.
    void SetPurgeHandler(std::function<bool(long&)> purge) { m_purge = std::move(purge); }
    void OnPurge();

    std::string m_strCollectedSince;
    long m_lDeviceEnabled = 0;
    long m_lParentDisabled = 0;
    bool m_bPurgeAllowed = true;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    std::function<bool(long&)> m_purge;
};
