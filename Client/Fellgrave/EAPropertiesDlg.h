// The graph view's Properties dialog (dialog 133): the shown frequency range, snapped to frequencies of the
// record's list, the hidden reference-level step, and the violation analysis' two sensitivities with their
// save flag. OK applies what changed: new sensitivities re-analyse (Analysis at once when it is shown),
// a new range or step goes to both charts. GUI thread.
#pragma once

#include "Ui/Dialog.h"

class QComboBox;
class QLineEdit;
class QSlider;
class ZP_CEAGraphView;

inline constexpr int EA_IDC_START = 1001;
inline constexpr int EA_IDC_START_SPIN = 1002;
inline constexpr int EA_IDC_STOP = 1003;
inline constexpr int EA_IDC_STOP_SPIN = 1004;
inline constexpr int EA_IDC_REF_STEP = 1006;
inline constexpr int EA_IDC_SENSITIVITY = 1008;
inline constexpr int EA_IDC_EDGE_SENSITIVITY = 1009;
inline constexpr int EA_IDC_SAVE = 1010;
inline constexpr int EA_IDC_HELP = 57670;

class ZP_CEAPropertiesDlg final : public zp::ui::CDialog
{
public:
    explicit ZP_CEAPropertiesDlg(ZP_CEAGraphView& view);

    // The snapping of the typed start and stop (edit left, a spin step, OK).
    void SnapStart();
    void SnapStop();
    // A spin's step: snap, then move the index by delta and show that frequency.
    void StepStart(int delta);
    void StepStop(int delta);
    // OK and Cancel as the buttons run them.
    void PressOK() { OnOK(); }
    void PressCancel() { OnCancel(); }

    int StartIndex() const { return m_nStartIndex; }
    int StopIndex() const { return m_nStopIndex; }
    float Start() const { return m_fStart; }
    float Stop() const { return m_fStop; }
    int RefStep() const { return m_nRefStep; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The typed frequencies without a message; false when one is not a number.
    bool ReadFrequencies();

    ZP_CEAGraphView& m_view;
    const float* m_list = nullptr;
    int m_nCount = 0;
    float m_fStart = 0;
    float m_fStop = 0;
    int m_nStartIndex = 0;
    int m_nStopIndex = 0;
    int m_nSensitivity = 4;
    int m_nEdgeSensitivity = 4;
    bool m_bSave = false;
    int m_nRefStep = 5;
    QLineEdit* m_pStart = nullptr;
    QLineEdit* m_pStop = nullptr;
    QComboBox* m_pStep = nullptr;
    QSlider* m_pSensitivity = nullptr;
    QSlider* m_pEdgeSensitivity = nullptr;
};
