/*
 * Draws the stored packets as two curves on an axis from packet -600 to 0: MER in group 1 on the
 * left scale, level in group 2 on the right. Group 1 also holds the trigger line (series 2) and
 * the marker line (series 3). Attach applies the fixed design, then the document's scales and
 * trigger; Update reloads the curves under the store's lock, and the narrower methods redraw a
 * single part. Point p of a curve is packet 1 - p, so point 1 is packet 0 at the right edge.
 * Display 1 shows a series, 2 hides it.
 */
#include "Client/Tolvane/StripChart.h"

#include "Client/Tolvane/DemodAnalyzerDoc.h"
#include "Client/Tolvane/LevelConvert.h"

#include "Chart/Chart2D.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>

namespace
{
using zp::chart::Axis;

// The format must take exactly one int. The result is cut at 31 characters, enough for the scale
// numbers and the countdown text.
std::string StripFormat(const char* format, int value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

struct StripLabelDesign
{
    int number;
    const char* text;
    int x, y, anchor;
};

// The labels' design-time texts, places and anchors (which point of the label sits at its place: 0 top-left,
// 1 top, 2 top-right, 3 right, 6 bottom-left, 7 left).
constexpr StripLabelDesign kStripLabels[] = {
    {1, "<Type> < Value/Units> <Alert>", 70, 4, 0},
    {2, "<Label> <Packet> <Date/Time>", 610, 4, 2},
    {3, "MER\n(dB)", 4, 50, 6},
    {4, "Level\n(dBmV)", 650, 50, 6},
    {5, "____", 4, 65, 0},
    {6, "  ____", 650, 65, 0},
    {34, "Overrange", 600, 35, 2},
};
} // namespace

// The locale's short time often has no seconds, so they are added after the minutes: "h:mm AP"
// becomes "h:mm:ss AP". A format that already has an 's' is left as it is.
std::string DemodLocalDateTime(std::uint32_t timeStamp)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(timeStamp).toLocalTime();
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains('s'))
        timeFormat.replace("mm", "mm:ss");
    return (locale.toString(t.date(), QLocale::ShortFormat) + ' ' + locale.toString(t.time(), timeFormat))
        .toStdString();
}

// Two points make a level line across the whole X axis: 2750 gives 27.5 dB at both x = 0 and x =
// -600.
void CTriggerLineData::Set(int levelHundredths)
{
    const float t = static_cast<float>(levelHundredths) / 100.0f;
    m_x = {0.0f, -600.0f};
    m_y = {t, t};
}

