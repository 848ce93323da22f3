/*
 * Builds the analyzer's form, two constellation charts, a strip chart and value labels, and keeps
 * it in step with the document. Messages from the document enter through OnDocumentMessage,
 * commands through the handlers set in InstallCommands and mouse events through CChartEvents; the
 * handlers change the document's state where needed, then redraw the charts and pass label text
 * through m_strings. Packets are addressed by index everywhere here: 0 is the newest and older
 * ones count down, so five stored packets run from 0 to -4. The constructor builds the controls,
 * but OnInitialUpdate must run before layout or saving has any effect.
 */
#include "Client/Tolvane/DemodAnalyzerView.h"

#include "Client/Tolvane/DemodAnalyzerDoc.h"
#include "Client/Tolvane/LevelConvert.h"
#include "Client/Tolvane/TolvaneFrameSink.h"

#include "Chart/Chart2D.h"
#include "Chart/ChartEvents.h"
#include "Registry/Registry.h"
#include "Ui/UiService.h"

#include "HOBRINLib.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace
{
// The size BuildForm gives the form, converted to pixels by the same rule as each control.
constexpr int kViewFormWidth = 529; // dialog units
constexpr int kViewFormHeight = 311;
constexpr const char* kViewChartKey = "Chart Properties";
constexpr const char* kViewKey = "View";
constexpr const char* kViewShowValue = "ShowLatestSymbols";

// The text is cut at 63 characters. A packet value of 3456 hundredths, passed as 34.56 with
// "%.2f", gives "34.56".
std::string ViewFormat(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Reads four bytes, lowest first, whatever the machine's byte order: 10 02 00 00 in hex gives
// 0x210, or 528. The caller must have checked that four bytes are there.
std::uint32_t ViewReadU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The inverse of ViewReadU32: OnSaveSnapshot writes block lengths with it and OnSnapshotData reads
// them back, so both must keep the same byte order.
void ViewAppendU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
} // namespace

// Passes one chart's mouse events to the view. Presses, moves and double clicks count only on the
// strip chart, where the marker is; a button release is passed on from all three charts, since
// each can open the editor. It keeps a plain reference to the view, so it must not be called once
// the view is going away.
class CDemodAnalyzerView::CChartEvents final : public zp::chart::IChartEvents
{
public:
    CChartEvents(CDemodAnalyzerView& view, bool strip) : m_view(view), m_bStrip(strip) {}
    void OnMouseDown(int button, int modifiers, int x, int y) override
    {
        if (m_bStrip)
            m_view.OnStripMouseDown(button, modifiers, x, y);
    }
    void OnMouseMove(int button, int modifiers, int x, int y) override
    {
        if (m_bStrip)
            m_view.OnStripMouseMove(button, modifiers, x, y);
    }
    void OnDblClick() override
    {
        if (m_bStrip)
            m_view.OnStripDblClick();
    }
    void OnMouseUp(int button, int modifiers, int /*x*/, int /*y*/) override
    {
        m_view.OnChartMouseUp(button, modifiers);
    }

private:
    CDemodAnalyzerView& m_view;
    bool m_bStrip;
};

CDemodAnalyzerView::CDemodAnalyzerView(CDemodAnalyzerDoc& doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_graph1(doc), m_graph2(doc), m_strip(doc),
      m_modifiers([] { return QGuiApplication::keyboardModifiers(); })
{
    setObjectName("TolvaneView");
    setAutoFillBackground(true);
    // The value labels that TransferStrings fills. They start as a dash so that the form shows no
    // figure before there is a packet.
    for (int id : {1018, 1019, 1020, 1011, 1012, 1013, 1032, 1028, 1034, 1030})
        m_strings[id] = "-";
    BuildForm();
    InstallCommands();
}

CDemodAnalyzerView::~CDemodAnalyzerView()
{
    // Saved first, while the strip chart still exists to give its style.
    SaveSettings();
    // The charts are child widgets, which Qt deletes in the base destructor, after this class's
    // members and so after the event adapters. Without this a chart could call an adapter that is
    // already destroyed.
    for (zp::chart::CChart2D* c : {m_pChart1, m_pChart2, m_pStripCtl})
        if (c)
            c->SetEventHandler(nullptr);
    if (m_pNotice)
        delete m_pNotice.data();
}

// -- the form ---------------------------------------------------------------------------------------

void CDemodAnalyzerView::BuildForm()
{
    const QFontMetrics fm(font());
    // The average letter width, rounded: 52 letters that measure 364 pixels give 364 / 26 = 14,
    // then (14 + 1) / 2 = 7. The lower limit of 1 keeps the controls from collapsing to nothing.
    const int baseX = std::max(
        1, (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2);
    const int baseY = std::max(1, fm.height());
    // A horizontal dialog unit is a quarter of baseX and a vertical one an eighth of baseY. With
    // baseX 7, x = 378 becomes 2646 / 4 = 661 pixels, the fraction dropped.
    const auto rect = [baseX, baseY](int x, int y, int w, int h)
    { return QRect(x * baseX / 4, y * baseY / 8, w * baseX / 4, h * baseY / 8); };
    const auto chart = [&](int id, int x, int y, int w, int h)
    {
        auto* c = new zp::chart::CChart2D(this);
        c->setObjectName(QString("Chart%1").arg(id));
        c->setGeometry(rect(x, y, w, h));
        m_controls[id] = c;
        return c;
    };
    const auto group = [&](int id, const char* text, int x, int y, int w, int h)
    {
        auto* g = new QGroupBox(text, this);
        g->setGeometry(rect(x, y, w, h));
        m_controls[id] = g;
    };
    const auto label = [&](int id, const char* text, int x, int y, int w, int h)
    {
        auto* l = new QLabel(text, this);
        l->setGeometry(rect(x, y, w, h + 2));
        m_controls[id] = l;
    };
    m_pChart1 = chart(1000, 7, 7, 183, 175);
    m_pChart2 = chart(1001, 190, 7, 183, 175);
    group(1007, "MER (dB)", 378, 7, 70, 44);
    group(1014, "Level (dBmV)", 452, 7, 70, 44);
    group(1021, "BER", 378, 55, 144, 36);
    group(1026, "Marker", 378, 95, 144, 78);
    // The row order fixes the ids: 1011 to 1013 are the MER average, maximum and minimum, and 1018
    // to 1020 the same for the level. UpdateLabels and UpdateLabelsFromSnapshot write by these
    // ids. Rows lie 11 units apart, at 17, 28 and 39.
    const char* const rows[3] = {"Avg:", "Max:", "Min:"};
    for (int k = 0; k < 3; ++k)
    {
        label(1008 + k, rows[k], 384, 17 + 11 * k, 24, 8);
        label(1011 + k, "-", 410, 17 + 11 * k, 28, 8);
        label(1015 + k, rows[k], 458, 17 + 11 * k, 26, 8);
        label(1018 + k, "-", 487, 17 + 11 * k, 28, 8);
    }
    label(1022, "Errors/Symbols:", 384, 65, 56, 8);
    label(1023, "-", 442, 65, 72, 8);
    label(1024, "Rate:", 384, 76, 24, 8);
    label(1025, "-", 442, 76, 72, 8);
    label(1027, "Time:", 384, 106, 20, 8);
    label(1028, "-", 405, 106, 109, 8);
    label(1029, "MER (dB):", 384, 116, 33, 8);
    label(1030, "-", 418, 116, 96, 8);
    label(1031, "Level (dBmV):", 384, 127, 51, 8);
    label(1032, "-", 436, 127, 78, 8);
    label(1033, "Symbols:", 384, 138, 45, 8);
    label(1034, "-", 430, 138, 84, 8);
    label(1035, "Errors:", 384, 149, 30, 8);
    label(1036, "-", 418, 149, 96, 8);
    label(1037, "MAC:", 384, 160, 30, 8);
    label(1038, "-", 418, 160, 96, 8);
    m_pStripCtl = chart(1039, 1, 184, 527, 125);
    // Not collected by this analyzer: the BER group and the marker's errors and MAC.
    for (int id = 1021; id <= 1025; ++id)
    {
        m_controls[id]->hide();
        m_controls[id]->setEnabled(false);
    }
    for (int id = 1035; id <= 1038; ++id)
    {
        m_controls[id]->hide();
        m_controls[id]->setEnabled(false);
    }
    // Stays hidden until a second modulation arrives (TakeSecondMode) or a snapshot brings three
    // charts. OnSaveSnapshot takes this hidden state as the sign that there is no second chart to
    // save.
    m_pChart2->hide();
    resize(rect(0, 0, kViewFormWidth, kViewFormHeight).size());
    setMinimumSize(0, 0);
    m_events[0] = std::make_unique<CChartEvents>(*this, false);
    m_events[1] = std::make_unique<CChartEvents>(*this, false);
    m_events[2] = std::make_unique<CChartEvents>(*this, true);
    m_pChart1->SetEventHandler(m_events[0].get());
    m_pChart2->SetEventHandler(m_events[1].get());
    m_pStripCtl->SetEventHandler(m_events[2].get());
}

// Null for an unknown id. Most callers pass the result through qobject_cast, which accepts null,
// so an unknown id is simply skipped there.
QWidget* CDemodAnalyzerView::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it != m_controls.end() ? it->second : nullptr;
}

zp::chart::CChart2D* CDemodAnalyzerView::ChartControl(int id) const
{
    return id == 1000 ? m_pChart1 : id == 1001 ? m_pChart2 : id == 1039 ? m_pStripCtl : nullptr;
}

std::string CDemodAnalyzerView::ControlText(int id) const
{
    if (auto* l = qobject_cast<QLabel*>(Control(id)))
        return l->text().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(Control(id)))
        return g->title().toStdString();
    return {};
}

void CDemodAnalyzerView::OnInitialUpdate()
{
    // A second call would attach the charts and load the settings again over what the user has
    // changed since.
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    m_pChart2->hide();
    m_graph1.Attach(m_pChart1);
    m_graph2.Attach(m_pChart2);
    m_strip.Attach(m_pStripCtl);
    // The layout takes the form at its design size.
    const QSize now = size();
    // The design size is taken from the strip chart, the lowest and widest control. QRect::right()
    // is the last pixel inside, so with a strip from 1 to 922 the width is 924, which leaves one
    // pixel free on the right; the height leaves two.
    resize(QSize(Control(1039)->geometry().right() + 2, Control(1039)->geometry().bottom() + 3));
    m_layout.Init(this, [this](int id) { return Control(id); });
    // Back to the real size, after which OnSize moves the controls from their design places to fit
    // it.
    resize(now);
    m_layout.OnSize();
    // Has to come before SetupAxes and UpdateTrigger, which draw from the document values loaded
    // here.
    LoadSettings();
    m_strip.SetupAxes();
    m_strip.UpdateTrigger();
    m_graph1.SetAlignment(1);
    m_strip.LayoutLabels();
    OnUpdate();
}

void CDemodAnalyzerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutForm();
}

