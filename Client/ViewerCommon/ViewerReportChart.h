// The hidden chart of one report, shared by the viewers' reports: a widget that is never shown on screen,
// its chart a child, drawing the chart on show for paper into a PNG file of the viewer's picture size. Each
// viewer derives its own (its object names, size, paper styling and FillFrom). ViewerReportImage puts such a
// picture in a new temporary file for the report program. Built for the 2D and the 3D chart
// (ViewerReportChart.cpp). GUI thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

namespace zp::chart
{
class CChart2D;
class CChart3D;
} // namespace zp::chart

template <typename TChart> class CViewerReportChart : public QWidget
{
public:
    ~CViewerReportChart() override;
    TChart& Chart() { return *m_pChart; }
    // The picture, of the size given at construction.
    bool WriteImage(const std::string& path);

protected:
    // objectName: the widget's; chartName: the chart's (null: the chart is left unnamed).
    CViewerReportChart(const char* objectName, const char* chartName, int width, int height);

    TChart* m_pChart;

private:
    int m_width;
    int m_height;
};

extern template class CViewerReportChart<zp::chart::CChart2D>;
extern template class CViewerReportChart<zp::chart::CChart3D>;

// The picture that draw writes to the path it is handed (a hidden chart filled from the view on show), in a
// new temporary file named by prefix, which the report program deletes after the merge; empty when it could
// not be made (no file is left then).
std::string ViewerReportImage(const char* prefix, const std::function<bool(const std::string& path)>& draw);