// Sets everything that does not depend on the document. The scale numbers written here are
// placeholders, which SetupAxes replaces for both Y scales.
void CStripChart::ApplyDesign(zp::chart::CChart2D& c)
{
    c.SetBatch(true);
    c.SetAxisMin(Axis::X, -600);
    c.SetAxisMax(Axis::X, 0);
    c.SetTickSpacing(Axis::X, 50);
    c.SetAxisMin(Axis::Y, 10);
    c.SetAxisMax(Axis::Y, 40);
    c.SetTickSpacing(Axis::Y, 5);
    c.SetAxisShown(Axis::Y2, true);
    // The scales are the labels 7 to 33: the axes draw their ticks without numbers.
    for (Axis a : {Axis::X, Axis::Y, Axis::Y2})
    {
        c.SetDecimals(a, 0);
        c.ClearValueLabels(a);
        c.SetGridLine(a, {zp::chart::kPatternNone, 1, 0x00004000});
    }
    for (int v = -600; v <= 0; v += 50)
        c.AddValueLabel(Axis::X, v, " ");
    // The loop above took the grid from all three axes; X and Y get one back, so Y2 alone stays
    // without, and its lines cannot clash with those of Y.
    c.SetGridLine(Axis::X, {4, 1, 0x00005000});
    c.SetGridLine(Axis::Y, {4, 1, 0x00005000});
    c.SetChartArea({0, 0, std::max(c.width() - 60, 1), std::max(c.height(), 1)});
    c.SetPlotMargins({70, 22, 30, 24});
    c.SetSeriesCount(1, 3);
    c.SetSeriesCount(2, 6);
    // All series start empty and hidden, until Update, UpdateTrigger or SetMarkerLine gives them
    // data.
    for (int g = 1; g <= 2; ++g)
        for (int s = 1; s <= c.SeriesCount(g); ++s)
        {
            c.SetPointCount(g, s, 0);
            c.SetDisplay(g, s, 2);
        }
    for (const StripLabelDesign& l : kStripLabels)
    {
        c.SetLabelText(l.number, l.text);
        c.SetLabelPosition(l.number, l.x, l.y, l.anchor);
    }
    for (int k = 0; k <= 12; ++k)
    {
        // Thirteen labels run from right to left: k = 0 is "0" at x = 610, k = 12 is "-600" at x =
        // 70.
        c.SetLabelText(CStripChart::kPacket0 + k, std::to_string(-50 * k));
        c.SetLabelPosition(CStripChart::kPacket0 + k, 610 - 45 * k, 190, 1);
    }
    for (int k = 0; k <= 6; ++k)
    {
        c.SetLabelText(CStripChart::kMer0 + k, std::to_string(k));
        c.SetLabelPosition(CStripChart::kMer0 + k, 60, 180 - 25 * k, 3);
        c.SetLabelText(CStripChart::kLev0 + k, std::to_string(k));
        c.SetLabelPosition(CStripChart::kLev0 + k, 620, 180 - 25 * k, 7);
    }
    c.SetLabelShown(kTriggerStatus, false);
    c.SetLabelShown(kMarkerStatus, false);
    c.SetLabelShown(kOverRange, false);
    c.SetLabelColor(kOverRange, 0x000000FF);
    // The design's colours are the analyzer's default style.
    ApplyStyleTo(c, DefaultStyle());
    c.SetBatch(false);
}

void CStripChart::Attach(zp::chart::CChart2D* chart)
{
    // The design goes first because SetupAxes and UpdateTrigger below overwrite parts of it; the
    // other way round the document's scales would be lost.
    if (chart)
        ApplyDesign(*chart);
    C2DChartBase::Attach(chart);
    SetupAxes();
    UpdateTrigger();
}

// While packets are still being collected the marker rests at 0, whatever the document has stored.
int CStripChart::MarkerToShow() const
{
    return m_doc.IsCollectionStopped() ? m_doc.State().marker.load() : 0;
}

void CStripChart::Update()
{
    if (!m_pChart)
        return;
    zp::chart::CChart2D& c = *m_pChart;
    // Held to the end, so the count and the packet pointers stay valid together. SetMarkerLine
    // takes the same lock again on this thread, so it has to be one that allows that.
    auto lock = m_doc.Store().Lock();
    const int n = m_doc.Store().StoredCount();
    c.SetBatch(true);
    if (n > 0)
    {
        m_x.resize(static_cast<size_t>(n));
        m_mer.resize(static_cast<size_t>(n));
        m_level.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            // Reads packets 0 down to 1 - n and relies on each being there. With i = 3, a mer of
            // 3512 becomes the point (-3, 35.12).
            const DemodPacket* p = m_doc.Store().GetPacket(-i);
            m_x[static_cast<size_t>(i)] = static_cast<float>(-i);
            m_mer[static_cast<size_t>(i)] = static_cast<float>(p->mer) / 100.0f;
            m_level[static_cast<size_t>(i)] = static_cast<float>(p->carrierLevel) / 100.0f;
        }
        c.SetXArray(1, 1, std::span<const float>(m_x));
        c.SetYArray(1, 1, std::span<const float>(m_mer));
        c.SetDisplay(1, 1, 1);
        c.SetXArray(2, 1, std::span<const float>(m_x));
        c.SetYArray(2, 1, std::span<const float>(m_level));
        c.SetDisplay(2, 1, 1);
    }
    else
    {
        c.SetDisplay(1, 1, 2);
        c.SetDisplay(2, 1, 2);
    }
    // SetMarkerLine always switches the line on, so ShowMarker has to follow it; in the other
    // order the marker would show during collection.
    SetMarkerLine(MarkerToShow());
    ShowMarker();
    UpdateTrigger();
    UpdateOverrange();
    c.SetBatch(false);
}