// Does nothing until the layout has recorded the design size. The layout moves the controls first,
// because the graphs and the strip labels are then placed inside the new chart areas.
void CDemodAnalyzerView::LayoutForm()
{
    if (!m_bInitialised)
        return;
    m_layout.OnSize();
    BatchAll(true);
    m_graph1.Place();
    m_graph2.Place();
    m_strip.LayoutLabels();
    BatchAll(false);
}

// Brackets a group of chart changes; every call with true needs its call with false. ResetDisplay
// calls LayoutForm inside its own pair, so pairs do nest.
void CDemodAnalyzerView::BatchAll(bool on)
{
    m_strip.SetBatch(on);
    m_graph1.SetBatch(on);
    m_graph2.SetBatch(on);
}

// -- labels ------------------------------------------------------------------------------------------

int CDemodAnalyzerView::MarkerShown() const
{
    // While collection runs the newest packet is shown, wherever the stored marker stands; the
    // marker counts only when stopped.
    return m_doc.IsCollectionStopped() ? m_doc.State().marker.load() : 0;
}

void CDemodAnalyzerView::OnUpdate()
{
    const std::string units = LevelUnitsName(m_doc.Units());
    if (auto* g = qobject_cast<QGroupBox*>(Control(1014)))
        g->setTitle(QString::fromStdString("Level (" + units + ")"));
    if (auto* l = qobject_cast<QLabel*>(Control(1031)))
        l->setText(QString::fromStdString("Level (" + units + "):"));
    UpdateLabels();
}

