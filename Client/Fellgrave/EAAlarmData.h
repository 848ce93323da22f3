// The enhanced-alarm data of the document: connects to the alarm server's EnhancedAlarm object and the
// security server's permission check, reads the port's alarm list, fetches one alarm's violation record on
// demand into a cache of ten records (by last use), deletes alarms and pings both objects. Every request is
// preceded by a permission check (bit 0x80); a refusal is told and closes the program (WM_QUIT during
// connect, WM_CLOSE after). Busy answers are retried every 200 ms for at most 180 s on the injectable clock.
// GUI thread.
#pragma once

#include "Client/Fellgrave/EAPeakAnalysis.h"
#include "Client/Fellgrave/EAServer.h"

#include "Com/Types.h"

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ZP_CEAPeakLabelSettings;
class CViewerServerInfo;

inline constexpr HRESULT EA_E_NOT_AVAILABLE = static_cast<HRESULT>(0x80043003);
inline constexpr HRESULT EA_E_QNB_UNREACHABLE = static_cast<HRESULT>(0x80043000);
inline constexpr HRESULT EA_E_BRENMARSH_UNREACHABLE = static_cast<HRESULT>(0x80043001);
inline constexpr HRESULT EA_E_NO_SERVER_INFO = static_cast<HRESULT>(0x80043004);
inline constexpr HRESULT EA_E_RECORD_GONE = static_cast<HRESULT>(0x80042203);
inline constexpr HRESULT EA_E_RETRYLATER = static_cast<HRESULT>(0x8001010A);
inline constexpr long EA_PERMISSION_BIT = 0x80;
inline constexpr long EA_CALL_USER_NOT_LOGGED = 30;
// What the data object posts to the main window.
inline constexpr UINT EA_WM_CLOSE = 0x0010;
inline constexpr UINT EA_WM_QUIT = 0x0012;

struct ZP_CEAAlarmRecord
{
    ZP_CEAAlarmRecord() : analysis(&scan) {}
    ZP_CEAAlarmRecord(const ZP_CEAAlarmRecord&) = delete;
    ZP_CEAAlarmRecord& operator=(const ZP_CEAAlarmRecord&) = delete;

    std::uint32_t lastUse = 0; // seconds since 1970; 0 = never used
    ZP_CEAScanData scan;
    ZP_CEAPeakAnalysis analysis;
};

class ZP_CEAAlarmData
{
public:
    static constexpr int kRecords = 10;

    explicit ZP_CEAAlarmData(IEAServerFactory& factory);
    ~ZP_CEAAlarmData();
    ZP_CEAAlarmData(const ZP_CEAAlarmData&) = delete;
    ZP_CEAAlarmData& operator=(const ZP_CEAAlarmData&) = delete;

    // Where the posted closes and quits go (the main window); without one they are dropped.
    void SetPoster(std::function<void(UINT)> post) { m_post = std::move(post); }
    // The clock (seconds) and the pause of the retries; the PC's by default.
    void SetClock(std::function<time_t()> now, std::function<void(int ms)> sleep);

    // Where connect takes the server information from (CViewerServerInfo::Build by default; tests hand one).
    void SetServerInfoSource(std::function<std::unique_ptr<CViewerServerInfo>(const std::string&)> source)
    {
        m_infoSource = std::move(source);
    }
    // ids: the four port alarm ids as the document took them from its VARIANT.
    HRESULT Connect(const std::string& server, long uid, long existOnly, const std::uint32_t ids[4],
                    long token);
    HRESULT ReloadThresholdList(long uid, long existOnly);
    HRESULT LoadThresholdData(std::uint32_t alarmId, std::uint16_t thresholdIndex);
    HRESULT DeleteAlarm(std::uint32_t alarmId);
    const std::vector<ZP_CEAThresholdList>& ThresholdList() const { return m_list; }
    ZP_CEAAlarmRecord* CurrentRecord() const { return m_pCurrent; }
    void InvalidateAnalysis(int reason);
    void Ping();

    // Set by a permission answer "logged off"; the alarm list reads it.
    bool m_bLoggedOff = false;
    ZP_CEAPeakLabelSettings& PeakLabelSettings() { return *m_pSettings; }

private:
    // false when refused (the message is shown and the close posted).
    bool CheckPermission(bool inConnect);
    HRESULT RequestList(long uid, long existOnly, const std::uint32_t ids[4], bool reload);
    void Post(UINT msg);
    bool RetryBusy(time_t start);

    IEAServerFactory& m_factory;
    std::unique_ptr<IEAEnhancedAlarm> m_pAlarm;
    std::unique_ptr<IEAPermission> m_pPermission;
    std::unique_ptr<CViewerServerInfo> m_pInfo;
    std::unique_ptr<ZP_CEAPeakLabelSettings> m_pSettings;
    std::vector<ZP_CEAThresholdList> m_list;
    ZP_CEAAlarmRecord m_records[kRecords];
    ZP_CEAAlarmRecord* m_pCurrent = nullptr;
    long m_lToken = 0;
    std::function<void(UINT)> m_post;
    std::function<time_t()> m_now;
    std::function<void(int)> m_sleep;
    std::function<std::unique_ptr<CViewerServerInfo>(const std::string&)> m_infoSource;
};
