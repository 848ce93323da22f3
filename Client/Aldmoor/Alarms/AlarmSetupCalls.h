// The central server's alarm setups as the Alarm Setup dialog and the alarms report reach them: the five
// managers' IAlarmSetup, the notification server's address list and the system's threshold names. The
// application's (MakeApplicationAlarmSetupCalls) goes through the forwarding front and the notification
// server; a test plays them in the process. GUI thread.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

// The device kinds in the order of their edit versions.
enum AlarmSetupKind : int
{
    ALARM_SETUP_SYSTEM = 0,
    ALARM_SETUP_QNB = 1,
    ALARM_SETUP_JBN = 2,
    ALARM_SETUP_PORT = 3,
    ALARM_SETUP_ZDA = 4,
    ALARM_SETUP_KINDS = 5,
};

// The number of setup records of a kind (5, 8, 5, 8, 2).
int AlarmSetupSize(int nKind);

// One _ALARMSETUP record: the log flag, the severity (a _CALARM_TYPE; the dialog keeps its combo index
// while it runs) and the notification addresses' ids.
struct CAlarmSetupRecord
{
    long logEvent = 0;
    long alarm = 0;
    std::vector<std::string> notify;
    bool operator==(const CAlarmSetupRecord&) const = default;
};
using CAlarmSetupArray = std::vector<CAlarmSetupRecord>;

// One entry of the notification server's full address list.
struct CAlarmAddress
{
    std::string strUserName; // the id the setups keep
    std::string strLabel;
    std::string strSmtp;
};

// The notification server's answer codes that the list's read knows.
inline constexpr int ALARM_CALL_OK = 0;
inline constexpr int ALARM_CALL_BUFFER_TOO_SMALL = 10;

class IAlarmSetupCalls
{
public:
    virtual ~IAlarmSetupCalls() = default;

    virtual BOOL HasPrivilege(long lPrivilege) = 0;
    // Makes the kind's connection (IAlarmSetup on the front's manager, registered for pinging); the
    // creation's failure, nothing kept then.
    virtual HRESULT Connect(int nKind) = 0;
    virtual bool IsConnected(int nKind) const = 0;
    // nSize records at most; the server's edit version and records.
    virtual HRESULT GetAlarmSetup(int nKind, int nSize, long& lEditVersion, CAlarmSetupArray& setups) = 0;
    virtual HRESULT SetAlarmSetup(int nKind, const CAlarmSetupArray& setups) = 0;
    // 0x80044021 when another user stored the kind's setups since lEditVersion was read.
    virtual HRESULT VerifyAndSetAlarmSetup(int nKind, long lEditVersion, const CAlarmSetupArray& setups) = 0;

    // The address list: the server object (its creation's failure), then GetFullAddressList with room for
    // nSize records; nResult the server's return code, nRequired the room a CALL_BUFFER_TOO_SMALL asks.
    virtual HRESULT OpenAddressList() = 0;
    virtual HRESULT GetFullAddressList(int nSize, std::vector<CAlarmAddress>& addresses, int& nRequired,
                                       int& nResult) = 0;
    virtual void CloseAddressList() = 0;

    virtual HRESULT GetThresholdNames(std::array<std::string, 4>& names) = 0;
    virtual HRESULT PutThresholdNames(const std::array<std::string, 4>& names) = 0;
};

std::unique_ptr<IAlarmSetupCalls> MakeApplicationAlarmSetupCalls();
