// "3D Monitoring View Properties" (dialog 107): the display window (start and stop frequency, snapped to the
// measured frequencies), the number of traces, the range of the level scale and the reference-level step.
// The caller gives it the view's values, runs it and takes the values back after OK. GUI thread only.
#pragma once

#include "Ui/Dialog.h"

#include <array>
#include <string>

class QComboBox;
class QLineEdit;
class QSpinBox;

class CConfigDialog final : public zp::ui::CDialog
{
public:
    enum : int
    {
        IDC_START = 1001,
        IDC_STOP = 1002,
        IDC_START_SPIN = 1003,
        IDC_STOP_SPIN = 1004,
        IDC_TRACES_SPIN = 1005,
        IDC_RANGE = 1007,
        IDC_RANGE_SPIN = 1008,
        IDC_TRACES = 1010,
        IDC_STEP = 1014,
        IDC_HELP = 57670,
    };

    explicit CConfigDialog(QWidget* parent = nullptr);

    // Before DoModal.
    void SetFrequencyLimits(double minimum, double maximum);
    void SetRibbon(bool ribbon) { m_bRibbon = ribbon; }
    void SetRealFrequencies(const double* frequencies, int count);
    void SetStepText(const std::string& text) { m_strStep = text; }
    void SetRange(int range) { m_nRange = range; }
    // Three decimals (add 0.0005, x 1000, cut toward zero, x 0.001), and the index found for it.
    void SetStartFrequency(double f);
    void SetStopFrequency(double f);
    void SetNumTraces(int traces) { m_nTraces = traces; }
    // The range the chart shows (its value axis) and the data span of the last fill.
    void SetChartRange(int range) { m_nChartRange = range; }
    void SetDataSpan(int span) { m_nDataSpan = span; }
    // The number of traces is fixed in a FAP or historical view.
    void SetTracesFixed(bool fixed) { m_bTracesFixed = fixed; }

    // After OK.
    double GetStartFrequency() const { return m_dStart; }
    double GetStopFrequency() const { return m_dStop; }
    int GetRange() const { return m_nRange; }
    const std::string& GetStepText() const { return m_strStep; }
    int GetNumTraces() const { return m_nTraces; }
    int GetDataSpan() const { return m_nDataSpan; }
    int StartIndex() const { return m_nStartIndex; }
    int StopIndex() const { return m_nStopIndex; }

    // The spins' notifications (delta as the up-down control gives it: -1 for its up arrow).
    void OnStartSpin(int delta);
    void OnStopSpin(int delta);
    void OnTracesSpin(int delta);
    void OnRangeSpin(int delta);
    // Leaving the start or the stop edit.
    void OnStartKillFocus();
    void OnStopKillFocus();

    // The index search of the real frequencies.
    int FindIndex(double f) const;
    static double Snap(double f);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSpinBox* MakeSpin(int id, void (CConfigDialog::*handler)(int));
    int Move(int delta) const;
    bool ReadFields();
    void ShowFields();

    bool m_bRibbon = true;
    int m_nRealCount = 0;
    std::array<double, 500> m_real{};
    int m_nStopIndex = 0;
    int m_nStartIndex = 0;
    double m_dMin = 0.5;
    double m_dMax = 85.0;
    int m_nTraces = 10;
    std::string m_strStep;
    double m_dStart = 0.0;
    double m_dStop = 0.0;
    int m_nRange = 40;
    int m_nChartRange = 40;
    int m_nDataSpan = 0;
    bool m_bTracesFixed = false;
    QLineEdit* m_pStart;
    QLineEdit* m_pStop;
    QLineEdit* m_pTraces;
    QLineEdit* m_pRange;
    QComboBox* m_pStep;
};
