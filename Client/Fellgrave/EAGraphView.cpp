/*
 * Hosts the two graphs and routes menu commands to them. An EA_HINT_GRAPH update builds both modes
 * if needed and reloads them; the loaded frequencies flow through a sink into m_settings and from
 * there to both charts. m_bCreated guards commands, resizing and activation, because the modes,
 * the styles and m_pCurrent are null until the first such update. SetMenu belongs before it, since
 * each mode takes its own copy of the menu lookup.
 */
#include "Client/Fellgrave/EAGraphView.h"

#include "Client/Fellgrave/EAChart.h"
#include "Client/Fellgrave/EAPropertiesDlg.h"

#include <QAction>
#include <QEvent>
#include <QResizeEvent>

ZP_CEAGraphView::ZP_CEAGraphView(ZP_CEADoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc)
{
    m_doc.AddView(this);
}

ZP_CEAGraphView::~ZP_CEAGraphView()
{
    m_doc.RemoveView(this);
    if (!m_bCreated)
        return;
    // Done in the destructor body, while the modes and charts still exist. ReadBack takes over the
    // chart's present styles before Store writes them.
    m_pPerformanceStyles->ReadBack(*m_pPerformance->Chart());
    m_pPerformanceStyles->Store(*m_pPerformance->Chart(), EA_PERF_STYLES_KEY);
    m_pAnalysisStyles->ReadBack(*m_pAnalysis->Chart());
    m_pAnalysisStyles->Store(*m_pAnalysis->Chart(), EA_ANALY_STYLES_KEY);
}

ZP_CEAChart* ZP_CEAGraphView::CurrentChart() const
{
    return m_pCurrent != nullptr ? m_pCurrent->Chart() : nullptr;
}

void ZP_CEAGraphView::Create()
{
    const int units = m_doc.LevelUnits();
    // Captures this; m_settings is declared before the modes and so outlives them.
    auto sink = [this](const float* list, int count) { m_settings.SetFrequencies(list, count); };
    m_pPerformance = EAMakePerformanceMode(m_doc, units);
    m_pPerformance->SetFrequencySink(sink);
    m_pPerformance->CreateChart(this, m_menu);
    m_pPerformanceStyles = std::make_unique<ZP_CEAPerformanceChartProperty>(*m_pPerformance->Chart());
    m_pPerformanceStyles->Load(EA_PERF_STYLES_KEY);
    if (m_pPerformanceStyles->Stored())
        m_pPerformanceStyles->Apply(*m_pPerformance->Chart());
    else
        ZP_CEAPerformanceChartProperty::Defaults(*m_pPerformance->Chart());

    m_pAnalysis = EAMakeAnalysisMode(m_doc, units);
    m_pAnalysis->SetFrequencySink(sink);
    m_pAnalysis->CreateChart(this, m_menu);
    m_pAnalysisStyles = std::make_unique<ZP_CEAAnalysisChartProperty>(*m_pAnalysis->Chart());
    m_pAnalysisStyles->Load(EA_ANALY_STYLES_KEY);
    if (m_pAnalysisStyles->Stored())
        m_pAnalysisStyles->Apply(*m_pAnalysis->Chart());
    else
        ZP_CEAAnalysisChartProperty::Defaults(*m_pAnalysis->Chart());

    // Resizes before creation were ignored, so the charts take the present size here.
    for (ZP_CEAGraphMode* mode : {m_pPerformance.get(), m_pAnalysis.get()})
        mode->Chart()->setGeometry(0, 0, width(), height());
    m_pCurrent = m_pPerformance.get();
    m_bCreated = true;
}

void ZP_CEAGraphView::OnUpdate(IEADocView*, int hint)
{
    if (hint != EA_HINT_GRAPH)
        return;
    if (!m_bCreated)
        Create();
    // The order matters: both modes are marked as not loaded, then Show(true) on the current one
    // loads the frequencies and so sets the range in m_settings, which the loop below passes to
    // both charts. The other mode loads when it is switched to.
    m_pPerformance->Reload();
    m_pAnalysis->Reload();
    ZP_CEAGraphMode* other = m_pCurrent == m_pPerformance.get() ? m_pAnalysis.get() : m_pPerformance.get();
    other->Show(false);
    m_pCurrent->Show(true);
    for (ZP_CEAGraphMode* mode : {m_pPerformance.get(), m_pAnalysis.get()})
    {
        ZP_CEAChart* chart = mode->Chart();
        chart->SetRefLevelStep(m_settings.RefStep());
        chart->SetFrequencyRange(m_settings.Start(), m_settings.Stop());
    }
    UpdateCommands();
}