// Empties both curves and sends the marker back to packet 0. The trigger line and the scales stay,
// as they come from settings and not from packets.
void CStripChart::Clear()
{
    if (!m_pChart)
        return;
    zp::chart::CChart2D& c = *m_pChart;
    c.SetBatch(true);
    for (int g = 1; g <= 2; ++g)
    {
        c.SetPointCount(g, 1, 0);
        c.SetPointCount(g, 1, 1);
        // The one point left holds no old value.
        c.SetY(g, 1, 1, c.GroupOf(g).hole);
    }
    SetMarkerLine(0);
    ShowMarker();
    UpdateOverrange();
    c.SetBatch(false);
}

// Fits both Y scales to the document: six steps each, with blank value labels for the ticks and
// the numbers in separate chart labels.
void CStripChart::SetupAxes()
{
    if (!m_pChart)
        return;
    zp::chart::CChart2D& c = *m_pChart;
    c.SetBatch(true);
    c.SetLabelText(kLevelTitle, "Level\n(" + LevelUnitsName(m_doc.Units()) + ")");
    const int level = m_doc.Qam().carrierLevel / 100; // whole dB, toward zero
    const int scale = m_doc.Strip().levelScale;
    // The nominal level sits two steps above the bottom. For a carrierLevel of -1250 and a scale
    // of 5, level is -12 and the axis runs from -22 to 8.
    c.SetAxisMin(Axis::Y2, level - 2 * scale);
    c.SetAxisMax(Axis::Y2, level + 4 * scale);
    // Keeps the spacing at 1 or more, even for a scale of 0 or less.
    c.SetTickSpacing(Axis::Y2, scale > 0 ? scale : 1);
    c.ClearValueLabels(Axis::Y2);
    for (int k = 0; k <= 6; ++k)
    {
        c.AddValueLabel(Axis::Y2, level - 2 * scale + k * scale, " ");
        c.SetLabelText(kLev0 + k, StripFormat("%d", level - 2 * scale + k * scale));
    }
    static constexpr int kMerBottoms[4] = {0, 5, 10, 15};
    int range = m_doc.Strip().merRange;
    if (range < 0 || range > 3)
        range = 2; // the settings and the import allow 0 to 3 only; anything else shows the default
    // The MER axis always spans 30 dB; range 2 gives 10 to 40, the same as the design.
    const int bottom = kMerBottoms[range];
    c.SetAxisMin(Axis::Y, bottom);
    c.SetAxisMax(Axis::Y, bottom + 30);
    c.ClearValueLabels(Axis::Y);
    for (int k = 0; k <= 6; ++k)
    {
        c.AddValueLabel(Axis::Y, bottom + 5 * k, " ");
        c.SetLabelText(kMer0 + k, StripFormat("%d", bottom + 5 * k));
    }
    c.SetBatch(false);
}

void CStripChart::UpdateTrigger()
{
    if (!m_pChart)
        return;
    zp::chart::CChart2D& c = *m_pChart;
    const int mode = m_doc.State().triggerMode;
    // Any other mode has no line: the label and series 2 are hidden, and their old contents stay
    // unseen until the next trigger.
    if (mode != MER_TRIGGER_FILTER && mode != MER_TRIGGER_STOP)
    {
        c.SetBatch(true);
        c.SetLabelShown(kTriggerStatus, false);
        c.SetDisplay(1, 2, 2);
        c.SetBatch(false);
        return;
    }
    c.SetBatch(true);
    const int level = m_doc.State().triggerLevel;
    m_trigger.Set(level);
    c.SetXArray(1, 2, std::span<const float>(m_trigger.X()));
    c.SetYArray(1, 2, std::span<const float>(m_trigger.Y()));
    c.SetDisplay(1, 2, 1);
    std::string alert;
    // Only a stop trigger has an alert. With level 2750 and a countdown of 5 the label reads "Stop
    // Trigger:", "27.50 dB" and "Stopping (5)"; a filter trigger ends after the level.
    if (mode == MER_TRIGGER_STOP)
    {
        const int state = m_doc.State().triggerState;
        if (state == MER_STATE_STOPPED)
            alert = "STOPPED";
        else if (state == MER_STATE_TRIGGERED)
            alert = StripFormat("Stopping (%d)", m_doc.State().countdown);
    }
    char text[128];
    std::snprintf(text, sizeof text, "%s Trigger:    %.2f dB      %s",
                  mode == MER_TRIGGER_STOP ? "Stop" : "Filter", static_cast<double>(m_trigger.Y()[0]),
                  alert.c_str());
    c.SetLabelText(kTriggerStatus, text);
    c.SetLabelShown(kTriggerStatus, true);
    c.SetBatch(false);
}