// Fills the four marker labels, or puts dashes in them for a null packet. Packet values are in
// hundredths, hence the division by 100.
void CDemodAnalyzerView::FillMarkerValues(const DemodPacket* p)
{
    if (p)
    {
        m_strings[1028] = DemodLocalDateTime(p->timeStamp);
        m_strings[1030] = ViewFormat("%.2f", p->mer / 100.0);
        m_strings[1032] = ViewFormat("%.2f", p->carrierLevel / 100.0);
        m_strings[1034] = std::to_string(p->symbolCount);
    }
    else
        for (int id : {1028, 1030, 1032, 1034})
            m_strings[id] = "-";
}

void CDemodAnalyzerView::UpdateLabels()
{
    if (auto* g = qobject_cast<QGroupBox*>(Control(1026)))
        g->setTitle(m_doc.IsCollectionStopped() ? "Marker" : "Latest");
    // Held to the end, so that the packet pointer stays valid and the statistics belong to the
    // same moment while the collection thread adds packets. OnNewPacket calls this with the lock
    // already held, so the lock must allow re-entry on one thread.
    auto lock = m_doc.Store().Lock();
    FillMarkerValues(m_doc.Store().GetPacket(MarkerShown()));
    if (m_doc.Store().StoredCount() > 0)
    {
        // Unlike the packet values, the statistics are printed without a division by 100.
        const DemodStatistics& s = m_doc.Store().Statistics();
        m_strings[1011] = ViewFormat("%.2f", s.MerAverage());
        m_strings[1012] = ViewFormat("%.2f", s.merMax);
        m_strings[1013] = ViewFormat("%.2f", s.merMin);
        m_strings[1018] = ViewFormat("%.2f", s.LevelAverage());
        m_strings[1019] = ViewFormat("%.2f", s.levelMax);
        m_strings[1020] = ViewFormat("%.2f", s.levelMin);
    }
    else
        for (int id : {1011, 1012, 1013, 1018, 1019, 1020})
            m_strings[id] = "-";
    TransferStrings();
}

// The snapshot form of UpdateLabels: the marker packet comes from the document and not from the
// store, and a time stamp of 0 means that there is none, which gives dashes.
void CDemodAnalyzerView::UpdateLabelsFromSnapshot()
{
    if (auto* g = qobject_cast<QGroupBox*>(Control(1026)))
        g->setTitle("Marker");
    const DemodPacket& marker = m_doc.SnapshotMarker();
    FillMarkerValues(marker.timeStamp != 0 ? &marker : nullptr);
    const DemodStatistics& s = m_doc.Store().Statistics();
    m_strings[1011] = ViewFormat("%.2f", s.MerAverage());
    m_strings[1012] = ViewFormat("%.2f", s.merMax);
    m_strings[1013] = ViewFormat("%.2f", s.merMin);
    m_strings[1018] = ViewFormat("%.2f", s.LevelAverage());
    m_strings[1019] = ViewFormat("%.2f", s.levelMax);
    m_strings[1020] = ViewFormat("%.2f", s.levelMin);
    TransferStrings();
}

