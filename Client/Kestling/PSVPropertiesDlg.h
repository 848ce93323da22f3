// The "New Graph" dialog (dialog 111): the graph type, the time window, the statistics, the increment and,
// for the single-frequency graph, the frequency of one graph request. The main frame keeps one for its whole
// life, so the request carries over from one New Graph to the next; the request is stored at every OK (all
// checks passed) and read back at every opening unless the command-line launch preset it.
// Dates and times are shown in local time and kept in the request in UTC. GUI thread only.
#pragma once

#include "Client/Kestling/GraphRequest.h"

#include "Ui/Dialog.h"

#include <QAbstractSpinBox>
#include <QTimeEdit>

#include <array>
#include <string>

class CPerformanceStatisticsViewApp;
class CPerformanceStatisticsViewDoc;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;

// The time picker: Qt's, with the one thing the quarter-hour stepping needs to know: whether a change
// came from its arrows (a step) or from typing (the edit state).
class CPSVTimePicker final : public QTimeEdit
{
public:
    explicit CPSVTimePicker(QWidget* parent = nullptr) : QTimeEdit(parent) {}
    void stepBy(int steps) override;
    bool IsStepping() const { return m_bStepping; }

private:
    bool m_bStepping = false;
};

// The frequency spin: arrows only; each step is handed to the dialog as the up-down's delta.
class CPSVFrequencySpin final : public QAbstractSpinBox
{
public:
    CPSVFrequencySpin(std::function<void(int delta)> step, QWidget* parent = nullptr);
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

private:
    std::function<void(int)> m_step;
};

class CPSVPropertiesDlg final : public zp::ui::CDialog
{
public:
    static constexpr int IDD = 111;
    // The help context of the dialog (the class library's resource base and the dialog id).
    static constexpr unsigned kHelpContext = 0x20000 + IDD;

    CPSVPropertiesDlg(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                      QWidget* parent = nullptr);

    // The main frame's side.
    void SetFrequencyLimits(double low, double high)
    {
        m_dFreqLow = low;
        m_dFreqHigh = high;
    }
    void ResetCancelled() { m_bCancelled = FALSE; }
    BOOL IsCancelled() const { return m_bCancelled; }
    CGraphRequest& Request() { return m_request; }
    // The command-line launch: the request is preset (not loaded at opening), and "Up to the Second".
    void SetPreset(BOOL preset) { m_bPreset = preset; }
    void SetUpToTheSecond(BOOL upToSecond) { m_bUpToSecond = upToSecond; }
    BOOL IsUpToTheSecond() const { return m_bUpToSecond; }

    // The pickers' time format for the locale in force: "hh:mm AP" when its times show a morning or
    // afternoon marker, "H:mm" otherwise.
    static std::string TimeFormatForLocale();

    // Handlers, also driven by the tests.
    void OnGraphTypeChange();
    void OnIncrementChange();
    void OnStartTimeChange();
    void OnEndTimeChange();
    void OnStartTimeKillFocus();
    void OnEndTimeKillFocus();
    void OnStartDateKillFocus();
    void OnFrequencyStep(int delta);
    void OnUpToTheSecond();
    void OnHelp();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void ApplyLayout();
    void ShowCheckBoxes(bool checkBoxes);
    void ShowTimes();
    void RequestToControls();
    void ControlsToRequest();
    void TimeStep(CPSVTimePicker* picker, QDateEdit* datePicker, CZPDateTime& previous);
    CZPDateTime PickerValue(QDateEdit* datePicker, QTimeEdit* timePicker) const;
    void ShowValue(QDateEdit* datePicker, QTimeEdit* timePicker, const CZPDateTime& value);
    void RoundEndOfRequest();
    void ShowFrequency();
    bool ReadFrequency();
    bool CheckDates();
    bool CheckStatistics();
    bool CheckSize();
    bool CheckFrequency();
    void Message(const std::string& text);

    CPerformanceStatisticsViewApp& m_app;
    CPerformanceStatisticsViewDoc& m_doc;

    CZPDateTime m_prevEndTime;
    BOOL m_bCancelled = FALSE;
    CGraphRequest m_request;
    double m_dFreqLow = 0;
    double m_dFreqHigh = 0;
    CZPDateTime m_prevStartTime;
    BOOL m_bPreset = FALSE;
    int m_nRadio = -1;
    double m_dFrequency = 5.0;
    BOOL m_bUpToSecond = FALSE;

    QComboBox* m_pGraphType = nullptr;
    QLabel* m_pFreqLabel = nullptr;
    QLineEdit* m_pFrequency = nullptr;
    CPSVFrequencySpin* m_pFreqSpin = nullptr;
    QDateEdit* m_pStartDate = nullptr;
    CPSVTimePicker* m_pStartTime = nullptr;
    QDateEdit* m_pEndDate = nullptr;
    CPSVTimePicker* m_pEndTime = nullptr;
    QLabel* m_pIncrementLabel = nullptr;
    QComboBox* m_pIncrement = nullptr;
    QCheckBox* m_pUpToSecond = nullptr;
    QWidget* m_pRadioPanel = nullptr;
    QWidget* m_pCheckPanel = nullptr;
    std::array<QRadioButton*, kPSVStatistics> m_radios{};
    std::array<QCheckBox*, kPSVStatistics> m_checks{};
};
