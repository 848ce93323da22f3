// What the viewer's report holds besides the frame's texts: the variant of each graph type (title,
// description paragraph, report template), the level units' text, and the picture of the graph on show drawn
// for paper by a hidden chart that is never shown (CExtraDialog for the 3D graphs, CExtraDialog1 for the 2D
// ones) into a 640 x 450 PNG file for the report program. The report itself is the frame's
// (CPSVMainFrame::BuildReport). GUI thread only.
#pragma once

#include "Client/ViewerCommon/ViewerReportChart.h"

#include <string>

struct PSVReportVariant
{
    const char* title;
    const char* description;
    short templateNumber;
};

// The variant of graph types 0 to 5; null for any other type.
const PSVReportVariant* GetPSVReportVariant(int graphType);
// "dBmV", "dBm" or "dBuV" of the level offsets 0, -48.75 and +60; empty for any other offset.
std::string PSVLevelUnitsText(double offset);

inline constexpr int kPSVReportImageWidth = 640;
inline constexpr int kPSVReportImageHeight = 450;

// The hidden 3D chart of one report (dialog 131, chart 1003). Needs OpenGL, as the view's chart does.
class CExtraDialog final : public CViewerReportChart<zp::chart::CChart3D>
{
public:
    static constexpr int kChartId = 1003;

    CExtraDialog();
    // The shown chart's state and data, the picture's size and the paper colours; false when the state
    // could not be taken.
    bool FillFrom(const zp::chart::CChart3D& view);
};

// The hidden 2D chart of one report (dialog 268, chart 1000).
class CExtraDialog1 final : public CViewerReportChart<zp::chart::CChart2D>
{
public:
    static constexpr int kChartId = 1000;

    CExtraDialog1();
    // The shown chart's state and data with its series' labels and display states, the picture's size and
    // the paper colours; false when the state could not be taken.
    bool FillFrom(const zp::chart::CChart2D& view);
};

// The picture in a new temporary file ("img..."), which the report program deletes after the merge; empty
// when it could not be made (no file is left then).
std::string PSVReportImage(const zp::chart::CChart2D& view);
std::string PSVReportImage(const zp::chart::CChart3D& view);