void CDemodAnalyzerView::TransferStrings()
{
    for (const auto& [id, text] : m_strings)
        if (auto* l = qobject_cast<QLabel*>(Control(id)))
            l->setText(QString::fromStdString(text));
}

// -- the document's messages -----------------------------------------------------------------------

void CDemodAnalyzerView::OnDocumentMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case WM_DEMOD_PACKET:
        // wParam carries the packet's modulation, which decides the chart that is updated.
        OnNewPacket(static_cast<int>(wParam));
        break;
    case WM_DEMOD_QAM_APPLIED:
        OnQamApplied();
        break;
    case WM_DEMOD_STRIP_APPLIED:
        OnStripApplied();
        break;
    case WM_DEMOD_STOPPED:
        OnStoppedByTrigger();
        break;
    case WM_DEMOD_IMPORTED:
        OnImported();
        break;
    case WM_DEMOD_SNAPSHOT:
    {
        // The message hands over a buffer made with new[], and this view must free it.
        // OnSnapshotData copies what it needs, so the buffer can go as soon as it returns, on its
        // failing path too.
        auto* buffer = reinterpret_cast<std::uint8_t*>(lParam);
        OnSnapshotData(static_cast<std::size_t>(wParam), buffer);
        delete[] buffer;
        break;
    }
    case WM_DEMOD_OVERRANGE:
        OnOverrange();
        break;
    default:
        break;
    }
}

// Whether a constellation shows all symbols or just the latest: fixed by the mode for an import
// and a snapshot, and the user's choice when live.
bool CDemodAnalyzerView::ShowFlag() const
{
    if (m_doc.DocMode() == DEMOD_DOC_IMPORT)
        return false;
    if (m_doc.DocMode() == DEMOD_DOC_SNAPSHOT)
        return true;
    return m_bShowAll;
}

// Gives the second modulation a chart, keeping the lower mode number in the first one. With the
// first chart on mode 3, a new mode 1 moves 3 to the second chart and puts 1 in the first; a new
// mode 4 goes straight to the second.
void CDemodAnalyzerView::TakeSecondMode(int mode, bool show)
{
    m_graph2.SetShowAll(show);
    if (mode < m_graph1.Mode())
    {
        // The old mode has to be passed on before the next line overwrites it.
        m_graph2.SetMode(m_graph1.Mode());
        m_graph1.SetMode(mode);
        m_graph1.Update();
        m_graph2.Update();
    }
    else
    {
        m_graph2.SetMode(mode);
        m_graph2.Update();
        m_graph1.DrawLatest();
    }
    // Alignment 2 and 0 go with a pair of charts, 1 with a single one; the same values are used
    // when a snapshot is loaded.
    m_graph1.SetAlignment(2);
    m_graph2.SetAlignment(0);
    m_pChart2->show();
    // The layout splits the width at the next resize pass.
    QTimer::singleShot(0, this, [this] { LayoutForm(); });
}

// A mode of -1 marks a chart as unused. The first modulation to arrive takes the first chart and
// the next different one the second; a third appears in neither, though the strip chart and the
// labels still follow it. The lock is held throughout, so that all parts are drawn from the same
// packets.
void CDemodAnalyzerView::OnNewPacket(int mode)
{
    auto lock = m_doc.Store().Lock();
    BatchAll(true);
    m_strip.Update();
    if (mode == m_graph1.Mode())
    {
        m_graph1.Update();
        m_graph2.DrawLatest();
    }
    else if (mode == m_graph2.Mode())
    {
        m_graph2.Update();
        m_graph1.DrawLatest();
    }
    else if (m_graph1.Mode() == -1)
    {
        m_graph1.SetShowAll(ShowFlag());
        m_graph1.SetAlignment(1);
        m_graph1.SetMode(mode);
        m_graph1.Update();
    }
    else if (m_graph2.Mode() == -1)
        TakeSecondMode(mode, ShowFlag());
    BatchAll(false);
    UpdateLabels();
}

void CDemodAnalyzerView::OnImported()
{
    BatchAll(true);
    {
        auto lock = m_doc.Store().Lock();
        // Goes back from the newest packet until both charts have a modulation or the packets run
        // out, so the two most recent modulations are the ones shown. If all packets share one
        // mode, the second chart stays unused.
        for (int index = 0; m_graph2.Mode() == -1; --index)
        {
            const DemodPacket* p = m_doc.Store().GetPacket(index);
            if (!p)
                break;
            if (p->mode == m_graph1.Mode())
                m_graph1.Update();
            else if (p->mode == m_graph2.Mode())
                m_graph2.Update();
            else if (m_graph1.Mode() == -1)
            {
                m_graph1.SetShowAll(false);
                m_graph1.SetAlignment(1);
                m_graph1.SetMode(p->mode);
                m_graph1.Update();
            }
            else
                TakeSecondMode(p->mode, false);
        }
    }
    // The imported record can bring its own ranges and trigger values, so the axes and the trigger
    // line are set again before the full redraw.
    m_strip.SetupAxes();
    m_strip.UpdateTrigger();
    m_graph1.Update();
    m_graph2.Update();
    m_strip.Update();
    BatchAll(false);
    UpdateLabels();
}

