// The 3D view's snapshots in the snapshot catalogue: Save Snapshot (the label dialog, then the levels, the
// chart's state as its bytes and the properties of what the view shows, through ThreeDWendleFATSnapshotLog
// or ThreeDWendleFAPSnapshotLog) and the historical launches that show a stored one. GUI thread only.
//
// Each save and retrieval stops at the first call that fails (an HRESULT or a return code other than 0),
// shows its message (logged off, no access, or the step's own text) and ends the program. The chart state
// is asked for in a room of 32000 bytes, doubled while the catalogue answers "buffer too small" (10), up to
// 4 MiB; it is stored and read back but not put on the chart: a stored snapshot is drawn from its levels
// and properties with the running program's chart style.
#pragma once

#include "Client/Quarrin/QuarrinSnapshotLog.h"

#include "Client/ViewerCommon/ViewerLabelDialog.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CWendle3DApp;

// "Save Snapshot" (dialog 268): the snapshot's title, at most 256 characters.
class CSnapshotLabel final : public CViewerLabelDialog
{
public:
    static constexpr int kLabelEdit = 1009;
    static constexpr int kMaxLabel = 256;
    explicit CSnapshotLabel(QWidget* parent = nullptr);
    std::string GetLabel() const { return m_strLabel; }
    bool m_bCancelled = false;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    std::string m_strLabel;
};

class CQuarrinSnapshots
{
public:
    static constexpr unsigned long kFirstRoom = 32000;
    static constexpr unsigned long kMostRoom = 4ul * 1024 * 1024;

    explicit CQuarrinSnapshots(CWendle3DApp& app);

    // Asks for the label: TRUE with it, FALSE for Cancel (default: "Save Snapshot").
    using LabelPrompt = std::function<bool(std::string& label)>;
    void SetLabelPrompt(LabelPrompt prompt) { m_prompt = std::move(prompt); }
    // The chart's state as bytes (default: none).
    void SetChartState(std::function<std::vector<std::uint8_t>()> state) { m_chartState = std::move(state); }
    // The wait of a cancelled FAT save (default 2 s).
    void SetCancelPause(std::function<void()> pause) { m_cancelPause = std::move(pause); }

    // TRUE when stored; FALSE for Cancel (nothing stored) or a failure (reported, the program ends).
    bool SaveFAT();
    bool SaveFAP();
    // FATMV3DHistorical and FAPMV3DHistorical: TRUE when the snapshot is on show.
    bool Historical(bool fap, long snapshotUid, long token, const std::string& server);

    // What the last save captured, or the last retrieval read (the chart block: its bytes).
    const QuarrinFATLevels& FATLevels() const { return m_fatLevels; }
    const QuarrinFAPLevels& FAPLevels() const { return m_fapLevels; }
    const QuarrinFATProperties& FATProperties() const { return m_fatProps; }
    const QuarrinFAPProperties& FAPProperties() const { return m_fapProps; }
    const std::vector<std::uint8_t>& ChartBlock() const { return m_block; }

    // The OLE date as the catalogue keeps it: "%lf" in the C locale.
    static std::string DateText(double oleDate);

private:
    bool Fail(HRESULT hr, long rc, const char* text);
    void CaptureFAT();
    void CaptureFAP();
    void ApplyFAT();
    void ApplyFAP();
    template <class Log> bool RetrieveInto(Log& log, long token, long snapshotUid);
    // The four records of a save in their order, each only after the one before went through.
    template <class Log, class Levels, class Props>
    bool StoreInto(Log& log, const std::string& label, const Levels& levels, const Props& props);
    void ShowStored(const std::string& date, const std::string& mpv, const std::string& port);

    CWendle3DApp& m_app;
    LabelPrompt m_prompt;
    std::function<std::vector<std::uint8_t>()> m_chartState;
    std::function<void()> m_cancelPause;
    QuarrinFATLevels m_fatLevels;
    QuarrinFAPLevels m_fapLevels;
    QuarrinFATProperties m_fatProps;
    QuarrinFAPProperties m_fapProps;
    std::vector<std::uint8_t> m_block;
};
