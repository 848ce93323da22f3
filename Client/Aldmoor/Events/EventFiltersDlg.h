// The "Event Log Filters" dialog (168) over the event log's filter state (CEventFilter): time (all, a period
// back from now, a window), event types and, set by the viewer's callers, sources. Made once inside the event
// log dialog; it loads the stored choices from "EventFilters" then. OK builds the new filter from the
// controls and keeps and stores it only when every check passes; Cancel changes nothing. GUI thread.
#pragma once

#include "Client/Aldmoor/Events/EventFilter.h"
#include "Client/Aldmoor/FilterTime.h"
#include "Ui/Dialog.h"

class CCheckListBoxEx;

// Control ids of the dialog.
inline constexpr int IDC_EVT_ALL_TIMES = 1350;
inline constexpr int IDC_EVT_PAST = 1351;
inline constexpr int IDC_EVT_PAST_COMBO = 1352;
inline constexpr int IDC_EVT_WINDOW = 1307;
inline constexpr int IDC_EVT_AFTER_DATE = 1206;
inline constexpr int IDC_EVT_AFTER_TIME = 1207;
inline constexpr int IDC_EVT_BEFORE_DATE = 1208;
inline constexpr int IDC_EVT_BEFORE_TIME = 1209;
inline constexpr int IDC_EVT_ALL_TYPES = 1357;
inline constexpr int IDC_EVT_SELECTED_TYPES = 1358;
inline constexpr int IDC_EVT_TYPES = 1359;

class CEventFiltersDlg : public zp::ui::CDialog, public CEventFilter
{
public:
    // The type table with the application's threshold names, then the stored choices.
    explicit CEventFiltersDlg(QWidget* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    CFilterTimeBox m_time;
    CCheckListBoxEx* m_lbEventTypes = nullptr;
};
