// The alarm commands' and the alarm setups' outside world played in the test process: privileges, scripted
// answers and the calls seen; an alarm view over a small tree without servers. Test code only.
#pragma once

#include "Client/Aldmoor/Alarms/AlarmCommandCalls.h"
#include "Client/Aldmoor/Alarms/AlarmFormListView.h"
#include "Client/Aldmoor/Alarms/AlarmSetupCalls.h"
#include "Client/Aldmoor/PerformanceHistoryLaunch.h"

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CCommandRouter;
class CHierarchyFormView;

namespace zp::client::test
{
class CScriptedAlarmCommands final : public IAlarmCommandCalls
{
public:
    struct Ack
    {
        long lUid, lEventType, lAlarmId, lLatched;
    };
    std::set<long> privileges = {64, 128, 256, 8, 2048};
    std::deque<HRESULT> ackResults; // none: S_OK
    std::deque<bool> ackReached;    // none: reached
    std::vector<Ack> acks;
    std::vector<long> selected;
    std::vector<PerformanceHistoryLaunch> histories;
    std::vector<EnhancedAlarmLaunch> enhanced;
    bool bViewerStarts = true;
    // Runs in place of the modal box (none: the box is not shown at all); the box is initialised first.
    std::function<void(zp::ui::CDialog&)> onDialog;
    int nDialogs = 0;

    BOOL HasPrivilege(long lPrivilege) override { return privileges.count(lPrivilege) != 0 ? TRUE : FALSE; }
    HRESULT UpdateAckState(long lUid, long lEventType, long lAlarmId, long lLatched, bool& bReached) override;
    BOOL SelectElement(long lUid) override
    {
        selected.push_back(lUid);
        return TRUE;
    }
    BOOL GetJbnFreqRange(long, double& dMin, double& dMax) override
    {
        dMin = 5.0;
        dMax = 42.0;
        return TRUE;
    }
    bool LaunchHistory(const PerformanceHistoryLaunch& launch) override
    {
        histories.push_back(launch);
        return bViewerStarts;
    }
    bool LaunchEnhanced(const EnhancedAlarmLaunch& launch) override
    {
        enhanced.push_back(launch);
        return bViewerStarts;
    }
    int RunDialog(zp::ui::CDialog& dialog) override;
};

class CScriptedAlarmSetups final : public IAlarmSetupCalls
{
public:
    std::set<long> privileges = {512};
    std::array<CAlarmSetupArray, ALARM_SETUP_KINDS> server; // what the server holds
    std::array<long, ALARM_SETUP_KINDS> versions{1, 1, 1, 1, 1};
    std::vector<CAlarmAddress> addresses;
    HRESULT openListResult = S_OK;
    HRESULT listResult = S_OK;
    std::vector<HRESULT> connectResults = std::vector<HRESULT>(ALARM_SETUP_KINDS, S_OK);
    HRESULT getResult = S_OK;
    std::deque<HRESULT> verifyResults; // none: the version decides
    std::deque<HRESULT> setResults;    // none: S_OK
    std::array<std::string, 4> names = {"Threshold 1", "Threshold 2", "Threshold 3", "Threshold 4"};
    HRESULT namesResult = S_OK;
    int nListSizeAsked = 0;
    std::vector<int> listSizes;
    std::vector<std::string> writes; // "Verify<kind>", "Set<kind>"
    std::vector<std::array<std::string, 4>> putNames;
    std::array<bool, ALARM_SETUP_KINDS> connected{};

    CScriptedAlarmSetups();
    BOOL HasPrivilege(long lPrivilege) override { return privileges.count(lPrivilege) != 0 ? TRUE : FALSE; }
    HRESULT Connect(int nKind) override;
    bool IsConnected(int nKind) const override { return connected[static_cast<size_t>(nKind)]; }
    HRESULT GetAlarmSetup(int nKind, int nSize, long& lEditVersion, CAlarmSetupArray& setups) override;
    HRESULT SetAlarmSetup(int nKind, const CAlarmSetupArray& setups) override;
    HRESULT VerifyAndSetAlarmSetup(int nKind, long lEditVersion, const CAlarmSetupArray& setups) override;
    HRESULT OpenAddressList() override { return openListResult; }
    HRESULT GetFullAddressList(int nSize, std::vector<CAlarmAddress>& out, int& nRequired,
                               int& nResult) override;
    void CloseAddressList() override {}
    HRESULT GetThresholdNames(std::array<std::string, 4>& out) override
    {
        out = names;
        return S_OK;
    }
    HRESULT PutThresholdNames(const std::array<std::string, 4>& in) override
    {
        putNames.push_back(in);
        if (SUCCEEDED(namesResult))
            names = in;
        return namesResult;
    }
};

// Element UIDs of the rig's tree.
inline constexpr long kRigSystem = 1;
inline constexpr long kRigUnit = 100;
inline constexpr long kRigCard = 120;
inline constexpr long kRigPortA = 121;
inline constexpr long kRigPortB = 122;

// A tree of one unit, a card and two ports, an alarm view over it (one row per alarm) with scripted calls.
struct CAlarmCommandRig
{
    std::shared_ptr<CScriptedAlarmCommands> calls = std::make_shared<CScriptedAlarmCommands>();
    std::unique_ptr<CCommandRouter> router;
    std::unique_ptr<CHierarchyFormView> tree;
    std::unique_ptr<CAlarmFormListView> view;

    // privileges: the session's (the clear right is asked when the view is made).
    explicit CAlarmCommandRig(std::set<long> privileges = {64, 128, 256, 8, 2048});
    ~CAlarmCommandRig();
    // Adds an alarm (ActiveAlarm) and gives its row.
    int Add(long lId, long lUid, int nSeverity, const std::string& event, long lAck = 0, long lLatched = 1,
            int nEvent = 25);
    void Select(const std::vector<int>& rows);
    // The command's enable state as an update pass finds it with the view active.
    bool Enabled(UINT nID);
};

// The wire's form of the four ids as the enhanced view receives them: its type word, element size and ids.
struct CWireIds
{
    int vt = 0;
    unsigned elementSize = 0;
    std::vector<long> ids;
};
CWireIds ThroughTheWire(const long ids[4]);
} // namespace zp::client::test
