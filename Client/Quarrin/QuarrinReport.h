// The 3D view's report: the chart drawn for paper by a hidden 3D chart (CExtraDialog) into a PNG file for
// the report program, and the records of the FAT body (template 26) or the FAP body (template 23) poured
// into the report document. GUI thread.
#pragma once

#include "Client/ViewerCommon/ViewerReportChart.h"

#include <string>

class CWendle3DApp;
class IViewerReport;

// The hidden chart of one report (resource 135, chart 1015): never shown, destroyed once its image is
// written. Needs OpenGL, as the view's chart does.
class CExtraDialog final : public CViewerReportChart<zp::chart::CChart3D>
{
public:
    static constexpr int kChartId = 1015;
    static constexpr int kImageWidth = 600;
    static constexpr int kImageHeight = 400;
    static constexpr int kAreaWidth = 486;
    static constexpr int kAreaHeight = 375;

    CExtraDialog();
    // The view chart's state and data, the 600 x 400 size, the chart-area box and the paper colours.
    bool FillFrom(const zp::chart::CChart3D& view);
};

// The chart's image in a new temporary file ("image..."), which the report program deletes after the
// merge; empty when it could not be made.
std::string QuarrinReportImage(const zp::chart::CChart3D& view);

// The records of the report in their order, into a document made by the caller; printedLabel: Page
// Setup's label; view: the chart on show (none: no image).
void BuildQuarrinReport(CWendle3DApp& app, IViewerReport& report, const std::string& printedLabel,
                        const zp::chart::CChart3D* view);

// The report template of the view mode: 23 across the ports, 26 over time.
short QuarrinReportTemplate(int viewMode);
