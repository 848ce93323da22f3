// What the alarm view's commands ask of the world outside the view: the session's privileges, the central
// server's acknowledgement, the tree's selection, the card's range, the two viewers' launches and the modal
// boxes. The view's default is the application's (AlarmCommands.cpp); a test plays them in the process.
// GUI thread.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <array>
#include <memory>
#include <string>

struct PerformanceHistoryLaunch;
struct VARIANT;
namespace zp::ui
{
class CDialog;
}

// The enhanced alarm view's launch (its RunWithThreshNames with the range set first).
struct EnhancedAlarmLaunch
{
    long lToken = 0;
    std::string strServer;
    std::string strLabel;
    long lPortUid = 0;
    long ids[4] = {};
    long lReserved = 0;
    short nUnits = 0;
    double dStartFreq = 0.0;
    double dStopFreq = 0.0;
    std::array<std::string, 4> thresholdNames;
};

// The four alarm ids as the enhanced alarm view takes them: a one-dimensional array of four 32-bit
// integers without element type, in a VARIANT whose type word is VT_ARRAY alone. The caller clears *out.
HRESULT MakeEnhancedAlarmIds(const long ids[4], VARIANT* out);

class IAlarmCommandCalls
{
public:
    virtual ~IAlarmCommandCalls() = default;

    virtual BOOL HasPrivilege(long lPrivilege) = 0;
    // IAlarmClear::UpdateAckState (ack state 1) on a new object of the front's SystemControllerManager;
    // bReached is false (and the result meaningless) when that object could not be made.
    virtual HRESULT UpdateAckState(long lUid, long lEventType, long lAlarmId, long lLatched,
                                   bool& bReached) = 0;
    virtual BOOL SelectElement(long lUid) = 0;
    virtual BOOL GetJbnFreqRange(long lPortUid, double& dMin, double& dMax) = 0;
    // False when the viewer could not be created.
    virtual bool LaunchHistory(const PerformanceHistoryLaunch& launch) = 0;
    virtual bool LaunchEnhanced(const EnhancedAlarmLaunch& launch) = 0;
    // Runs a modal box of the commands (Alarm Properties).
    virtual int RunDialog(zp::ui::CDialog& dialog);
};

// The application's: the login session, the front, the document's tree, the card's range, the viewers.
std::shared_ptr<IAlarmCommandCalls> MakeApplicationAlarmCommandCalls();
// Starts "Fellgrave.Document" (string 46153), sets the range, runs it with the names and detaches (the
// viewer stays open). False when the viewer could not be created.
bool LaunchEnhancedAlarmView(const EnhancedAlarmLaunch& launch);
// One of the four threshold violation names (the application's), "Threshold Interval Violation" or
// "Threshold Violation": the events whose port history the alarm can show.
BOOL IsAlarmViolationEvent(const std::string& strEvent);
