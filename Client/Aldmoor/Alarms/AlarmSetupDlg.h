// The "Alarm Setup" dialog (148): for every device kind and event, whether the event is logged, which
// severity it raises and which notification addresses are mailed, as the central server keeps them; and
// the four threshold names. Without privilege 512 everything is shown and nothing can be changed.
// Each kind is written with its own edit version: a change another administrator stored meanwhile is
// asked about (46074); a refused write keeps the dialog open with the user's choices. GUI thread.
#pragma once

#include "Client/Aldmoor/Alarms/AlarmSetupCalls.h"
#include "Common/CheckListBoxEx.h"
#include "Ui/Dialog.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;

inline constexpr int IDD_ALARM_SETUP = 148;
inline constexpr int IDC_ALARM_SETUP_TYPE = 1080;
inline constexpr int IDC_ALARM_SETUP_EVENTS = 1082;
inline constexpr int IDC_ALARM_SETUP_LOG = 1084;
inline constexpr int IDC_ALARM_SETUP_ALARM = 1088;
inline constexpr int IDC_ALARM_SETUP_NOTIFY = 1094;
inline constexpr int IDC_ALARM_SETUP_NOTIFY_LABEL = 1390;
inline constexpr int IDC_ALARM_SETUP_ALARM_LABEL = 1391;
inline constexpr int IDC_ALARM_SETUP_GROUP = 1392;
inline constexpr int IDC_ALARM_SETUP_THRESHOLD1 = 1482;
inline constexpr int IDC_ALARM_SETUP_THRESHOLD2 = 1484;
inline constexpr int IDC_ALARM_SETUP_THRESHOLD3 = 1486;
inline constexpr int IDC_ALARM_SETUP_THRESHOLD4 = 1488;

// The notification addresses: each item an address's label, its id kept with it.
class CAlarmNotifyCheckListBox final : public CCheckListBoxEx
{
public:
    explicit CAlarmNotifyCheckListBox(QWidget* parent = nullptr);

    // The notification server's full list; FALSE when it could not be read (46114 or 42874 shown for a
    // missing server or a failed call).
    BOOL FillFromServer(IAlarmSetupCalls& calls);
    BOOL CheckAddress(const std::string& strId);
    BOOL ContainsAddress(const std::string& strId) const;
    int GetCheckedCount() const;
    std::vector<std::string> GetCheckedAddresses() const;
    BOOL IsModified() const { return m_bModified; }
    void UncheckAll();
    void ClearAll();
    // Called when the list loses the focus.
    std::function<void()> m_onKillFocus;

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    BOOL m_bModified = FALSE;
    bool m_bFilling = false;
};

class CAlarmSetup final : public zp::ui::CDialog
{
public:
    // The list positions of the type combo.
    enum TypeIndex
    {
        TYPE_SYSTEM = 0,
        TYPE_QNB = 1,
        TYPE_ZDA = 2,
        TYPE_JBN = 3,
        TYPE_PORT = 4,
    };

    // Connects the five setups in the order System, QNB, card, port, modem; Connected() is FALSE after a
    // failure (46020 shown then).
    CAlarmSetup(QWidget* parent, std::unique_ptr<IAlarmSetupCalls> calls);
    ~CAlarmSetup() override;
    BOOL Connected() const { return m_bConnected; }

    // The handlers, public for the tests: the type's and the event's list positions.
    void OnSelChangeType();
    void OnSelChangeEvent();
    void OnSelChangeAlarm();
    void OnLogEvent();
    void StoreNotifySelection();

    // The kind of a type position, and a position's setup index (System: 0, 1, 3, 4).
    static int KindOfType(int nType);
    static int SetupIndex(int nType, int nPosition);
    // The severity's combo index of a server value, and back.
    static long ToComboIndex(long alarm) { return alarm > 1 ? alarm - 1 : alarm; }
    static long ToServerValue(long index) { return index > 0 ? index + 1 : index; }

    // What the dialog holds (combo indices for the QNB, modem, card and port entries).
    const CAlarmSetupArray& Setups(int nKind) const { return m_setups[static_cast<size_t>(nKind)]; }
    BOOL IsModified() const { return m_bModified; }
    BOOL AddressListRead() const { return m_bAddressListRead; }
    // OnInitDialog has run to its end (its server calls pump the messages meanwhile).
    bool IsInitialized() const { return m_bInitialized; }

    QComboBox* TypeCombo() const { return m_cbType; }
    QListWidget* EventList() const { return m_lbEvents; }
    QComboBox* AlarmCombo() const { return m_cbAlarm; }
    QCheckBox* LogEventBox() const { return m_btnLogEvent; }
    CAlarmNotifyCheckListBox* NotifyList() const { return m_lbNotify; }
    QLineEdit* ThresholdEdit(int i) const { return m_editThreshold[static_cast<size_t>(i)]; }
    QGroupBox* BehaviorGroup() const { return m_group; }

    // OK's work; FALSE when the dialog stays open (a refused write).
    BOOL Apply();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void LoadEventNames();
    void ShowEntry(int nKind, int nIndex, bool bSeverityAndNotify);
    void ApplyEnableRules(int nType, int nPosition);
    void MarkKindChanged(int nKind);
    void ShowSetupError(HRESULT hr);
    void LoadThresholdNames();
    int CurrentType() const;
    int CurrentPosition() const;
    CAlarmSetupArray ServerForm(int nKind) const;

    std::unique_ptr<IAlarmSetupCalls> m_calls;
    BOOL m_bConnected = FALSE;
    BOOL m_bCanEdit = FALSE;
    BOOL m_bAddressListRead = FALSE;

    std::array<QLineEdit*, 4> m_editThreshold{};
    CAlarmNotifyCheckListBox* m_lbNotify = nullptr;
    QCheckBox* m_btnLogEvent = nullptr;
    QComboBox* m_cbType = nullptr;
    QComboBox* m_cbAlarm = nullptr;
    QListWidget* m_lbEvents = nullptr;
    QLabel* m_notifyLabel = nullptr;
    QLabel* m_alarmLabel = nullptr;
    QGroupBox* m_group = nullptr;

    std::array<std::string, 4> m_strThreshold;
    std::array<BOOL, 8> m_bEditableQNB = {1, 1, 0, 1, 1, 1, 1, 0};
    std::array<BOOL, 5> m_bEditableJBN = {1, 1, 0, 1, 1};
    std::array<CAlarmSetupArray, ALARM_SETUP_KINDS> m_setups;
    // As read from the server: an entry whose shown severity was not changed goes back with this value.
    std::array<CAlarmSetupArray, ALARM_SETUP_KINDS> m_readSetups;
    std::array<std::vector<std::string>, ALARM_SETUP_KINDS> m_strEvents;
    std::array<long, ALARM_SETUP_KINDS> m_lEditVersion{};
    // Stored by an earlier OK that a later write refused: not written again unless changed since.
    std::array<bool, ALARM_SETUP_KINDS> m_bWritten{};
    bool m_bNamesWritten = false;
    BOOL m_bModified = FALSE;
    // The entry whose addresses the notification list shows.
    int m_nShownKind = ALARM_SETUP_PORT;
    int m_nShownIndex = 0;
    bool m_bUpdating = false;
    bool m_bInitialized = false;
};

// Configure Alarms: the dialog under the wait cursor, modal (nothing shown when a connection failed).
// factory: the setups' calls (none: the application's).
void RunAlarmSetup(QWidget* parent, const std::function<std::unique_ptr<IAlarmSetupCalls>()>& factory);
