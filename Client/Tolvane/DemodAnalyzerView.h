// The analyzer's form view: two constellation graphs (charts 1000 and 1001), the strip chart (1039) and the
// panel of statistics and marker values. It turns the document's messages into redraws, carries the view's
// commands and their enable rules, moves the marker by keys and mouse, restyles the three charts from the
// strip chart's editor, restores the charts of a snapshot and saves one, and keeps its settings under
// "Settings". GUI thread only.
#pragma once

#include "Client/Tolvane/ConstellationGraph.h"
#include "Client/Tolvane/DemodView.h"
#include "Client/Tolvane/FormLayout.h"
#include "Client/Tolvane/StripChart.h"

#include "Ui/CmdTarget.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

class CDemodAnalyzerDoc;
class CDemodPropertySheet;
class IViewerReport;
class QLabel;
class QGroupBox;

namespace zp::chart
{
class CChart2D;
}

class CDemodAnalyzerView final : public QWidget, public IDemodAnalyzerView, public zp::ui::CCmdTarget
{
public:
    // Command ids.
    static constexpr UINT ID_RUN = 32782;
    static constexpr UINT ID_PAUSE = 32783;
    static constexpr UINT ID_RESET_DATA = 32784;
    static constexpr UINT ID_SAVE_SNAPSHOT = 32785;
    static constexpr UINT ID_EXPORT = 32786;
    static constexpr UINT ID_SHOW_LATEST = 32787;
    static constexpr UINT ID_SHOW_ALL = 32788;
    static constexpr UINT ID_RESET_CHART = 32789;
    static constexpr UINT ID_PROPERTIES = 32793;
    static constexpr UINT ID_MARKER_LEFT = 32794;
    static constexpr UINT ID_MARKER_RIGHT = 32795;
    static constexpr UINT ID_FIND_MAX_MER = 32796;
    static constexpr UINT ID_FIND_MIN_MER = 32797;
    static constexpr UINT ID_FIND_MAX_LEVEL = 32798;
    static constexpr UINT ID_FIND_MIN_LEVEL = 32799;
    static constexpr UINT ID_PRINT = 57607;
    static constexpr UINT ID_PRINT_PREVIEW = 57609;

    explicit CDemodAnalyzerView(CDemodAnalyzerDoc& doc, QWidget* parent = nullptr);
    ~CDemodAnalyzerView() override;

    // Attaches the charts, takes the layout and loads the settings (once).
    void OnInitialUpdate();
    // The level units' captions, then the labels.
    void OnUpdate();
    void OnDocumentMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    zp::ui::CCmdTarget* CommandTarget() override { return this; }

    // The commands' work, for the frame's routing and the tests.
    void OnRun();
    void OnPause();
    void OnResetData();
    void OnSaveSnapshot();
    void OnShowLatestSymbols();
    void OnShowAllSymbols();
    void OnResetChartProperties();
    void OnMoveMarker(int direction); // -1 left, +1 right; the step from the keyboard state
    void OnFind(bool mer, bool max);
    void SetMarkerPosition(int index);
    void SaveSettings();
    // Export: the save dialog in the site's Exports folder, then the document's export.
    void OnExport();
    // The property sheet; at its first opening in live mode its Cancel is disabled.
    void OnProperties();
    // Print and Print Preview alike: a running collection stops for the report and starts again after it.
    void OnPrint();
    // Fills the report: texts, tables and the charts' images (DemodAnalyzerViewReport.cpp).
    void BuildReport(IViewerReport& report);
    // The Export dialog's proposed name for a client folder: the folder cut before its last component
    // named "Client", then "Exports/*.csv".
    static std::string ExportProposedName(const std::string& clientDir);

    // Seams: the label prompt (CSnapshotLabel by default) and the keyboard state read for the marker step.
    void SetLabelPrompt(std::function<bool(std::string&)> prompt) { m_labelPrompt = std::move(prompt); }
    void SetModifierSource(std::function<Qt::KeyboardModifiers()> source) { m_modifiers = std::move(source); }
    // Seam: runs the property sheet (DoModal by default).
    void SetSheetRunner(std::function<int(CDemodPropertySheet&)> run) { m_sheetRunner = std::move(run); }

    // The strip chart's mouse, as its events deliver it (control pixels).
    void OnStripMouseDown(int button, int modifiers, int x, int y);
    void OnStripMouseMove(int button, int modifiers, int x, int y);
    void OnStripDblClick();
    void OnChartMouseUp(int button, int modifiers);

    zp::chart::CChart2D* ChartControl(int id) const;
    QWidget* Control(int id) const;
    std::string ControlText(int id) const;
    CConstellationGraph& FirstGraph() { return m_graph1; }
    CConstellationGraph& SecondGraph() { return m_graph2; }
    CStripChart& Strip() { return m_strip; }
    CLayoutHelper& Layout() { return m_layout; }
    bool ShowAll() const { return m_bShowAll; }
    bool Dragging() const { return m_bDragging; }
    CModelessMessageDlg* Notice() const { return m_pNotice; }
    int MarkerShown() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class CChartEvents;
    void BuildForm();
    void LayoutForm();
    void UpdateLabels();
    void UpdateLabelsFromSnapshot();
    void FillMarkerValues(const DemodPacket* packet);
    void TransferStrings();
    void OnNewPacket(int mode);
    void OnImported();
    void OnQamApplied();
    void OnStripApplied();
    void OnStoppedByTrigger();
    void OnSnapshotData(std::size_t length, const std::uint8_t* buffer);
    void OnOverrange();
    void ResetDisplay();
    void UpdateMarkerDisplay();
    void TakeSecondMode(int mode, bool show);
    void BatchAll(bool on);
    void PropagateStyle();
    bool ShowFlag() const;
    void LoadSettings();
    void InstallCommands();

    CDemodAnalyzerDoc& m_doc;
    std::map<int, QWidget*> m_controls;
    std::map<int, std::string> m_strings; // the ten bound strings by control id
    zp::chart::CChart2D* m_pChart1 = nullptr;
    zp::chart::CChart2D* m_pChart2 = nullptr;
    zp::chart::CChart2D* m_pStripCtl = nullptr;
    CConstellationGraph m_graph1;
    CConstellationGraph m_graph2;
    CStripChart m_strip;
    CLayoutHelper m_layout;
    std::unique_ptr<CChartEvents> m_events[3];
    bool m_bShowAll = true;
    bool m_bOverrangeNoticed = false;
    QPointer<CModelessMessageDlg> m_pNotice;
    bool m_bDragging = false;
    int m_nLastX = 0, m_nLastY = 0;
    bool m_bPropertiesOpened = false;
    bool m_bInitialised = false;
    bool m_bSettingsSaved = false;
    std::function<bool(std::string&)> m_labelPrompt;
    std::function<Qt::KeyboardModifiers()> m_modifiers;
    std::function<int(CDemodPropertySheet&)> m_sheetRunner;
};
