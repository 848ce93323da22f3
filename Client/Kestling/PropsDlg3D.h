// The graph properties dialog (dialog 112) of all six graph views: the frequency span snapped to the
// graph's frequencies, the amplitude scale (2D graphs) or range (3D graphs) and the reference-level step.
// The main frame keeps one for its whole life, so the values and the first-show state carry over from one
// opening to the next. OK checks the span, hands the values to the view of the graph type, keeps scale and
// step in the application and stores the step choice. GUI thread only.
#pragma once

#include "Ui/Dialog.h"

#include <string>

class CGraphRequest;
class CPSVFrequencySpin;
class CPSVGraphView;
class CPerformanceStatisticsViewApp;
class CPerformanceStatisticsViewDoc;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

// What the dialog reads of the main frame: the request of the graph on screen and the view of a type.
class IPropsDlg3DHost
{
public:
    virtual ~IPropsDlg3DHost() = default;
    virtual const CGraphRequest& ShownRequest() const = 0;
    virtual CPSVGraphView* GraphView(int graphType) const = 0;
};

class CPropsDlg3D final : public zp::ui::CDialog
{
public:
    static constexpr int IDD = 112;
    static constexpr int IDC_START = 1001;
    static constexpr int IDC_STOP = 1002;
    static constexpr int IDC_START_SPIN = 1003;
    static constexpr int IDC_STOP_SPIN = 1004;
    static constexpr int IDC_RANGE = 1007;
    static constexpr int IDC_RANGE_SPIN = 1008;
    static constexpr int IDC_STEP = 1014;
    static constexpr int IDC_RANGE_LABEL = 1370;
    static constexpr int IDC_START_LABEL = 1371;
    static constexpr int IDC_STOP_LABEL = 1372;
    static constexpr int IDC_SCALE = 1373;
    static constexpr int IDC_STEP_LABEL = 1379;
    static constexpr int IDC_AMPLITUDE = 1380;

    CPropsDlg3D(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc, IPropsDlg3DHost& host,
                QWidget* parent = nullptr);

    // The main frame's setters, in the order it calls them.
    void SetFrequencyCount(int count) { m_nFreqCount = count; }
    void SetFrequencyList(const double* list) { m_pFreqList = list; }
    void SetStartFrequency(double f);
    void SetStopFrequency(double f);
    void SetStepSize(int step) { m_nStep = step; }
    void SetMinimumRange(int range) { m_nMinRange = range; }
    // What the frame sets before the dialog opens for a graph type: the document's frequencies of that type
    // (not for the single-frequency window, which has none to choose), the span and the range's minimum.
    void SetFromDocument(const CPerformanceStatisticsViewDoc& doc, int refLevelStep, int graphType);
    // Stores the type and runs the dialog modally (its end code).
    int SetGraphType(int graphType);

    // The index of a frequency in the list: the entry within 0.0001 MHz, else the one below it; the first
    // for a frequency below the list, the last above it.
    int FindFrequencyIndex(double f) const;

    // Handlers, also driven by the tests (d: the up-down's delta, negative for the up arrow).
    void OnKillFocusStart();
    void OnKillFocusStop();
    void OnDeltaPosRange(int d);
    void OnDeltaPosStart(int d);
    void OnDeltaPosStop(int d);

    double StartFrequency() const { return m_dStart; }
    double StopFrequency() const { return m_dStop; }
    int Range() const { return m_nRange; }
    int Scale() const { return m_nScale; }
    int Step() const { return m_nStep; }
    int MinimumRange() const { return m_nMinRange; }
    bool IsCancelled() const { return m_bCancelled != 0; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void BuildControls();
    void SnapStart();
    void SnapStop();
    double Entry(int index) const;
    void Reject(int id, const std::string& message);
    static int StepEntry(int value);
    static int EntryValue(int entry, int unchanged);

    CPerformanceStatisticsViewApp& m_app;
    CPerformanceStatisticsViewDoc& m_doc;
    IPropsDlg3DHost& m_host;

    int m_nScaleChoice = 0;
    int m_bFirstShow = 1;
    int m_nGraphType = 0;
    int m_nMinRange = 0;
    int m_bCancelled = 0;
    int m_nStopIndex = 0;
    int m_nStartIndex = 0;
    int m_nFreqCount = 0;
    const double* m_pFreqList = nullptr;
    double m_dStart = 0.0;
    double m_dStop = 0.0;
    int m_nStep = 10;
    int m_nScale = 10;
    int m_nRange = 0;

    QComboBox* m_pScale = nullptr;
    QLineEdit* m_pRange = nullptr;
    QLineEdit* m_pStart = nullptr;
    QLineEdit* m_pStop = nullptr;
    QComboBox* m_pStepList = nullptr;
    CPSVFrequencySpin* m_pStopSpin = nullptr;
    CPSVFrequencySpin* m_pStartSpin = nullptr;
    CPSVFrequencySpin* m_pRangeSpin = nullptr;
    QLabel* m_pRangeLabel = nullptr;
    QLabel* m_pStartLabel = nullptr;
    QLabel* m_pStopLabel = nullptr;
    QLabel* m_pStepLabel = nullptr;
    QGroupBox* m_pAmplitude = nullptr;
};
