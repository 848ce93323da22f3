// What the main window asks of the view of one graph type: the chart it shows, the reference level, zoom
// and orientation, the chart style kept per graph type, and the texts of the report. Each view is a widget
// and the first command target of the routing while it is shown (its own commands before the frame's).
// IPSVViewHost is the main window as the views see it. GUI thread only.
#pragma once

#include "Client/Kestling/PerformanceStatisticsViewDoc.h"

#include "Ui/CmdTarget.h"

#include <QWidget>

#include <string>

class CChartMarkers;

namespace zp::chart
{
class CChart2D;
class CChart3D;
} // namespace zp::chart

class IPSVViewHost
{
public:
    virtual ~IPSVViewHost() = default;
    // The statistic of the current request (the header's second line).
    virtual std::string GetStatisticText() const = 0;
    // The period's (or the window's) start and end time of the graph on show.
    virtual std::string GetStartTimeText() const = 0;
    virtual std::string GetEndTimeText() const = 0;
    virtual void SetStatusPane(int pane, const std::string& text) = 0;
    // The graph type of the current request (the key a style is loaded from).
    virtual int GetRequestGraphType() const = 0;
    // The markers of the 2D graphs, which the 2D views bind and hand their chart events (null: none).
    virtual CChartMarkers* GetChartMarkers() { return nullptr; }
};

class CPSVGraphView : public QWidget, public IPSVGraphView, public zp::ui::CCmdTarget
{
public:
    explicit CPSVGraphView(QWidget* parent = nullptr) : QWidget(parent) {}

    virtual int GraphType() const = 0;
    // The chart of a 2D view, or of a 3D one (the other is null).
    virtual zp::chart::CChart2D* Chart2D() { return nullptr; }
    virtual zp::chart::CChart3D* Chart3D() { return nullptr; }

    // direction 0 in, 1 out.
    virtual void Zoom(int direction) = 0;
    virtual void ResetZoom() = 0;
    virtual void ResetOrientation() {}
    virtual void IncreaseRefLevel() = 0;
    virtual void DecreaseRefLevel() = 0;
    virtual void AutoReference() = 0;
    virtual BOOL CanIncreaseRefLevel() = 0;
    virtual BOOL CanDecreaseRefLevel() = 0;
    virtual BOOL IsDataPresent() const = 0;

    // The style of the graph type from the registry (shown again); read from the chart and stored (left,
    // closed); the built-in style put on the chart.
    virtual void LoadChartStyle(int graphType) = 0;
    virtual void SaveChartStyle(int graphType) = 0;
    virtual void ResetChartStyle() = 0;

    // Activation and deactivation by the frame's view swap.
    virtual void OnActivateView(bool /*activate*/) {}
    // The frame's window gained or lost the activation while this view is shown: an activation of the view
    // again; a 2D view's loss runs the markers' deactivation step.
    virtual void OnFrameActivation(bool active)
    {
        if (active)
            OnActivateView(true);
    }

    // OK of the graph properties dialog: the 2D views take the scale, the 3D views the range; the
    // one-frequency view takes no span.
    virtual void SetGraphProperties(int /*range*/, int /*scale*/, double /*start*/, double /*stop*/,
                                    int /*step*/)
    {
    }

    virtual std::string GetMPVersionText() const = 0;
    virtual std::string GetStartDateText() const = 0;
    virtual std::string GetEndDateText() const = 0;
};
