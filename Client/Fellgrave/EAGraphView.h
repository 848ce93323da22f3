// The right-hand pane of the enhanced alarm view: the Performance and the Analysis graph of the selected
// alarm, one chart each, only the current mode's visible. Made at the first hint 102, reloaded at every
// hint 102; handles the graph commands (traces, markers, modes, reference-level steps, copy, export,
// Properties, reset of the chart styles) and keeps both charts' styles and the graph settings. GUI thread.
#pragma once

#include "Client/Fellgrave/EAChartProperty.h"
#include "Client/Fellgrave/EADocument.h"
#include "Client/Fellgrave/EAGraphMode.h"
#include "Client/Fellgrave/EAGraphSettings.h"

#include <QWidget>

#include <memory>

class ZP_CEAChart;

inline constexpr int EA_CMD_COPY = 32796;
inline constexpr int EA_CMD_EXPORT = 32797;
inline constexpr int EA_CMD_STEP_UP = 32799;
inline constexpr int EA_CMD_STEP_DOWN = 32800;
inline constexpr int EA_CMD_MODE_PERFORMANCE = 32822;
inline constexpr int EA_CMD_MODE_ANALYSIS = 32823;
inline constexpr int EA_CMD_PROPERTIES = 32826;
inline constexpr int EA_CMD_RESET_STYLES = 32828;

class ZP_CEAGraphView final : public QWidget, public IEADocView
{
public:
    explicit ZP_CEAGraphView(ZP_CEADoc& doc, QWidget* parent = nullptr);
    ~ZP_CEAGraphView() override;

    // The menu items the view greys and checks (the frame's commands).
    void SetMenu(EAFindCommand menu) { m_menu = std::move(menu); }
    void OnUpdate(IEADocView* sender, int hint) override;
    // True for a command of the graphs (handled, or nothing to do before the graphs exist).
    bool OnCommand(int command);
    // The current chart's marker labels take the marker line's colour.
    void OnActivateView();
    void SwitchMode(bool analysis);
    void OpenProperties();

    bool IsCreated() const { return m_bCreated; }
    ZP_CEAGraphMode* Performance() const { return m_pPerformance.get(); }
    ZP_CEAGraphMode* Analysis() const { return m_pAnalysis.get(); }
    ZP_CEAGraphMode* Current() const { return m_pCurrent; }
    ZP_CEAChart* CurrentChart() const;
    ZP_CEAGraphSettings& Settings() { return m_settings; }
    ZP_CEADoc& Doc() { return m_doc; }
    // The enabling of the mode and reference-level step commands.
    void UpdateCommands();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Create();
    void SetEnabled(int command, bool enabled) const;

    ZP_CEADoc& m_doc;
    EAFindCommand m_menu;
    ZP_CEAGraphSettings m_settings;
    bool m_bCreated = false;
    std::unique_ptr<ZP_CEAGraphMode> m_pPerformance;
    std::unique_ptr<ZP_CEAGraphMode> m_pAnalysis;
    ZP_CEAGraphMode* m_pCurrent = nullptr;
    std::unique_ptr<ZP_CEAPerformanceChartProperty> m_pPerformanceStyles;
    std::unique_ptr<ZP_CEAAnalysisChartProperty> m_pAnalysisStyles;
};