void CDemodAnalyzerView::OnQamApplied()
{
    // Comes first, so that packets from before the change do not reach the display that is cleared
    // below.
    m_doc.GetDataServer().SkipStalePackets();
    const auto& changed = m_doc.QamChanged(); // frequency, carrier level, standard, symbol rate, mode
    // A change of the standard alone (index 2) keeps the collected data; a change in one of the
    // other four makes it incomparable and clears the display.
    if (!changed[0] && !changed[1] && !changed[3] && !changed[4])
    {
        m_doc.ClearQamChanged();
        return;
    }
    // The array is a reference into the document, so the flag is copied before ResetDisplay calls
    // the document's ResetData.
    const bool level = changed[1];
    ResetDisplay();
    if (level)
    {
        m_strip.SetupAxes();
        m_strip.UpdateTrigger();
    }
    m_doc.ClearQamChanged();
}

void CDemodAnalyzerView::OnStripApplied()
{
    const auto& changed = m_doc.StripChanged(); // MER range, level scale, trigger mode, trigger level
    // A new trigger mode or level drops the stored packets; a new range or scale keeps them and
    // only sets the axes again.
    if (changed[2] || changed[3])
    {
        {
            auto lock = m_doc.Store().Lock();
            m_doc.Store().ClearPackets();
        }
        m_strip.Update();
    }
    m_strip.SetupAxes();
    m_strip.UpdateTrigger();
}

void CDemodAnalyzerView::OnStoppedByTrigger()
{
    // The stop goes first because the labels and the marker below depend on IsCollectionStopped:
    // until it is true, the group reads "Latest" and packet 0 is shown.
    m_doc.StopCollection();
    OnUpdate();
    BatchAll(true);
    m_strip.Update();
    m_graph1.DrawLatest();
    m_graph2.DrawLatest();
    m_strip.RefreshMarker();
    BatchAll(false);
}

void CDemodAnalyzerView::OnSnapshotData(std::size_t length, const std::uint8_t* buffer)
{
    // Every length is checked against what arrived before it is read.
    std::vector<std::uint8_t> blocks[3];
    int count = 0;
    // Six bytes are the least that can be read: two for the count and four for the first block's
    // length.
    bool valid = buffer && length >= 6;
    if (valid)
    {
        count = buffer[0] | buffer[1] << 8;
        // Block order is strip chart, first constellation, second constellation. Every count other
        // than 3 is read as two blocks.
        const int wanted = count == 3 ? 3 : 2;
        std::size_t at = 2;
        for (int k = 0; valid && k < wanted; ++k)
        {
            // The tests subtract from the length, and at never exceeds it, so they cannot wrap; at
            // + n could overflow with a huge n. Two blocks of 3 and 5 bytes need 2 + 4 + 3 + 4 + 5
            // = 18 bytes.
            if (length - at < 4)
            {
                valid = false;
                break;
            }
            const std::uint32_t n = ViewReadU32(buffer + at);
            at += 4;
            if (n > length - at)
            {
                valid = false;
                break;
            }
            blocks[k].assign(buffer + at, buffer + at + n);
            at += n;
        }
    }
    if (!valid)
    {
        (void)zp::ui::UiMessageBox(this, "Snapshot data is invalid", zp::ui::MB_OK | zp::ui::MB_ICONSTOP);
        // Nothing has been given to the charts yet, so broken data never leaves a half-loaded
        // form.
        m_doc.Quit(-1);
        return;
    }
    // A block the chart cannot read leaves that chart in its design-time state.
    if (!m_strip.LoadChartData(blocks[0]))
        m_strip.Attach(m_pStripCtl);
    if (!m_graph1.LoadChartData(blocks[1]))
        m_graph1.Attach(m_pChart1);
    if (count == 3)
    {
        if (!m_graph2.LoadChartData(blocks[2]))
            m_graph2.Attach(m_pChart2);
        m_pChart2->show();
        m_graph1.SetAlignment(2);
        m_graph2.SetAlignment(0);
    }
    else
        m_graph1.SetAlignment(1);
    m_layout.OnSize();
    m_graph1.Place();
    if (count == 3)
        m_graph2.Place();
    m_strip.LayoutLabels();
    UpdateLabelsFromSnapshot();
}

void CDemodAnalyzerView::OnOverrange()
{
    // The notice opens once and then stays away until OnResetData clears the flag, while the strip
    // chart's overrange display is updated for every message.
    if (!m_bOverrangeNoticed && m_doc.State().overrangeCount >= 1)
    {
        m_bOverrangeNoticed = true;
        const QDateTime now = QDateTime::currentDateTime();
        const QLocale locale;
        char text[512];
        std::snprintf(
            text, sizeof text,
            "Signal levels are too high for the current JBN settings.\n\nIncrease the port attenuation "
            "in the port properties dialog.\nLumivex Analyzer will need to be restarted after changing "
            "the port properties.\n\nTime of the occurrence: %s %s",
            locale.toString(now.date(), QLocale::ShortFormat).toStdString().c_str(),
            locale.toString(now.time(), QLocale::ShortFormat).toStdString().c_str());
        auto* notice = new CModelessMessageDlg(this);
        m_pNotice = notice;
        notice->Open("Carrier Level Overrange", text);
    }
    m_strip.UpdateOverrange();
}

