// The live viewer's report: the chart drawn for paper by a hidden chart (CExtraDialog) into a PNG file for
// the report program, and the report's records poured into the report document (template 26). GUI thread.
#pragma once

#include "Client/ViewerCommon/ViewerReportChart.h"

#include <string>

class CWendleApp;
class IViewerReport;

// The hidden chart of one report (resource 144, chart 1003): never shown, destroyed once its image is
// written.
class CExtraDialog final : public CViewerReportChart<zp::chart::CChart2D>
{
public:
    static constexpr int kChartId = 1003;
    static constexpr int kImageWidth = 600;
    static constexpr int kImageHeight = 440;

    CExtraDialog();
    // The view chart's state and data, the limit lines' display copied, restyled for paper.
    bool FillFrom(const zp::chart::CChart2D& view);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The chart's image in a new temporary file ("image..."), which the report program deletes after the
// merge; empty when it could not be made.
std::string WendleReportImage(const zp::chart::CChart2D& view);

// The records of the report in their order, into a document made by the caller; printedLabel: Page
// Setup's label.
void BuildWendleReport(CWendleApp& app, IViewerReport& report, const std::string& printedLabel);

// Wendle's report template.
inline constexpr short kWendleReportTemplate = 26;
