// The analyzer's property sheet "Lumivex Analyzer Properties": the QAM page (frequency with the recent
// frequencies, carrier level, standard, symbol rate, mode) and the Strip Chart page (MER range, level scale,
// MER trigger and its level). Each page copies the document's values when it opens, checks them when it is
// left ("Please enter a value between %.2f and %.2f.", the page stays) and hands them to the document's apply
// operations on Apply and OK. Outside live mode both pages only show the values. GUI thread only.
#pragma once

#include "Client/Tolvane/DemodAnalyzerDoc.h"
#include "Client/Tolvane/MRUFrequencyList.h"

#include "Ui/PropertyPage.h"
#include "Ui/PropertySheet.h"

#include <array>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollBar;

// Reads the field's text with ParseNumber: true when it parses and lies within the range; otherwise the
// focus goes to the field. value: the number, the bound it broke, or the minimum when it does not parse.
bool ValidateNumberField(QWidget* field, double minimum, double maximum, double& value);

// The up-down control of a page (no buddy): a step of +1 or -1 as the control reports it; the up arrow
// reports -1.
class CDemodUpDown;

class CDemodPage final : public zp::ui::CPropertyPage
{
public:
    explicit CDemodPage(CDemodAnalyzerDoc& doc, QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    BOOL OnApply() override;
    // One step of the carrier level's up-down control (its position change).
    void OnDeltaPos(int delta);

    const DemodQamValues& Values() const { return m_values; }
    double LevelMinimum() const { return m_dLevelMin; }
    double LevelMaximum() const { return m_dLevelMax; }
    CMRUFrequencyList& Frequencies() { return m_mru; }

private:
    void FillSymbolRates();
    void Changed() { SetModified(TRUE); }

    CDemodAnalyzerDoc& m_doc;
    DemodQamValues m_values;
    std::array<bool, 5> m_changed{};
    double m_dLevelMax = 60.0;
    double m_dLevelMin = -15.0;
    CMRUFrequencyList m_mru;
    QComboBox* m_pSymbolRate = nullptr;
    QComboBox* m_pStandard = nullptr;
    QComboBox* m_pMode = nullptr;
    QComboBox* m_pFrequency = nullptr;
    QLineEdit* m_pLevel = nullptr;
    QLabel* m_pLevelCaption = nullptr;
    CDemodUpDown* m_pSpin = nullptr;
};

class CStripChartPage final : public zp::ui::CPropertyPage
{
public:
    explicit CStripChartPage(CDemodAnalyzerDoc& doc, QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    BOOL OnApply() override;
    void OnDeltaPos(int delta);

    const DemodStripValues& Values() const { return m_values; }

private:
    void OnTriggerChanged();

    CDemodAnalyzerDoc& m_doc;
    DemodStripValues m_values;
    std::array<bool, 4> m_changed{};
    CDemodUpDown* m_pSpin = nullptr;
    QLabel* m_pLevelCaption = nullptr;
    QComboBox* m_pTrigger = nullptr;
    QComboBox* m_pMerRange = nullptr;
    QComboBox* m_pLevelScale = nullptr;
    QLineEdit* m_pLevel = nullptr;
};

class CDemodPropertySheet final : public zp::ui::CPropertySheet
{
public:
    static constexpr const char* kCaption = "Lumivex Analyzer Properties";

    CDemodPropertySheet(CDemodAnalyzerDoc& doc, QWidget* parent = nullptr, int firstPage = 0);

    // Call before the sheet is shown.
    void EnableCancel(bool enable) { m_bCancelEnabled = enable; }
    CDemodPage& QamPage() { return m_qam; }
    CStripChartPage& StripPage() { return m_stripPage; }

protected:
    BOOL OnInitDialog() override;
    // With Cancel disabled, Escape and the close box do not cancel either: the values must be confirmed.
    void OnCancel() override;

private:
    CDemodPage m_qam;
    CStripChartPage m_stripPage;
    bool m_bCancelEnabled = true;
};