// Clears the document and the display together. Setting both modes to -1 lets the next packet
// choose the charts anew, and the layout runs again because the second chart is now hidden.
void CDemodAnalyzerView::ResetDisplay()
{
    BatchAll(true);
    m_doc.ResetData();
    m_pChart2->hide();
    m_graph1.Reset();
    m_graph1.SetMode(-1);
    m_graph2.Reset();
    m_graph2.SetMode(-1);
    m_graph1.SetAlignment(1);
    m_strip.Clear();
    UpdateLabels();
    LayoutForm();
    BatchAll(false);
}

// -- commands ----------------------------------------------------------------------------------------

void CDemodAnalyzerView::InstallCommands()
{
    const auto live = [this] { return m_doc.DocMode() == DEMOD_DOC_LIVE; };
    // The marker can move only over packets that stand still: collection stopped, at least one
    // packet stored, and no snapshot.
    const auto markerRule = [this]
    {
        return m_doc.DocMode() != DEMOD_DOC_SNAPSHOT && m_doc.IsCollectionStopped() &&
               m_doc.Store().StoredCount() > 0;
    };
    // Ties a command to a condition that is evaluated at each update of its user interface item,
    // so enabling follows the state without further calls.
    const auto rule = [this](UINT id, std::function<bool()> on)
    { OnUpdateCommandUI(id, [on = std::move(on)](zp::ui::CCmdUI* ui) { ui->Enable(on() ? TRUE : FALSE); }); };
    OnCommand(ID_RUN, [this] { OnRun(); });
    rule(ID_RUN, [this, live] { return live() && m_doc.IsCollectionStopped(); });
    OnCommand(ID_PAUSE, [this] { OnPause(); });
    rule(ID_PAUSE, [this, live] { return live() && !m_doc.IsCollectionStopped(); });
    OnCommand(ID_RESET_DATA, [this] { OnResetData(); });
    rule(ID_RESET_DATA, live);
    OnCommand(ID_SAVE_SNAPSHOT, [this] { OnSaveSnapshot(); });
    rule(ID_SAVE_SNAPSHOT, [this, live] { return live() && m_doc.IsCollectionStopped(); });
    OnCommand(ID_SHOW_LATEST, [this] { OnShowLatestSymbols(); });
    // Of the two symbol commands only the one that would change the setting is enabled.
    rule(ID_SHOW_LATEST, [this, live] { return live() && m_bShowAll; });
    OnCommand(ID_SHOW_ALL, [this] { OnShowAllSymbols(); });
    rule(ID_SHOW_ALL, [this, live] { return live() && !m_bShowAll; });
    OnCommand(ID_RESET_CHART, [this] { OnResetChartProperties(); });
    rule(ID_RESET_CHART, [this] { return m_doc.DocMode() != DEMOD_DOC_SNAPSHOT; });
    OnCommand(ID_MARKER_LEFT, [this] { OnMoveMarker(-1); });
    // The oldest packet is the left end: with five packets the command goes off at -4.
    rule(ID_MARKER_LEFT,
         [this, markerRule] { return markerRule() && MarkerShown() != 1 - m_doc.Store().StoredCount(); });
    OnCommand(ID_MARKER_RIGHT, [this] { OnMoveMarker(1); });
    rule(ID_MARKER_RIGHT, [this, markerRule] { return markerRule() && MarkerShown() != 0; });
    OnCommand(ID_FIND_MAX_MER, [this] { OnFind(true, true); });
    OnCommand(ID_FIND_MIN_MER, [this] { OnFind(true, false); });
    OnCommand(ID_FIND_MAX_LEVEL, [this] { OnFind(false, true); });
    OnCommand(ID_FIND_MIN_LEVEL, [this] { OnFind(false, false); });
    for (UINT id : {ID_FIND_MAX_MER, ID_FIND_MIN_MER, ID_FIND_MAX_LEVEL, ID_FIND_MIN_LEVEL})
        rule(id, markerRule);
    OnCommand(ID_EXPORT, [this] { OnExport(); });
    rule(ID_EXPORT, [this, live] { return live() && m_doc.IsCollectionStopped(); });
    OnCommand(ID_PRINT, [this] { OnPrint(); });
    OnCommand(ID_PRINT_PREVIEW, [this] { OnPrint(); });
    OnCommand(ID_PROPERTIES, [this] { OnProperties(); });
}

void CDemodAnalyzerView::OnRun()
{
    m_doc.StartCollection();
    OnUpdate();
    m_strip.Update();
    // A marker drag begun while stopped must not go on once packets move under it.
    m_bDragging = false;
}

void CDemodAnalyzerView::OnPause()
{
    m_doc.StopCollection();
    m_doc.ArmTrigger();
    OnUpdate();
    m_strip.Update();
}

