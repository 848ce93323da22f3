// The 3D chart control: a widget with a Q3DSurface (in a window container), a header above it and a legend
// beside it, driven by the chart model's named operations. Axis 1 is the rows (depth), 2 the columns
// (across), 3 the values (height). Rows and columns are 1-based. Needs OpenGL (under Xvfb in tests).
#pragma once

#include "Chart/Chart3DModel.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QWindow;

namespace zp::chart
{
class CChart3D : public QWidget
{
public:
    explicit CChart3D(QWidget* parent = nullptr);
    ~CChart3D() override;

    const Chart3DModel& Model() const { return m_model; }

    void SetBatch(bool on); // nests like the 2D chart's
    std::uint64_t RedrawCount() const { return m_redraws; }

    void SetHeader(const std::string& text); // "\n" between lines
    void SetHeaderColor(Colorref c);
    void SetBorderType(int type);
    void SetBorderWidth(int width);
    void SetInterior(Colorref bg, Colorref fg);
    void SetChartAreaInterior(Colorref bg, Colorref fg);
    void SetPlotCubeBackground(Colorref c);
    void SetGridLine(int axis, const LineStyle& s);

    void SetLegendAnchor(int v);
    void SetLegendOrientation(int v);
    void SetLegendType(int v);
    void SetLegendRange(int v);
    void SetLegendShown(bool shown);
    void SetLegendTitle(const std::string& text);
    int LegendBandCount() const;
    std::vector<std::string> LegendEntries() const;

    // Location parts 0 left, 1 top, 2 width, 3 height of the surface in control pixels.
    void SetLocation(int part, int value, bool automatic);
    QRect PlotRect() const;

    // View (tilt, perspective, turn) and zoom (magnification, translations) are read back as written.
    void SetView(double tilt, double perspective, double turn);
    void SetZoom(double magnification, double translateX, double translateY);
    void ResetOrientation();
    void ResetZoom();

    void SetAxisMin(int axis, double v);
    void SetAxisMax(int axis, double v);
    void SetAxisTitle(int axis, const std::string& text);
    void SetAxisFontSize(int axis, int size);
    void SetAxisAnnotation(int axis, int mode);
    void ClearValueLabels(int axis);
    void AddValueLabel(int axis, double value, const std::string& text);

    void SetControlMode(int v) { m_model.controlMode = v; }
    void SetDataMode(int v) { m_model.group.mode = v; }
    void SetHoleValue(double v);
    void SetGridSize(int rows, int columns);
    // Row and column 1 sit at 0, each next one unit further unless a spacing says otherwise. Spacing k is
    // the gap from row (column) k to k + 1, for k = 1 to rows - 1; the later rows move with it.
    void SetRowSpacing(int row, double spacing);
    void SetColumnSpacing(int column, double spacing);
    void SetRowPosition(int row, double v); // one row's position, the others stay
    void SetColumnPosition(int column, double v);
    // rows x columns values, column-major: (r, c) at (r - 1) + (c - 1) * rows. False when the size differs.
    bool SetValues(std::span<const double> columnMajor);
    double Value(int row, int column) const;
    // The value that reached the surface (NaN for a hole).
    double SurfaceValue(int row, int column) const;
    void ClearColumnLabels();
    void AddColumnLabel(const std::string& text, int column);
    // Contour levels, at most 200: AddLevel refuses a 201st; RemoveLevel of a level not there does nothing.
    bool AddLevel(double level);
    bool RemoveLevel(double level);

    // 1 press, 5 move, 2 release (zoom drag), 10 reset the zoom, 11 style pages.
    bool InteractionStep(int action, int x, int y);
    bool OpenStylePages();

    QByteArray SaveState() const;
    bool LoadState(const QByteArray& bytes, std::string* error = nullptr);
    bool SaveStateFile(const std::string& path) const;
    bool LoadStateFile(const std::string& path);
    QImage RenderImage(int width, int height);
    bool SavePng(const std::string& path, int width, int height);
    bool CopyToClipboard(int format);
    void SetFeature(int number, bool on) { m_model.features[number] = on; }
    bool Feature(int number) const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    QWindow* SurfaceWindow() const; // the surface's window, where mouse and wheel input arrives

private:
    friend class CChartInputHandler;
    void Changed(bool data = false);
    void Redraw();
    void Layout();
    void ApplyLook();
    void ApplyCamera();
    void ApplyData();
    void ApplyAxes();

    Chart3DModel m_model;
    int m_batch = 0;
    bool m_pending = false;
    bool m_dataDirty = true;
    std::uint64_t m_redraws = 0;
    bool m_stepActive = false;
    int m_stepY = 0;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
} // namespace zp::chart
