// The "Alarm Properties" box (104) of one alarm: its source, event, highest severity, id and creation time,
// each read-only, and for a threshold violation the "View" button that opens the port's performance history
// from the time the alarm was raised. The alarm view fills the members before it runs the box. GUI thread.
#pragma once

#include "Common/ZPDateTime.h"
#include "Ui/Dialog.h"

#include <string>

class IAlarmCommandCalls;
class QPushButton;

inline constexpr int IDD_ALARM_DETAILS = 104;
inline constexpr int IDC_ALARM_DETAILS_SOURCE = 1127;
inline constexpr int IDC_ALARM_DETAILS_EVENT = 1128;
inline constexpr int IDC_ALARM_DETAILS_HIGHEST = 1130;
inline constexpr int IDC_ALARM_DETAILS_CREATION = 1131;
inline constexpr int IDC_ALARM_DETAILS_ID = 1135;
inline constexpr int IDC_ALARM_DETAILS_VIEW = 1077;

class CAlarmDetailsDlg final : public zp::ui::CDialog
{
public:
    // calls: the privileges, the card's range and the viewer's launch (the view's).
    CAlarmDetailsDlg(QWidget* parent, IAlarmCommandCalls* calls);

    CZPDateTime m_EndTime;
    CZPDateTime m_AlarmTime;
    long m_lUID = 0;
    std::string m_strCreation;
    std::string m_strEvent;
    std::string m_strHighest;
    std::string m_strSource;
    std::string m_strId;

    // The View button: the performance history from the raise time (46220 when it cannot be started).
    void OnView();
    QPushButton* ViewButton() const { return m_pView; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    IAlarmCommandCalls* m_calls;
    QPushButton* m_pView = nullptr;
};