void CDemodAnalyzerView::OnResetData()
{
    // Only this command lets the overrange notice open again; the reset after a QAM change leaves
    // it suppressed.
    m_bOverrangeNoticed = false;
    ResetDisplay();
}

void CDemodAnalyzerView::OnSaveSnapshot()
{
    std::string label;
    // When set, m_labelPrompt takes the dialog's place. Cancelling either of them saves nothing.
    if (m_labelPrompt)
    {
        if (!m_labelPrompt(label))
            return;
    }
    else
    {
        CSnapshotLabel dialog(this);
        if (dialog.DoModal() != zp::ui::IDOK)
            return;
        label = dialog.m_strLabel;
    }
    std::vector<std::vector<std::uint8_t>> charts;
    // The order must match the one OnSnapshotData reads.
    charts.push_back(m_strip.SaveChartData());
    charts.push_back(m_graph1.SaveChartData());
    // isHidden() tells whether the chart itself was hidden; isVisible() would also be false when
    // just the window around it is not shown.
    if (!m_pChart2->isHidden())
        charts.push_back(m_graph2.SaveChartData());
    DemodSnapshotBlock block;
    std::vector<std::uint8_t>& out = block.chartData;
    // The count takes two bytes, low one first; it is 2 or 3, so the high byte is 0.
    out.push_back(static_cast<std::uint8_t>(charts.size()));
    out.push_back(0);
    for (const auto& c : charts)
    {
        ViewAppendU32(out, static_cast<std::uint32_t>(c.size()));
        out.insert(out.end(), c.begin(), c.end());
    }
    *block.history = m_doc.BuildHistory();
    // Set after BuildHistory, whose result replaces the whole history. An unused chart is recorded
    // as mode -1.
    block.history->mConstellation1Mode = static_cast<short>(m_graph1.Mode());
    block.history->mConstellation2Mode = static_cast<short>(m_graph2.Mode());
    // The size covers the count and the length fields too: charts of 100 and 200 bytes give 2 + 4
    // + 100 + 4 + 200 = 310.
    block.history->mOcDataSize = static_cast<int>(out.size());
    (void)m_doc.GetDataServer().SaveSnapshot(label, block);
}

void CDemodAnalyzerView::OnShowLatestSymbols()
{
    // Kept as well as passed on, because ShowFlag gives it to a chart that takes up a modulation
    // later, and SaveSettings stores it.
    m_bShowAll = false;
    m_graph1.SetShowAll(false);
    m_graph2.SetShowAll(false);
}

void CDemodAnalyzerView::OnShowAllSymbols()
{
    m_bShowAll = true;
    m_graph1.SetShowAll(true);
    m_graph2.SetShowAll(true);
}

// The strip chart is the single source of the style. Call this after each change to it, or the
// constellations keep the old look.
void CDemodAnalyzerView::PropagateStyle()
{
    m_strip.SyncLabelColors();
    m_graph1.CopyStyleFrom(*m_pStripCtl);
    m_graph2.CopyStyleFrom(*m_pStripCtl);
}

void CDemodAnalyzerView::OnResetChartProperties()
{
    BatchAll(true);
    m_strip.ApplyStyle(C2DChartBase::DefaultStyle());
    PropagateStyle();
    BatchAll(false);
}

void CDemodAnalyzerView::OnMoveMarker(int direction)
{
    const Qt::KeyboardModifiers mods = m_modifiers ? m_modifiers() : Qt::NoModifier;
    // Control moves by 10 and Control with Shift by 100; Shift alone still moves by 1. From -5,
    // Control and left aim at -15, which SetMarkerPosition limits to -11 if 12 packets are stored.
    int step = 1;
    if (mods & Qt::ControlModifier)
        step = (mods & Qt::ShiftModifier) ? 100 : 10;
    SetMarkerPosition(MarkerShown() + direction * step);
}

void CDemodAnalyzerView::OnFind(bool mer, bool max)
{
    int position = 0;
    {
        auto lock = m_doc.Store().Lock();
        const int n = m_doc.Store().StoredCount();
        if (n == 0)
            return;
        // Both are whole hundredths, so the comparison and its ties are exact.
        const auto value = [mer](const DemodPacket& p) { return mer ? p.mer : p.carrierLevel; };
        int best = value(*m_doc.Store().GetPacket(0));
        // Runs from the second newest to the oldest. For MER values 3000, 3400, 3400 at 0, -1, -2
        // the maximum search ends at -2.
        for (int index = -1; index >= -(n - 1); --index)
        {
            const int v = value(*m_doc.Store().GetPacket(index));
            // Ties go to the older packet.
            if (max ? v >= best : v <= best)
            {
                best = v;
                position = index;
            }
        }
    }
    SetMarkerPosition(position);
}

void CDemodAnalyzerView::SetMarkerPosition(int index)
{
    // With 5 packets the lowest index is -4, and a request for -9 becomes -4. With none it is 1,
    // so even index 0 is below it and the marker is left alone.
    const int lowest = 1 - m_doc.Store().StoredCount();
    if (index < lowest)
    {
        if (lowest == 1)
            return;
        index = lowest;
    }
    if (index > 0)
        index = 0;
    // The marker takes only positions from 0 to -599.
    if (index > -600)
        m_doc.State().marker = index;
    UpdateMarkerDisplay();
}