void ZP_CEAGraphView::SwitchMode(bool analysis)
{
    ZP_CEAGraphMode* next = analysis ? m_pAnalysis.get() : m_pPerformance.get();
    if (!m_bCreated || next == m_pCurrent)
        return;
    m_pCurrent->Show(false);
    // A first show loads data and fits the axes, all with redraw held.
    next->Chart()->SuspendRedraw();
    next->Show(true);
    next->Chart()->ResumeRedraw();
    m_pCurrent = next;
    // Reads m_pCurrent, so it has to follow the assignment.
    UpdateCommands();
}

void ZP_CEAGraphView::SetEnabled(int command, bool enabled) const
{
    if (!m_menu)
        return;
    if (QAction* action = m_menu(command))
        action->setEnabled(enabled);
}

void ZP_CEAGraphView::UpdateCommands()
{
    if (!m_bCreated)
        return;
    SetEnabled(EA_CMD_MODE_PERFORMANCE, m_pCurrent == m_pAnalysis.get());
    SetEnabled(EA_CMD_MODE_ANALYSIS, m_pCurrent == m_pPerformance.get());
    SetEnabled(EA_CMD_STEP_UP, CurrentChart()->CanStepUp());
    SetEnabled(EA_CMD_STEP_DOWN, CurrentChart()->CanStepDown());
}

void ZP_CEAGraphView::OnActivateView()
{
    if (!m_bCreated)
        return;
    if (m_pCurrent == m_pPerformance.get())
        ZP_CEAPerformanceChartProperty::AlignMarkerLabels(*CurrentChart());
    else
        ZP_CEAAnalysisChartProperty::AlignMarkerLabels(*CurrentChart());
}

void ZP_CEAGraphView::OpenProperties()
{
    if (!m_bCreated)
        return;
    ZP_CEAPropertiesDlg dialog(*this);
    (void)dialog.DoModal();
}

bool ZP_CEAGraphView::OnCommand(int command)
{
    // The id range has gaps that are no graph commands: 32798 returns false. True means that the
    // id belongs to the graphs even if nothing happened, as with 32807 (Relative To Threshold)
    // while Performance is current.
    const bool graphCommand =
        (command >= 32796 && command <= 32823 && command != 32798 && command != 32801 && command != 32803 &&
         command != 32813 && command != 32817 && command != 32818 && command != 32821) ||
        command == EA_CMD_PROPERTIES || command == EA_CMD_RESET_STYLES;
    if (!graphCommand)
        return false;
    if (!m_bCreated)
        return true;
    ZP_CEAChart* chart = CurrentChart();
    switch (command)
    {
    case EA_CMD_COPY:
        (void)chart->Copy();
        break;
    case EA_CMD_EXPORT:
        chart->Export(this);
        break;
    case EA_CMD_STEP_UP:
        (void)chart->StepUp();
        // The step may change what CanStepUp and CanStepDown answer.
        UpdateCommands();
        break;
    case EA_CMD_STEP_DOWN:
        (void)chart->StepDown();
        UpdateCommands();
        break;
    case EA_CMD_MODE_PERFORMANCE:
        SwitchMode(false);
        break;
    case EA_CMD_MODE_ANALYSIS:
        SwitchMode(true);
        break;
    case EA_CMD_PROPERTIES:
        OpenProperties();
        break;
    case EA_CMD_RESET_STYLES:
        if (m_pCurrent == m_pPerformance.get())
            ZP_CEAPerformanceChartProperty::Defaults(*chart);
        else
            ZP_CEAAnalysisChartProperty::Defaults(*chart);
        break;
    default:
        // The lookup covers the current mode's items: in Performance 32804 toggles the Minimum
        // curve and 32811 its marker, while in Analysis both do nothing.
        if (m_pCurrent->ItemByCommand(command) != nullptr)
            m_pCurrent->ToggleTrace(command);
        else if (m_pCurrent->ItemByMarker(command) != nullptr)
            m_pCurrent->ToggleMarker(command);
        break;
    }
    return true;
}

void ZP_CEAGraphView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_bCreated)
        return;
    // The hidden chart is resized too, so SwitchMode needs no layout step.
    for (ZP_CEAGraphMode* mode : {m_pPerformance.get(), m_pAnalysis.get()})
        mode->Chart()->setGeometry(0, 0, event->size().width(), event->size().height());
}

void ZP_CEAGraphView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt sends ActivationChange when activation is lost as well; isActiveWindow lets through just
    // the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        OnActivateView();
}
