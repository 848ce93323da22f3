// The Options dialog (125): level units, how new alarms are announced (sound and notice), the bars, the
// tree's alarm labels and the alarm list's mode. The caller fills the members, runs it and reads them back
// after OK (CAldmoorApp::OnOptions).
#pragma once

#include "Ui/Dialog.h"

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;

class COptionsDialog final : public zp::ui::CDialog
{
public:
    explicit COptionsDialog(QWidget* parent = nullptr);

    // The regular files of the folder whose name ends in ".wav" (any case) and does not start with "."
    // (hidden), sorted without regard to case.
    static std::vector<std::string> ListWaveFiles(const std::string& folder);

    int m_nUnits = 0; // 0 dBmV, 1 dBm, 2 dBuV
    BOOL m_bCritical = FALSE;
    BOOL m_bMajor = FALSE;
    BOOL m_bMinor = FALSE;
    BOOL m_bWarning = FALSE;
    std::string m_strSoundFile;
    std::string m_strSoundDir;
    int m_nPlayMode = 0; // 0 never, 1 once, 2 until silenced
    BOOL m_bNotify = FALSE;
    BOOL m_bToolbar = TRUE;
    BOOL m_bStatusBar = TRUE;
    BOOL m_bAlarmLabels = FALSE;
    BOOL m_bViewAllAlarms = FALSE;
    // Switches the alarm list's mode; OK calls it at once, also when the dialog stays open.
    std::function<void(BOOL)> m_onViewAllAlarms;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void ReadControls();
    QAbstractButton* Button(int nID) const;

    QComboBox* m_pSound = nullptr;
};
