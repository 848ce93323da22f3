// The 2D chart control of the viewers and the client: a widget over QCustomPlot with the chart model's named
// operations. Groups are 1 and 2 (group 2 against y2), series and points 1-based, axes 1 x, 2 y, 3 y2.
// Changes redraw at once unless a batch update is on; batches nest and the last "off" redraws once.
#pragma once

#include "Chart/Chart2DModel.h"
#include "Chart/ChartEvents.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class QCustomPlot;
class QLabel;

namespace zp::chart
{
enum class Axis
{
    X = 1,
    Y = 2,
    Y2 = 3
};

class CChart2D : public QWidget
{
public:
    explicit CChart2D(QWidget* parent = nullptr);
    ~CChart2D() override;

    const Chart2DModel& Model() const { return m_model; }

    // Batch update: a count; on raises it, off lowers it (never below 0) and redraws when it reaches 0.
    void SetBatch(bool on);
    bool IsBatched() const { return m_batch > 0; }
    std::uint64_t ReplotCount() const { return m_replots; }

    // Border, interiors, header, footer, legend.
    void SetBorderType(int type);
    void SetBorderWidth(int width);
    void SetInterior(Colorref bg, Colorref fg);
    void SetChartAreaInterior(Colorref bg, Colorref fg);
    void SetPlotAreaInterior(Colorref bg, Colorref fg);
    void SetHeader(const std::string& text);
    void SetHeaderColor(Colorref c);
    void SetFooter(const std::string& text);
    void SetFooterColor(Colorref c);
    void SetLegendShown(bool shown);
    void SetLegendText(int group, int series, const std::string& text);
    void SetLegendTop(int top); // right of the plot; negative: its own place

    // Geometry in control pixels. The chart area follows the control until it is written.
    Rect ChartArea() const;
    void SetChartArea(const Rect& r);
    void SetChartAreaSize(int width, int height); // left and top stay the layout's, under the header
    Margins PlotMargins() const;
    void SetPlotMargins(const Margins& m);
    Rect PlotArea() const; // inside the chart area's margins, control pixels
    int TitleLeft() const; // the header's left edge

    // Axes.
    const Axis2D& AxisOf(Axis a) const { return m_model.axes[int(a) - 1]; }
    void SetAxisMin(Axis a, double v); // data bound; the shown range follows
    void SetAxisMax(Axis a, double v);
    void SetShownRange(Axis a, double min, double max);
    void ResetShownRanges();
    void SetAxisShown(Axis a, bool shown);
    void SetAxisTitle(Axis a, const std::string& text);
    void SetTickSpacing(Axis a, double v);
    void SetMinorSpacing(Axis a, double v);
    void SetDecimals(Axis a, int decimals);
    void SetLabelPrecision(Axis a, int v);
    void SetGridSpacing(Axis a, double v); // also turns automatic spacing off
    void SetGridAuto(Axis a, bool automatic);
    void SetGridLine(Axis a, const LineStyle& s);
    void SetAxisLine(Axis a, const LineStyle& s);
    void ClearValueLabels(Axis a);
    void AddValueLabel(Axis a, double value, const std::string& text);
    void SetAxisSwitch(Axis a, bool on);

    // Groups and series.
    const Group2D& GroupOf(int group) const { return m_model.groups[group - 1]; }
    void SetSeriesCount(int group, int count);
    int SeriesCount(int group) const;
    void SetPointCount(int group, int series, int count);
    int PointCount(int group, int series) const;
    void SetX(int group, int series, int point, double v);
    void SetY(int group, int series, int point, double v);
    double X(int group, int series, int point) const;
    double Y(int group, int series, int point) const;
    // Whole arrays; the point count becomes the array's length.
    void SetXArray(int group, int series, std::span<const double> values);
    void SetYArray(int group, int series, std::span<const double> values);
    void SetYArray(int group, int series, std::span<const float> values);
    void SetYArray(int group, int series, std::span<const std::int16_t> values);
    void SetXArray(int group, int series, std::span<const float> values);
    void SetXArray(int group, int series, std::span<const std::int16_t> values);
    void SetDisplay(int group, int series, int display);
    void SetHoleValue(int group, double v);
    void SetLineStyle(int group, int series, const LineStyle& s);
    void SetSymbolStyle(int group, int series, const SymbolStyle& s);
    void SetPointMark(int group, int series, int point, int shape, Colorref color);
    void ClearPointMarks(int group);

    // Labels by number, made when first touched.
    const Label2D* LabelOf(int number) const;
    void SetLabelText(int number, const std::string& text);
    void SetLabelShown(int number, bool shown);
    void SetLabelColor(int number, Colorref fg);
    void SetLabelPosition(int number, int x, int y, int anchor);

    // The one marker line.
    void SetMarker(int group, int series, int point);
    void SetMarkerShown(bool shown);
    void SetMarkerLine(const LineStyle& s);

    // Hit tests (control pixels); false when there is nothing to find or the group is empty.
    bool PickNearest(int group, int x, int y, int& series, int& point, int& distance) const;
    bool PixelToValues(int group, int x, int y, double& vx, double& vy) const;
    bool PointToPixel(int group, int series, int point, int& x, int& y) const;

    // Interaction.
    void SetEventHandler(IChartEvents* handler) { m_events = handler; }
    void RemoveBinding(int message, int modifiers, int key);
    bool HasBinding(int message, int modifiers, int key) const;
    // 1 press, 4 move, 2 release (a zoom drag), 10 reset the zoom, 11 style pages; false for other actions.
    bool InteractionStep(int action, int x, int y);
    bool OpenStylePages();

    // State, files, pictures, switches.
    QByteArray SaveState() const;
    bool LoadState(const QByteArray& bytes, std::string* error = nullptr);
    bool SaveStateFile(const std::string& path) const;
    bool LoadStateFile(const std::string& path);
    bool SaveGroupFile(int group, const std::string& path) const;
    bool LoadGroupFile(int group, const std::string& path);
    QImage RenderImage(int width, int height);
    bool SavePng(const std::string& path, int width, int height);
    bool CopyToClipboard(int format); // 3: a picture
    void SetFeature(int number, bool on) { m_model.features[number] = on; }
    bool Feature(int number) const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    QCustomPlot* Plot() const { return m_plot; }

private:
    struct Drag;
    Axis2D& AxisRef(Axis a) { return m_model.axes[int(a) - 1]; }
    Series2D* SeriesRef(int group, int series);
    const Series2D* SeriesRef(int group, int series) const;
    void Changed(bool look = true);
    void DataChanged(int group, int series);
    void Redraw();
    void LayoutChildren();
    void ApplyLook();
    void ApplyLabels();
    void LabelsChanged();
    void SyncGraphs();
    void SyncData(int group, int series);
    void SyncMarks(int group);
    void ApplyStyleFields(const std::vector<struct StyleField>& fields);
    bool HandleMouse(class QMouseEvent* e, int type);
    bool HandleKey(class QKeyEvent* e);
    template <typename T> void SetArray(int group, int series, std::span<const T> v, bool isX);

    Chart2DModel m_model;
    QCustomPlot* m_plot;
    QLabel* m_header;
    QLabel* m_footer;
    IChartEvents* m_events = nullptr;
    int m_batch = 0;
    bool m_pending = false;
    bool m_lookDirty = true;
    bool m_labelsDirty = false;
    bool m_graphsDirty = true;
    std::uint64_t m_replots = 0;
    std::unique_ptr<Drag> m_drag;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
} // namespace zp::chart