void CStripChart::SetMarkerLine(int index)
{
    if (!m_pChart)
        return;
    zp::chart::CChart2D& c = *m_pChart;
    c.SetBatch(true);
    const double x[2] = {static_cast<double>(index), static_cast<double>(index)};
    // 0 to 45 covers every MER range, from the lowest bottom (0) to the highest top (15 + 30), so
    // the line always crosses the full plot.
    const double y[2] = {0.0, 45.0};
    c.SetXArray(1, 3, std::span<const double>(x));
    c.SetYArray(1, 3, std::span<const double>(y));
    c.SetDisplay(1, 3, 1);
    auto lock = m_doc.Store().Lock();
    // Packet indexes are 0 or negative. For a positive index, or one with no packet, the line
    // still moves but the label keeps its previous text.
    if (index < 1)
        if (const DemodPacket* p = m_doc.Store().GetPacket(index))
        {
            char text[160];
            std::snprintf(text, sizeof text, "Marker: %d   %s", index,
                          DemodLocalDateTime(p->timeStamp).c_str());
            c.SetLabelText(kMarkerStatus, text);
        }
    c.SetBatch(false);
}

// The curves stay as the last Update left them; only the marker's place and text and the
// over-range label change.
void CStripChart::RefreshMarker()
{
    SetMarkerLine(MarkerToShow());
    UpdateOverrange();
}

// The marker needs both a stopped collection and at least one stored packet; its line and its
// label go on and off together.
void CStripChart::ShowMarker()
{
    if (!m_pChart)
        return;
    const bool shown = m_doc.IsCollectionStopped() && m_doc.Store().StoredCount() > 0;
    m_pChart->SetBatch(true);
    m_pChart->SetLabelShown(kMarkerStatus, shown);
    m_pChart->SetDisplay(1, 3, shown ? 1 : 2);
    m_pChart->SetBatch(false);
}

void CStripChart::UpdateOverrange()
{
    if (m_pChart)
        m_pChart->SetLabelShown(kOverRange, m_doc.State().overrangeFlag.load());
}

// Returns the packet index, 0 or negative, for a place in the control; 0 also when there is no
// chart, no point or a hidden curve.
int CStripChart::PickPacket(int x, int y) const
{
    if (!m_pChart)
        return 0;
    const zp::chart::CChart2D& c = *m_pChart;
    const int m = c.PointCount(1, 1);
    if (m < 1 || c.GroupOf(1).series[0].display != 1)
        return 0;
    // The nearest point of the MER series (the trigger and marker lines are no packets).
    int p = 1;
    double d = std::numeric_limits<double>::infinity();
    for (int i = 1; i <= m; ++i)
    {
        int px = 0, py = 0;
        // Points with no pixel position are skipped. If that is all of them, d stays infinite and
        // the test below falls back to point 1.
        if (!c.PointToPixel(1, 1, i, px, py))
            continue;
        const double di = std::hypot(double(px - x), double(py - y));
        if (di < d)
        {
            d = di;
            p = i;
        }
    }
    int ox = 0, oy = 0;
    // Left of the last point, that point wins even if another is nearer. Otherwise a place over
    // 600 pixels from every point gives point 1, which is packet 0.
    if (c.PointToPixel(1, 1, m, ox, oy) && x < ox)
        p = m;
    else if (d > 600)
        p = 1;
    // Points count from 1 and packets from 0 downwards: point 5 is packet -4.
    return 1 - p;
}

// Only x counts, since the line is vertical. With the line at pixel 100, 91 to 109 hit and 110
// misses.
bool CStripChart::HitsMarker(int x, int /*y*/) const
{
    int px = 0, py = 0;
    if (!m_pChart || !m_pChart->PointToPixel(1, 3, 1, px, py))
        return false;
    return std::abs(x - px) < 10;
}

