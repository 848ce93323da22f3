// What the 2D and 3D charts do alike: nested batches of changes, the style-page fields of their common look
// (border, interior, chart area), taking edited fields back, and their pictures. Inside Platform/Chart only.
#pragma once

#include "Chart/ChartState.h"
#include "Chart/ChartStyleService.h"
#include "Chart/ChartTypes.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QString>

#include <map>
#include <string>
#include <vector>

class QLabel;

namespace zp::chart::detail
{
// Counts batches in and out; true when the outermost batch ends with a change waiting to be drawn.
bool StepBatch(int& depth, bool on, bool pending);

// A style field's value into `v`; a field not among `fields` leaves `v` as it is.
void TakeInt(std::vector<StyleField>& f, const std::string& page, const std::string& name, int& v);
void TakeColor(std::vector<StyleField>& f, const std::string& page, const std::string& name, Colorref& v);
void TakeBool(std::vector<StyleField>& f, const std::string& page, const std::string& name, bool& v);
void TakeText(std::vector<StyleField>& f, const std::string& page, const std::string& name, std::string& v);

// A line style as three fields "<what> Pattern", "<what> Width", "<what> Color" (no prefix for an empty
// `what`), and taken back.
void AddLine(std::vector<StyleField>& f, const std::string& page, const std::string& what,
             const LineStyle& s);
void TakeLine(std::vector<StyleField>& f, const std::string& page, const std::string& what, LineStyle& s);

// The fields of the look both charts share: border type and width, interior and chart area colours.
template <typename Model> void AddFrameFields(std::vector<StyleField>& f, const Model& m)
{
    using K = StyleField::Kind;
    f.push_back({"Border", "Type", K::Integer, m.borderType, {}});
    f.push_back({"Border", "Width", K::Integer, m.borderWidth, {}});
    f.push_back({"Interior", "Background", K::Color, m.interiorBg, {}});
    f.push_back({"Interior", "Foreground", K::Color, m.interiorFg, {}});
    f.push_back({"Chart Area", "Background", K::Color, m.chartAreaBg, {}});
    f.push_back({"Chart Area", "Foreground", K::Color, m.chartAreaFg, {}});
}

template <typename Model> void TakeFrameFields(std::vector<StyleField>& f, Model& m)
{
    TakeInt(f, "Border", "Type", m.borderType);
    TakeInt(f, "Border", "Width", m.borderWidth);
    TakeColor(f, "Interior", "Background", m.interiorBg);
    TakeColor(f, "Interior", "Foreground", m.interiorFg);
    TakeColor(f, "Chart Area", "Background", m.chartAreaBg);
    TakeColor(f, "Chart Area", "Foreground", m.chartAreaFg);
}

// Opens the style pages of a chart over `chart`; true (OK) with the edited fields.
bool EditChartStyles(QWidget* chart, std::vector<StyleField>& fields);

// A text of the chart (header, footer) onto its label: the text and its colour over a clear background. What
// did not change is left alone, so that redrawing does not restyle the label.
void ApplyTextStyle(QLabel* label, const TextStyle& style);

// The state as a file, written whole or not at all; loading takes a file only when it is a whole state.
template <typename Chart> bool SaveChartStateFile(const Chart& chart, const std::string& path)
{
    return WriteFileBytes(path, chart.SaveState());
}

template <typename Chart> bool LoadChartStateFile(Chart& chart, const std::string& path)
{
    QByteArray bytes;
    return ReadFileBytes(path, bytes) && chart.LoadState(bytes);
}

// A numbered switch; off unless it was set on.
bool FeatureOn(const std::map<int, bool>& features, int number);

// The chart's picture as a PNG file; false for a size below one pixel or a file that cannot be written.
template <typename Chart> bool SaveChartPng(Chart& chart, const std::string& path, int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    return chart.RenderImage(width, height).save(QString::fromStdString(path), "PNG");
}

// Format 3 puts the chart's picture at its present size on the clipboard; other formats are refused.
template <typename Chart> bool CopyChartToClipboard(Chart& chart, int format)
{
    if (format != 3)
        return false;
    QApplication::clipboard()->setImage(chart.RenderImage(chart.width(), chart.height()));
    return true;
}
} // namespace zp::chart::detail
