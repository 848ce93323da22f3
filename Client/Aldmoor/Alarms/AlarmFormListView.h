// The alarm pane of the main window, the client's end of the alarm road: it creates the alarm server's
// AlarmManager, advises its exported IAlarmUpdate sink (calls arrive on the GUI thread) and, once the tree's
// SendHierarchy has returned, asks SendActiveAlarms. Each notification changes the alarm table, the list, the
// status bar's counts, the element's alarm state in the tree and, for a new alarm, the audible alarm and the
// New Alarm notice. "AlarmMode" chooses one row per element (its most severe alarm) or one row per alarm.
//
// UpdateAlarm and UpdateAck are ignored: a row keeps the severity and Ack text it arrived with.
//
// The view pings its alarm server itself (every 120 s, as the ping list would): the server answers a client
// whose sink it switched off (a sink that failed or fell behind) with 0x80042206 once, on the next call of
// any kind, so the view must see that answer; it then advises again and rebuilds the list from the active
// alarms. GUI thread only.
//
// The view is a command target (next: the document): while the alarm pane is the active view its commands
// (Properties, Clear Alarm, Clear Node, Locate Source, View History, Enhanced Alarms View) and their update
// rules answer for the menus, the tool bar and its context menu (AlarmCommands.cpp).
#pragma once

#include "Client/Aldmoor/Alarms/AlarmTable.h"

#include "Com/HResult.h"
#include "Com/Types.h"
#include "Ui/CmdTarget.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAlarmListCtrlEx;
class CHierarchyFormView;
class IAlarmCommandCalls;
class IAlarmSetupCalls;
class CAlarmReport;
class QTimer;

namespace Ice
{
class ObjectPrx;
}
namespace zp::remote
{
class CRemoteObject;
}

// The alarm server's answer to a client whose sink it switched off.
inline constexpr HRESULT ALARM_E_CLIENT_SWITCHED_OFF = static_cast<HRESULT>(0x80042206);

class CAlarmFormListView final : public QWidget, public zp::ui::CCmdTarget
{
public:
    struct Options
    {
        // Connect to the alarm server; a test without servers feeds the notifications itself.
        bool bConnect = true;
        // The tree whose elements the alarms belong to (none: every alarm is dropped).
        CHierarchyFormView* tree = nullptr;
        // The status bar's counts (critical, major, minor, warning).
        std::function<void(int, int, int, int)> counts;
        // One row per alarm; -1: the application's "AlarmMode".
        int nAllAlarms = -1;
        // The commands' outside world (none: the application's).
        std::shared_ptr<IAlarmCommandCalls> calls;
        // The command target after the view (none: the application's document).
        zp::ui::CCmdTarget* nextTarget = nullptr;
        // The alarm setups of each report (none: the application's).
        std::function<std::unique_ptr<IAlarmSetupCalls>()> setupCalls;
    };

    enum class AddResult
    {
        Ignored,      // the element is not in the tree
        AlreadyThere, // the element has this alarm id: nothing changed
        Added,
    };

    CAlarmFormListView(QWidget* parent, Options options);
    ~CAlarmFormListView() override;

    // Columns, icons, the saved list settings; then the active alarms (SendActiveAlarms).
    void OnInitialUpdate();

    // IAlarmUpdate, with the display record as the table keeps it.
    void NewAlarm(const CAlarmNode& node);
    void ActiveAlarm(const CAlarmNode& node);
    void DeleteAlarm(long lAlarmId, long lUid);
    void UpdateSource(long lUid, const std::string& strName);

    AddResult AddAlarm(const CAlarmNode& node);
    void RemoveAlarm(long lAlarmId, long lUid);
    void RebuildAlarmList(BOOL bAllAlarms);
    BOOL IsAllAlarms() const { return m_bAllAlarms; }

    // One ping of the alarm server; on the switched-off answer the view advises again and reloads.
    HRESULT PingAlarmManager();

    static int GetSeverityImage(int nSeverity);
    CAlarmListCtrlEx& List() const { return *m_list; }
    CAlarmTable& Table() { return m_alarmTable; }
    bool IsConnected() const { return m_pAlarmManager != nullptr; }
    DWORD AdviseCookie() const { return m_dwAdviseCookie; }
    void Counts(int& nCritical, int& nMajor, int& nMinor, int& nWarning) const;
    void OnColumnClick(int nColumn);
    // The context menu at a global point; nothing without a selected row. TRUE when it opened.
    BOOL OnContextMenu(const QPoint& globalPos);
    // The context menu's commands in order (0: the separator).
    static const std::vector<UINT>& ContextMenuCommands();

    // The commands (AlarmCommands.cpp).
    void OnProperties();
    void OnClearAlarm();
    void OnClearNode();
    void OnLocateSource();
    void OnViewHistory();
    void OnEnhancedAlarmsView();
    void OnDblClk();
    // FALSE when the server refused (the message was shown); TRUE also when the front was not reached.
    BOOL AcknowledgeAlarm(long lUid, long lAlarmId, long lEventType, long lLatched);
    BOOL CanClearAlarms() const { return m_bCanClearAlarms; }
    IAlarmCommandCalls& Calls() const { return *m_calls; }
    // The commands' outside world from now on (the clear right stays as it was asked).
    void SetCommandCalls(std::shared_ptr<IAlarmCommandCalls> calls) { m_calls = std::move(calls); }

    // The alarms report (AlarmReport.cpp): title, the active alarms by severity, the four setup tables.
    void GenerateAlarmsReport();
    CAlarmReport& Report() const { return *m_report; }
    const std::function<std::unique_ptr<IAlarmSetupCalls>()>& SetupCallsFactory() const
    {
        return m_options.setupCalls;
    }

private:
    struct AlarmSink;

    BOOL ConnectAlarmManager();
    void DisconnectAlarmManager();
    HRESULT SendActiveAlarms();
    void Reload();
    void IncrementCount(int nSeverity);
    void DecrementCount(int nSeverity);
    void ShowCounts();
    void SortList();
    void AddAlarmCommands();
    // The first selected row's record (null: no row or no record); its row in *pRow.
    CAlarmNode* FirstSelectedAlarm(int* pRow = nullptr);
    long RowAlarmId(int nRow) const;
    BOOL IsViolationEvent(const std::string& strEvent) const;
    BOOL IsThresholdViolationName(const std::string& strEvent) const;
    void ReselectRow(int nRow);

    Options m_options;
    QPointer<CHierarchyFormView> m_tree;
    CAlarmListCtrlEx* m_list = nullptr;
    CAlarmTable m_alarmTable;
    BOOL m_bAllAlarms = FALSE;
    int m_nCritical = 0;
    int m_nMajor = 0;
    int m_nMinor = 0;
    int m_nWarning = 0;
    int m_nSortColumn = -1;
    BOOL m_bSortAscending = TRUE;

    std::shared_ptr<zp::remote::CRemoteObject> m_alarmObject;
    std::shared_ptr<Ice::ObjectPrx> m_pAlarmManager;
    std::shared_ptr<AlarmSink> m_sink;
    std::shared_ptr<Ice::ObjectPrx> m_sinkProxy;
    DWORD m_dwAdviseCookie = 0;
    QTimer* m_pingTimer = nullptr;
    bool m_bReloading = false;
    std::shared_ptr<IAlarmCommandCalls> m_calls;
    BOOL m_bCanClearAlarms = FALSE;
    std::unique_ptr<CAlarmReport> m_report;
};