// Moves the drawn line only. The document's marker is not written here, so the next Update draws
// the line from the stored one again.
void CStripChart::DragMarker(int x, int y)
{
    SetMarkerLine(PickPacket(x, y));
}

// Repeats the design's arrangement for the control's present size; call it after each resize, or
// the numbers drift away from their ticks.
void CStripChart::LayoutLabels()
{
    if (!m_pChart)
        return;
    zp::chart::CChart2D& c = *m_pChart;
    const int w = c.width();
    zp::chart::Rect area = c.ChartArea();
    area.width = w - 60 - area.left;
    // The chart area follows the control's height too: the layout stretches the control with the form.
    area.height = c.height() - area.top;
    c.SetBatch(true);
    c.SetChartArea(area);
    area = c.ChartArea();
    const zp::chart::Margins mg = c.PlotMargins();
    const int xl = area.left + mg.left;
    const int xr = w - 60 - mg.right;
    const int yt = area.top + mg.top;
    const int yb = yt + area.height - mg.top - mg.bottom;
    // Whole pixels, so a remainder is lost at the far end: a height of 158 gives steps of 26, and
    // the top number sits 2 pixels below the plot's top.
    const int dy = (yb - yt) / 6;
    const int dx = (xr - xl) / 12;
    const int m = area.height / 2;
    const auto place = [&c](int n, int x, int y)
    {
        // Setting a position also sets the anchor, so the label's present one is read and passed
        // back; a label that does not exist gets 0.
        const zp::chart::Label2D* l = c.LabelOf(n);
        c.SetLabelPosition(n, x, y, l ? l->anchor : 0);
    };
    const auto keepY = [&c, &place](int n, int x)
    {
        const zp::chart::Label2D* l = c.LabelOf(n);
        place(n, x, l ? l->y : 0);
    };
    const auto keepX = [&c, &place](int n, int y)
    {
        const zp::chart::Label2D* l = c.LabelOf(n);
        place(n, l ? l->x : 0, y);
    };
    keepY(kTriggerStatus, xl);
    keepY(kMarkerStatus, xr);
    place(kOverRange, xr - 10, yt + 10);
    keepX(kMerTitle, m - 10);
    keepX(kMerSample, m + 5);
    place(kLevelTitle, w - 50, m - 10);
    place(kLevelSample, w - 50, m + 5);
    for (int k = 0; k <= 6; ++k)
    {
        place(kLev0 + k, xr + 10, yb - k * dy);
        place(kMer0 + k, xl - 10, yb - k * dy);
    }
    for (int k = 0; k <= 12; ++k)
        place(kPacket0 + k, xr - k * dx, yb + 10);
    c.SetBatch(false);
}

// Gives the sample and status labels the colour of the line they stand for, white if the series is
// missing. It has to run again after a style change.
void CStripChart::SyncLabelColors()
{
    if (!m_pChart)
        return;
    zp::chart::CChart2D& c = *m_pChart;
    const auto line = [&c](int g, int s) -> zp::chart::Colorref
    {
        const auto& list = c.GroupOf(g).series;
        return s <= static_cast<int>(list.size()) ? list[static_cast<size_t>(s - 1)].line.color : 0x00FFFFFF;
    };
    c.SetBatch(true);
    c.SetLabelColor(kMerSample, line(1, 1));
    c.SetLabelColor(kLevelSample, line(2, 1));
    c.SetLabelColor(kMarkerStatus, line(1, 3));
    c.SetLabelColor(kTriggerStatus, line(1, 2));
    c.SetBatch(false);
}

// Both files are attempted even if the first fails, and true means both were written. The data
// file holds group 1 only: the MER curve, trigger and marker, not the level.
bool CStripChart::SaveImageFiles(const std::string& dataFile, const std::string& chartFile) const
{
    if (!m_pChart)
        return false;
    const bool chart = m_pChart->SaveStateFile(chartFile);
    const bool data = m_pChart->SaveGroupFile(1, dataFile);
    return chart && data;
}
