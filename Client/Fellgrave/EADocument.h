// The enhanced alarm view's document: the launch values of one port (token, server, label, UID, level units,
// the card's frequency range, the four threshold names), the enhanced-alarm data object, the views' update
// hints, and the launches of the performance history viewer and the spectrum analyzer viewer for the port.
// No widgets: the frame and the views join through small hooks. GUI thread.
#pragma once

#include "Client/Fellgrave/EAAlarmData.h"

#include "Com/Types.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

struct VARIANT;

inline constexpr int EA_HINT_LIST = 100;
inline constexpr int EA_HINT_VIOLATIONS = 101;
inline constexpr int EA_HINT_GRAPH = 102;
inline constexpr int EA_CMD_PERFORMANCE_HISTORY = 32824;
inline constexpr int EA_CMD_SPECTRUM_ANALYZER = 32825;
inline constexpr int EA_CMD_REFRESH = 32827;
inline constexpr const char* EA_FRONT_PORT_MANAGER = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";

class IEADocView
{
public:
    virtual ~IEADocView() = default;
    virtual void OnUpdate(IEADocView* sender, int hint) = 0;
};

// The two other viewers as the document starts them; the program's form drives their automation documents
// (EADrivers.h). A viewer that cannot be started is silent.
class IEALauncher
{
public:
    virtual ~IEALauncher() = default;
    virtual void LaunchPerformanceHistory(double startMHz, double stopMHz, long uid,
                                          const std::string& classId, const std::string& server, long token,
                                          const std::string& label, short units, const VARIANT* names) = 0;
    virtual void LaunchSpectrumAnalyzer(double startMHz, double stopMHz, long uid, const std::string& classId,
                                        const std::string& server, long token, short units,
                                        const std::string& label) = 0;
};

// The four alarm ids of the launch's VARIANT: only from a VARIANT of type exactly VT_ARRAY over a
// one-dimensional array of at least four 4-byte elements; anything else gives four zeros.
void EATakeAlarmIds(const VARIANT* ids, std::uint32_t out[4]);

class ZP_CEADoc
{
public:
    ZP_CEADoc(IEAServerFactory& factory, IEALauncher& launcher);

    void AddView(IEADocView* view) { m_views.push_back(view); }
    void RemoveView(IEADocView* view);
    void UpdateAllViews(IEADocView* sender, int hint);
    // The frame's title and the application's quit.
    void SetFrameHooks(std::function<void(const std::string&)> setTitle, std::function<void()> quit);

    // The automation methods.
    void Run(long token, const std::string& server, const std::string& label, long uid, const VARIANT* ids,
             long existOnly, short units);
    // Run, then the names; a names array that cannot be read fails after the Run (an automation error).
    HRESULT RunWithThreshNames(long token, const std::string& server, const std::string& label, long uid,
                               const VARIANT* ids, long existOnly, short units, const VARIANT* names);
    void SetFreqRange(double startMHz, double stopMHz);

    // The document's commands; false for a command it does not handle.
    bool OnCommand(int command);
    void OnPerformanceHistory();
    void OnSpectrumAnalyzer();

    // What the views use.
    const std::vector<ZP_CEAThresholdList>& ThresholdList() const { return m_data.ThresholdList(); }
    HRESULT LoadThresholdData(std::uint32_t alarmId, std::uint16_t index)
    {
        return m_data.LoadThresholdData(alarmId, index);
    }
    HRESULT DeleteAlarm(std::uint32_t alarmId) { return m_data.DeleteAlarm(alarmId); }
    HRESULT ReloadThresholdList() { return m_data.ReloadThresholdList(m_lUID, 0); }
    ZP_CEAAlarmRecord* CurrentRecord() const { return m_data.CurrentRecord(); }
    void InvalidateAnalysis(int reason) { m_data.InvalidateAnalysis(reason); }
    void Ping() { m_data.Ping(); }
    void PostQuit()
    {
        if (m_quit)
            m_quit();
    }

    short LevelUnits() const { return m_nUnits; }
    long SecurityToken() const { return m_lToken; }
    const std::string& ThresholdName(int index) const { return m_names[static_cast<std::size_t>(index)]; }
    const std::string& PortLabel() const { return m_strLabel; }
    const std::string& ServerName() const { return m_strServer; }
    long PortUID() const { return m_lUID; }
    double FreqStart() const { return m_dStart; }
    double FreqStop() const { return m_dStop; }
    ZP_CEAAlarmData& AlarmData() { return m_data; }

private:
    ZP_CEAAlarmData m_data;
    IEALauncher& m_launcher;
    std::vector<IEADocView*> m_views;
    std::function<void(const std::string&)> m_setTitle;
    std::function<void()> m_quit;
    double m_dStart = 0;
    double m_dStop = 0;
    long m_lToken = 0;
    long m_lUID = 0;
    std::string m_strLabel;
    std::string m_strServer;
    short m_nUnits = 0;
    std::array<std::string, 4> m_names{"T1", "T2", "T3", "T4"};
};