void CDemodAnalyzerView::UpdateMarkerDisplay()
{
    if (!m_doc.IsCollectionStopped())
        return;
    BatchAll(true);
    m_graph1.DrawLatest();
    m_graph2.DrawLatest();
    m_strip.RefreshMarker();
    BatchAll(false);
    UpdateLabels();
}

// -- the mouse ---------------------------------------------------------------------------------------

void CDemodAnalyzerView::OnStripMouseDown(int /*button*/, int /*modifiers*/, int x, int y)
{
    // Remembered even when the click does nothing else, because OnDblClick brings no coordinates
    // and OnStripDblClick uses these.
    m_nLastX = x;
    m_nLastY = y;
    if (!m_doc.IsCollectionStopped() || m_doc.DocMode() == DEMOD_DOC_SNAPSHOT)
        return;
    // The drag works with two clicks: the first, on the marker, picks it up and the second puts it
    // down. If PickPacket gives a value outside -599 to 0, the marker keeps its old position and
    // the redraw shows it there.
    if (m_bDragging)
    {
        m_bDragging = false;
        const int p = m_strip.PickPacket(x, y);
        if (p > -600 && p < 1)
            m_doc.State().marker = p;
        UpdateMarkerDisplay();
        OnUpdate();
    }
    else if (m_strip.HitsMarker(x, y))
        m_bDragging = true;
}

void CDemodAnalyzerView::OnStripMouseMove(int /*button*/, int /*modifiers*/, int x, int y)
{
    m_nLastX = x;
    m_nLastY = y;
    if (!m_bDragging)
        return;
    // This runs on every mouse move, so only the strip chart is redrawn; the constellations and
    // labels follow when the marker is put down.
    m_strip.SetBatch(true);
    m_strip.DragMarker(x, y);
    m_strip.SetBatch(false);
}

void CDemodAnalyzerView::OnStripDblClick()
{
    if (!m_doc.IsCollectionStopped() || m_doc.DocMode() == DEMOD_DOC_SNAPSHOT)
        return;
    const int p = m_strip.PickPacket(m_nLastX, m_nLastY);
    if (p > -600 && p < 1)
        m_doc.State().marker = p;
    UpdateMarkerDisplay();
}

void CDemodAnalyzerView::OnChartMouseUp(int button, int modifiers)
{
    // Only a plain right click opens the editor. Alt is asked of Qt, as the chart's own flags are
    // tested just for Shift and Control.
    if (button != zp::chart::kFlagRight || (modifiers & (zp::chart::kFlagShift | zp::chart::kFlagControl)) ||
        (QGuiApplication::keyboardModifiers() & Qt::AltModifier))
        return;
    // The editor always edits the strip chart; the constellations follow it.
    m_strip.OpenEditor();
    BatchAll(true);
    PropagateStyle();
    BatchAll(false);
}

// -- settings ----------------------------------------------------------------------------------------

void CDemodAnalyzerView::LoadSettings()
{
    // Done before the settings key is opened, so the constellations take the strip chart's style
    // even if that key is missing.
    m_strip.LoadStyle(kViewChartKey);
    PropagateStyle();
    HKEY settings = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, C2DChartBase::SettingsPath().c_str(), 0, KEY_READ, &settings) !=
        ERROR_SUCCESS)
        return;
    HKEY view = nullptr;
    if (RegOpenKeyEx(settings, kViewKey, 0, KEY_READ, &view) == ERROR_SUCCESS)
    {
        DWORD v = 0, size = sizeof v, type = 0;
        // A value of another type, or one longer than four bytes, is ignored and the current
        // choice stays.
        if (RegQueryValueEx(view, kViewShowValue, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD)
            m_bShowAll = v != 0;
        RegCloseKey(view);
    }
    // The QAM and strip-chart values with their ranges, the carrier level from dBmV to the level units.
    m_doc.LoadSettings(settings);
    RegCloseKey(settings);
}

void CDemodAnalyzerView::SaveSettings()
{
    // Without OnInitialUpdate the stored settings were never read, and saving would write the
    // defaults over them. The second flag limits saving to one attempt, even if that attempt
    // fails.
    if (!m_bInitialised || m_bSettingsSaved)
        return;
    m_bSettingsSaved = true;
    m_strip.SaveStyle(kViewChartKey);
    HKEY settings = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, C2DChartBase::SettingsPath().c_str(), 0, nullptr,
                       REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &settings,
                       nullptr) != ERROR_SUCCESS)
        return;
    HKEY view = nullptr;
    if (RegCreateKeyEx(settings, kViewKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &view,
                       nullptr) == ERROR_SUCCESS)
    {
        const DWORD v = m_bShowAll ? 1 : 0;
        (void)RegSetValueEx(view, kViewShowValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        RegCloseKey(view);
    }
    // In import mode the document holds the record's QAM and strip-chart values, which must not
    // replace the user's own. The chart style and the symbol choice are saved in every mode.
    if (m_doc.DocMode() != DEMOD_DOC_IMPORT)
        m_doc.SaveSettings(settings);
    RegCloseKey(settings);
}
