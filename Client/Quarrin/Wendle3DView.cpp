// The 3D view's chart.
#include "Client/Quarrin/Wendle3DView.h"

#include "Chart/Chart3D.h"

#include <QResizeEvent>
#include <QShowEvent>

// The chart is a child of this widget, so Qt deletes it and the destructor has nothing to do.
CWendle3DView::CWendle3DView(QWidget* parent)
    : QWidget(parent), m_pChart(new zp::chart::CChart3D(this)), m_style(EChartBuild::Spectrum, kAppKey)
{
    setObjectName("Wendle3DView");
    m_pChart->setObjectName("Wendle3DChart");
    // The value labels of the rows and the level replace the numbers.
    m_pChart->SetBatch(true);
    m_pChart->SetAxisAnnotation(1, 3);
    m_pChart->SetAxisAnnotation(3, 3);
    m_pChart->SetBatch(false);
}

CWendle3DView::~CWendle3DView() = default;

// Load reports through m_bLoaded; without a stored style the chart gets the reset properties
// instead.
void CWendle3DView::ApplyStartupStyle()
{
    m_style.Load();
    if (m_style.m_bLoaded)
        m_style.Apply(*m_pChart);
    else
        m_style.ResetChart(*m_pChart);
}

void CWendle3DView::ResetChartProperties()
{
    m_style.ResetChart(*m_pChart);
}

// The chart's present state is read into m_style first, since Save would otherwise store the style
// as it was last loaded or read.
void CWendle3DView::SaveChartStyle()
{
    m_style.ReadFromChart(*m_pChart);
    m_style.Save();
}

// Makes the chart fill the view, as one batch. Parts 2 and 3 take the new width and height; parts
// 1 and 0 are given the value they already have, which only marks them automatic.
void CWendle3DView::Fit(int width, int height)
{
    m_pChart->SetBatch(true);
    m_pChart->setGeometry(0, 0, width, height);
    m_pChart->raise();
    m_pChart->SetLocation(2, width, true);
    m_pChart->SetLocation(3, height, true);
    m_pChart->SetLocation(1, m_pChart->Model().location[1].value, true);
    m_pChart->SetLocation(0, m_pChart->Model().location[0].value, true);
    m_pChart->SetBatch(false);
}

void CWendle3DView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Uses the event's size, which is the new size of the widget.
    Fit(event->size().width(), event->size().height());
}

// Fits once more on showing, from the current size, so the layout does not depend on a resize
// event arriving with it.
void CWendle3DView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Fit(width(), height());
}

// From here on the calls go to the chart as they are, apart from the three axis getters, which
// read its model.
void CWendle3DView::SetBatch(bool on)
{
    m_pChart->SetBatch(on);
}
void CWendle3DView::SetDataMode(int mode)
{
    m_pChart->SetDataMode(mode);
}
void CWendle3DView::SetHoleValue(double hole)
{
    m_pChart->SetHoleValue(hole);
}
// UpdateView's layout sets the size before SetValues delivers the data, and the number of values
// has to agree with it.
void CWendle3DView::SetGridSize(int rows, int columns)
{
    m_pChart->SetGridSize(rows, columns);
}
void CWendle3DView::SetColumnSpacing(int column, double spacing)
{
    m_pChart->SetColumnSpacing(column, spacing);
}
// The span only borrows the caller's memory. Values run down each column in turn: row r of column
// c is at r + c * rows.
bool CWendle3DView::SetValues(std::span<const double> columnMajor)
{
    return m_pChart->SetValues(columnMajor);
}
void CWendle3DView::ClearColumnLabels()
{
    m_pChart->ClearColumnLabels();
}
// The column counts from 1; the application passes its own index plus one.
void CWendle3DView::AddColumnLabel(const std::string& text, int column)
{
    m_pChart->AddColumnLabel(text, column);
}
void CWendle3DView::SetAxisMin(int axis, double v)
{
    m_pChart->SetAxisMin(axis, v);
}
void CWendle3DView::SetAxisMax(int axis, double v)
{
    m_pChart->SetAxisMax(axis, v);
}
// Axes count from 1 in these calls (1 rows, 2 frequency, 3 level) but from 0 in the model, so
// AxisMin(2) reads axes[1]. An axis of 0 would read before the start of the array.
double CWendle3DView::AxisMin(int axis) const
{
    return m_pChart->Model().axes[axis - 1].min;
}
// SetupFrequencyAxis reads this back right after SetAxisMax, so it has to give the model's present
// value even inside a batch.
double CWendle3DView::AxisMax(int axis) const
{
    return m_pChart->Model().axes[axis - 1].max;
}
void CWendle3DView::SetAxisTitle(int axis, const std::string& text)
{
    m_pChart->SetAxisTitle(axis, text);
}
// LabelFrequencyAxis works out its label distance from this, so a new font size changes which
// columns are labelled at the next layout.
int CWendle3DView::AxisFontSize(int axis) const
{
    return m_pChart->Model().axes[axis - 1].fontSize;
}
void CWendle3DView::ClearValueLabels(int axis)
{
    m_pChart->ClearValueLabels(axis);
}
// The value is a position on the axis, not a row count: the application passes 3 * i + 2 for
// ribbons and i for a surface.
void CWendle3DView::AddValueLabel(int axis, double value, const std::string& text)
{
    m_pChart->AddValueLabel(axis, value, text);
}
bool CWendle3DView::AddLevel(double level)
{
    return m_pChart->AddLevel(level);
}
bool CWendle3DView::RemoveLevel(double level)
{
    return m_pChart->RemoveLevel(level);
}
void CWendle3DView::SetView(double tilt, double perspective, double turn)
{
    m_pChart->SetView(tilt, perspective, turn);
}
void CWendle3DView::SetZoom(double magnification, double x, double y)
{
    m_pChart->SetZoom(magnification, x, y);
}
void CWendle3DView::SetLocation(int part, int value, bool automatic)
{
    m_pChart->SetLocation(part, value, automatic);
}
