// The analyzer's form offscreen: the layout helper and the small dialogs, and the form view with its
// messages, commands, marker, styles, snapshots and settings, in the frame of the analyzer.
#include "Tolvane2Support.h"

#include "Client/Tolvane/DemodAnalyzerView.h"
#include "Client/Tolvane/FormLayout.h"
#include "Client/Tolvane/MainFrame.h"

#include "Registry/Registry.h"
#include "Ui/CmdTarget.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace
{
using zp::chart::CChart2D;

// A form like the analyzer's: two charts, two panel controls and the strip chart.
struct Tolvane2Form
{
    // Builds the design-time form at 800 by 500 and then starts the layout helper on it. The
    // expected numbers in the tests follow from this geometry: the panel begins at x = 620 and the
    // strip chart ends 10 pixels before the right edge.
    Tolvane2Form()
    {
        form.resize(800, 500);
        // Each control is a child of the form, so Qt deletes it with the form; the map holds plain
        // pointers and owns nothing.
        const auto add = [this](int id, QRect r)
        {
            auto* w = new QWidget(&form);
            w->setGeometry(r);
            controls[id] = w;
        };
        add(1000, {10, 10, 300, 300});
        add(1001, {310, 10, 300, 300});
        add(1007, {620, 10, 100, 50});
        add(1026, {620, 80, 170, 120});
        add(1039, {0, 320, 790, 170});
        // Init comes after the last control is placed, because the helper takes its margins from
        // the geometry it finds. The count() check keeps the lookup from adding a null entry for
        // an unknown id, as operator[] alone would.
        layout.Init(&form, [this](int id) { return controls.count(id) ? controls[id] : nullptr; });
    }
    QWidget form;
    std::map<int, QWidget*> controls;
    CLayoutHelper layout;
};

// Runs the event loop in steps of 2 ms, at most 2000 times, so a condition that never holds fails
// after about four seconds instead of hanging. The condition is asked once more at the end, and
// that answer is returned.
bool Tolvane2WaitFor(const std::function<bool()>& done)
{
    for (int n = 0; n < 2000 && !done(); ++n)
        QTest::qWait(2);
    return done();
}

// The analyzer's view over a scripted document, without a frame. The member order matters: the
// view refers to the document in base, so it is declared last and destroyed first, and the
// recording UI service exists before both and outlives them.
struct Tolvane2ViewRig
{
    explicit Tolvane2ViewRig(int width = 1000, int height = 700)
    {
        view.resize(width, height);
        view.OnInitialUpdate();
    }
    // Adds a packet to the store and then calls the message handler directly, so the view has
    // reacted when this returns. The message carries only the mode; the packet must therefore be
    // in the store before it is sent.
    void Packet(int mode, int mer = 3000, int level = 1000,
                std::vector<std::pair<int, int>> symbols = {{1400, 1400}})
    {
        base.Add(Tolvane2Packet(mode, mer, level, symbols));
        view.OnDocumentMessage(WM_DEMOD_PACKET, static_cast<WPARAM>(mode), 0);
    }
    // Asks the view whether a command is available, by the same update route a menu item takes:
    // the action carries the id as its data and DoUpdate lets the view set its state. A new
    // QAction starts enabled, so false means the update turned it off.
    bool Enabled(UINT id)
    {
        QAction action;
        action.setData(id);
        zp::ui::CCmdUI ui(&action);
        ui.DoUpdate(view);
        return action.isEnabled();
    }
    CDemodAnalyzerDoc& doc() { return base.doc; }
    zp::ui::CRecordingUiService ui;
    Tolvane2Doc base;
    CDemodAnalyzerView view{base.doc};
};

// Builds snapshot bytes: a block count in two bytes, then each block as a four-byte length, low
// byte first, and its content. The count is a separate argument so that a test can declare more
// blocks than it supplies. With {{1, 2, 3}} and a count of 2 the result is 2 0 3 0 0 0 1 2 3. The
// high byte of the count is fixed at 0, so counts must stay below 256.
std::vector<std::uint8_t> Tolvane2Blocks(const std::vector<std::vector<std::uint8_t>>& blocks, int count)
{
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(count), 0};
    for (const auto& b : blocks)
    {
        const auto n = static_cast<std::uint32_t>(b.size());
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Sends the bytes the way the snapshot message carries them: the length in WPARAM and a pointer to
// a new[] buffer in LPARAM. The buffer is handed over with the message and not touched here again.
// The length is passed separately, so a test can announce fewer bytes than the buffer holds.
void Tolvane2SendSnapshot(CDemodAnalyzerView& view, const std::vector<std::uint8_t>& bytes,
                          std::size_t length)
{
    auto* buffer = new std::uint8_t[bytes.size() + 1];
    std::copy(bytes.begin(), bytes.end(), buffer);
    view.OnDocumentMessage(WM_DEMOD_SNAPSHOT, length, reinterpret_cast<LPARAM>(buffer));
}
} // namespace

// Tests of the layout helper on a plain form and of the two small dialogs, none of which need the
// view or a document.
class Tolvane2Layout : public QObject
{
    Q_OBJECT

private slots:
    void panelFollowsTheRightEdge()
    {
        // The form shrinks from 800 to 500, so everything tied to the right edge moves 300 to the
        // left: the panel from x = 620 to 320, the panel edge from 610 to 310. The first graph
        // then has 310 - 10 = 300 pixels, and the strip chart narrows from 790 to 490 while its x
        // and height stay.
        Tolvane2Form f;
        f.controls[1001]->hide();
        f.form.resize(500, 500);
        f.layout.OnSize();
        QCOMPARE(f.controls[1007]->geometry(), QRect(320, 10, 100, 50));
        QCOMPARE(f.controls[1026]->geometry(), QRect(320, 80, 170, 120));
        QCOMPARE(f.layout.PanelEdge(), 310);
        // The one graph reaches the panel; the strip chart keeps its margins.
        QCOMPARE(f.controls[1000]->geometry(), QRect(10, 10, 300, 300));
        QCOMPARE(f.controls[1039]->geometry(), QRect(0, 320, 490, 170));
        // Smaller than the strip chart's corner: no visible area, never a negative size.
        f.form.resize(5, 300);
        f.layout.OnSize();
        QCOMPARE(f.controls[1039]->geometry().size(), QSize(0, 0));
        QCOMPARE(f.layout.PanelEdge(), 0);
    }

    void twoGraphsShareTheWidth()
    {
        struct Case
        {
            int formWidth;
            int first, second;
        };
        // The graphs share the width between x = 10 and the panel edge, which is the form width
        // less 190. At 800 that is 600, or 300 each. At 600 it is 400; half would be 200, so the
        // first graph keeps 274 and the second gets the remaining 126. At 474 exactly 274 is left
        // and the second gets nothing; at 400 the first takes all 200. At 100 the edge would be
        // negative and both widths are 0.
        for (const Case& c : {Case{800, 300, 300}, Case{600, 274, 126}, Case{400, 200, 0},
                              Case{1000, 400, 400}, Case{474, 274, 0}, Case{100, 0, 0}})
        {
            Tolvane2Form f;
            f.form.resize(c.formWidth, 500);
            f.layout.OnSize();
            QCOMPARE(f.controls[1000]->width(), c.first);
            QCOMPARE(f.controls[1001]->width(), c.second);
            // A second graph with width must start where the first one ends; with width 0 its
            // position is of no interest.
            if (c.second > 0)
                QCOMPARE(f.controls[1001]->x(), 10 + c.first);
        }
        // With the second graph hidden the first takes the full 600 pixels at the design size,
        // instead of half.
        Tolvane2Form f;
        f.controls[1001]->hide();
        f.layout.OnSize();
        QCOMPARE(f.controls[1000]->width(), 600);
    }

    void snapshotLabelAtMost255Characters()
    {
        // Must exist before the dialog validates, since it records the message box that the last
        // checks read.
        zp::ui::CRecordingUiService ui;
        CSnapshotLabel dialog;
        // DoModal blocks until the dialog closes, so the steps inside it are queued first and run
        // from the dialog's own event loop.
        QTimer::singleShot(0, &dialog,
                           [&]
                           {
                               auto* edit =
                                   qobject_cast<QLineEdit*>(dialog.GetDlgItem(CSnapshotLabel::kLabelEdit));
                               QCOMPARE(edit->maxLength(), 255);
                               // A longer text (as pasted past the limit) is refused by the validation.
                               edit->setMaxLength(1000);
                               edit->setText(QString(256, 'a'));
                               // A refused text leaves the dialog open with one message box; the
                               // second click, with 255 characters, closes it with IDOK. The box
                               // count of 1 after DoModal shows that the accepted text raised
                               // none.
                               dialog.findChild<QPushButton*>()->click();
                               QVERIFY(dialog.isVisible());
                               edit->setText(QString(255, 'b'));
                               dialog.findChild<QPushButton*>()->click();
                           });
        QCOMPARE(dialog.DoModal(), zp::ui::IDOK);
        QCOMPARE(dialog.m_strLabel, std::string(255, 'b'));
        QCOMPARE(ui.messageBoxes.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(ui.messageBoxes[0].text),
                 QString("Please enter no more than 255 characters."));
    }

    void overrangeNoticeDeletesItselfOnOk()
    {
        QWidget parent;
        // The notice is created with new and never deleted here. The QPointer turns null when the
        // object is gone, which is how the test sees that OK deleted it; the wait allows for a
        // deletion that happens later in the event loop.
        QPointer<CModelessMessageDlg> notice = new CModelessMessageDlg(&parent);
        notice->Open("Carrier Level Overrange", "Signal levels are too high");
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->windowTitle(), QString("Carrier Level Overrange"));
        QVERIFY(!zp::ui::testing::SaveScreenshot(notice.data(), "tolvane2-overrange-notice").empty());
        notice->findChild<QPushButton*>()->click();
        QVERIFY(Tolvane2WaitFor([&] { return notice.isNull(); }));
    }
};

// Tests of the whole form view, most of them through the rig with direct calls, the last one
// inside the analyzer's main frame with posted messages and real key events.
class Tolvane2View : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init and cleanup around each test function, so every test gets its own registry
    // hives and settings saved by one cannot reach the next.
    void init() { m_hives = std::make_unique<zp::ui::testing::CScratchHives>(); }
    void cleanup() { m_hives.reset(); }

    void formControlsAndTexts()
    {
        Tolvane2ViewRig rig;
        for (int id : {1021, 1022, 1023, 1024, 1025, 1035, 1036, 1037, 1038})
        {
            // isHidden reports a control that was hidden explicitly. isVisible would be false for
            // every control here, since the rig never shows the view.
            QVERIFY(rig.view.Control(id)->isHidden());
            QVERIFY(!rig.view.Control(id)->isEnabled());
        }
        QVERIFY(rig.view.Control(1001)->isHidden());
        QCOMPARE(QString::fromStdString(rig.view.ControlText(1007)), QString("MER (dB)"));
        QCOMPARE(QString::fromStdString(rig.view.ControlText(1014)), QString("Level (dBmV)"));
        QCOMPARE(QString::fromStdString(rig.view.ControlText(1026)), QString("Marker"));
        for (int id : {1011, 1012, 1013, 1018, 1019, 1020, 1028, 1030, 1032, 1034})
            QCOMPARE(QString::fromStdString(rig.view.ControlText(id)), QString("-"));
        // Changing the units in the document state does nothing to the texts by itself; OnUpdate
        // rewrites the labels.
        rig.doc().State().units = 1;
        rig.view.OnUpdate();
        QCOMPARE(QString::fromStdString(rig.view.ControlText(1014)), QString("Level (dBm)"));
        QCOMPARE(QString::fromStdString(rig.view.ControlText(1031)), QString("Level (dBm):"));
    }

    void graphsTakeTheModes()
    {
        {
            Tolvane2ViewRig rig;
            rig.doc().State().collectionStopped = false;
            rig.Packet(DEMOD_QPSK);
            QCOMPARE(rig.view.FirstGraph().Mode(), int(DEMOD_QPSK));
            QCOMPARE(rig.view.FirstGraph().Alignment(), 1);
            QVERIFY(rig.view.Control(1001)->isHidden());
            // A second mode brings up the second graph and changes the alignment of both, from 1
            // for a single graph to 2 and 0. The text 30.50 is the mean of the two MER values,
            // 30.00 and 31.00.
            rig.Packet(DEMOD_16QAM, 3100, 1200, {{1400, -1400}, {2800, 0}});
            QCOMPARE(rig.view.FirstGraph().Mode(), int(DEMOD_QPSK));
            QCOMPARE(rig.view.SecondGraph().Mode(), int(DEMOD_16QAM));
            QCOMPARE(rig.view.FirstGraph().Alignment(), 2);
            QCOMPARE(rig.view.SecondGraph().Alignment(), 0);
            QVERIFY(!rig.view.Control(1001)->isHidden());
            QCOMPARE(rig.view.ChartControl(1001)->PointCount(1, 2), 2);
            QCOMPARE(QString::fromStdString(rig.view.ControlText(1026)), QString("Latest"));
            QCOMPARE(QString::fromStdString(rig.view.ControlText(1011)), QString("30.50"));
            // A third mode: neither graph changes; the strip chart and the statistics do.
            const zp::chart::Chart2DModel first = rig.view.ChartControl(1000)->Model();
            const zp::chart::Chart2DModel second = rig.view.ChartControl(1001)->Model();
            rig.Packet(DEMOD_64QAM, 3300, 1300);
            QCOMPARE(rig.view.FirstGraph().Mode(), int(DEMOD_QPSK));
            QCOMPARE(rig.view.SecondGraph().Mode(), int(DEMOD_16QAM));
            QVERIFY(rig.view.ChartControl(1000)->Model() == first);
            QVERIFY(rig.view.ChartControl(1001)->Model() == second);
            QCOMPARE(rig.view.ChartControl(1039)->PointCount(1, 1), 3);
            QCOMPARE(QString::fromStdString(rig.view.ControlText(1012)), QString("33.00"));
            QTest::qWait(5); // the posted layout pass
            QCOMPARE(rig.view.Control(1000)->width(), rig.view.Control(1001)->width());
            QVERIFY(!zp::ui::testing::SaveScreenshot(&rig.view, "tolvane2-view-two-graphs").empty());
        }
        Tolvane2ViewRig rig;
        // The modes arrive in the opposite order, yet QPSK still ends up in the first graph and
        // 16QAM moves to the second: the place depends on the mode and not on which came first.
        rig.Packet(DEMOD_16QAM);
        rig.Packet(DEMOD_QPSK);
        QCOMPARE(rig.view.FirstGraph().Mode(), int(DEMOD_QPSK));
        QCOMPARE(rig.view.SecondGraph().Mode(), int(DEMOD_16QAM));
        QCOMPARE(QString::fromStdString(rig.view.FirstGraph().Title()), QString("QPSK"));
        QCOMPARE(QString::fromStdString(rig.view.SecondGraph().Title()), QString("16QAM"));
        // Reset Data: no modes, the second chart hidden.
        rig.view.OnResetData();
        QCOMPARE(rig.view.FirstGraph().Mode(), -1);
        QCOMPARE(rig.view.SecondGraph().Mode(), -1);
        QVERIFY(rig.view.Control(1001)->isHidden());
        QCOMPARE(rig.doc().Store().StoredCount(), 0);
    }

    void markerCommands()
    {
        Tolvane2ViewRig rig;
        // Marker positions count back from the newest packet at 0, so packet n of these 600 sits
        // at n - 599 and the oldest at -599. The levels repeat with a period of seven, which gives
        // the searches many equal extremes.
        for (int n = 0; n < 600; ++n)
            rig.base.Add(Tolvane2Packet(DEMOD_16QAM, 3000, 1000 + n % 7));
        rig.doc().State().collectionStopped = true;
        rig.doc().State().marker = -550;
        // The view reads the modifier keys through this source, so the test can choose the step
        // without a keyboard: one packet with no key and ten with Ctrl. With Ctrl and Shift the
        // move from -550 stops at the oldest packet, -599, where Marker Left has to be disabled.
        rig.view.SetModifierSource(
            [] { return Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier); });
        rig.view.OnMoveMarker(-1);
        QCOMPARE(rig.doc().State().marker.load(), -599);
        QVERIFY(!rig.Enabled(CDemodAnalyzerView::ID_MARKER_LEFT));
        rig.view.SetModifierSource([] { return Qt::KeyboardModifiers(Qt::ControlModifier); });
        rig.view.OnMoveMarker(1);
        QCOMPARE(rig.doc().State().marker.load(), -589);
        rig.view.SetModifierSource([] { return Qt::KeyboardModifiers(Qt::NoModifier); });
        rig.view.OnMoveMarker(1);
        QCOMPARE(rig.doc().State().marker.load(), -588);
        QCOMPARE(QString::fromStdString(rig.view.ControlText(1026)), QString("Marker"));
        // Position -588 is packet n = 11, whose level is 1000 + 4 hundredths, shown as 10.04.
        QCOMPARE(QString::fromStdString(rig.view.ControlText(1032)),
                 QString::number((1000 + 11 % 7) / 100.0, 'f', 2));
        // Find Max Level: of two equal maxima, the older (levels 1006 at n = 6, 13, ...: the oldest is n =
        // 6).
        rig.view.OnFind(false, true);
        QCOMPARE(rig.doc().State().marker.load(), 6 - 599);
        rig.view.OnFind(false, false); // 1000 at n = 0 is the oldest minimum
        QCOMPARE(rig.doc().State().marker.load(), -599);

        // With a single packet, position 0 is both the oldest and the newest: a search stays there
        // and there is nothing to the right.
        Tolvane2ViewRig one;
        one.base.Add(Tolvane2Packet(DEMOD_16QAM, 2000, 1000));
        one.doc().State().collectionStopped = true;
        one.doc().State().marker = 0;
        one.view.OnFind(true, false);
        QCOMPARE(one.doc().State().marker.load(), 0);
        QVERIFY(!one.Enabled(CDemodAnalyzerView::ID_MARKER_RIGHT));
        // No packet: a move changes nothing.
        Tolvane2ViewRig none;
        none.doc().State().marker = 0;
        none.view.SetMarkerPosition(-5);
        QCOMPARE(none.doc().State().marker.load(), 0);
    }

    void mouseMovesTheMarker()
    {
        Tolvane2ViewRig rig(1200, 700);
        for (int n = 0; n < 50; ++n)
            rig.base.Add(Tolvane2Packet(DEMOD_16QAM, 3000 + n * 10, 1000));
        rig.doc().State().collectionStopped = true;
        rig.view.OnPause();
        CChart2D* strip = rig.view.ChartControl(1039);
        int mx = 0, my = 0;
        // Series 3 of the strip chart is the marker, series 1 holds the packets. Points count from
        // 1 at the newest packet, so point 21 is packet -20 and point 41 is packet -40.
        QVERIFY(strip->PointToPixel(1, 3, 1, mx, my));
        int tx = 0, ty = 0;
        QVERIFY(strip->PointToPixel(1, 1, 21, tx, ty));
        QWidget* plot = Tolvane2Plot(*strip);
        // PointToPixel answers in the chart's coordinates, while mouse events go to the inner plot
        // in its own. Each position is therefore moved by the plot's top left corner.
        const QPoint origin = plot->geometry().topLeft();
        // Grab the marker, drag it to packet -20, drop it there.
        Tolvane2Mouse(plot, QEvent::MouseButtonPress, QPoint(mx, 80) - origin, Qt::LeftButton,
                      Qt::LeftButton);
        QVERIFY(rig.view.Dragging());
        Tolvane2Mouse(plot, QEvent::MouseMove, QPoint(tx, ty) - origin, Qt::NoButton, Qt::LeftButton);
        // During the drag the marker series already shows the new place. series[] counts from 0,
        // so this is the series 3 addressed above.
        QCOMPARE(strip->GroupOf(1).series[2].x[0], -20.0);
        Tolvane2Mouse(plot, QEvent::MouseButtonRelease, QPoint(tx, ty) - origin, Qt::LeftButton,
                      Qt::NoButton);
        Tolvane2Mouse(plot, QEvent::MouseButtonPress, QPoint(tx, ty) - origin, Qt::LeftButton,
                      Qt::LeftButton);
        // Checked after a further press at the drop point, which must not pick the marker up
        // again. Packet -20 is n = 29 of 50, so its MER is 3000 + 290, shown as 32.90.
        QVERIFY(!rig.view.Dragging());
        QCOMPARE(rig.doc().State().marker.load(), -20);
        QCOMPARE(QString::fromStdString(rig.view.ControlText(1030)), QString("32.90"));
        // A double click picks the packet under the last press.
        QVERIFY(strip->PointToPixel(1, 1, 41, tx, ty));
        Tolvane2Mouse(plot, QEvent::MouseButtonPress, QPoint(tx, ty) - origin, Qt::LeftButton,
                      Qt::LeftButton);
        // The handler gets no position, so it relies on the place of the press sent just before.
        rig.view.OnStripDblClick();
        QCOMPARE(rig.doc().State().marker.load(), -40);
        QVERIFY(!zp::ui::testing::SaveScreenshot(&rig.view, "tolvane2-view-paused-marker").empty());
    }

    void rightClickEditsTheStripChartAndTheGraphsFollow()
    {
        Tolvane2ViewRig rig;
        rig.Packet(DEMOD_16QAM);
        Tolvane2StyleService pages;
        // Edits the strip chart's style fields, whose page names count from 1. The checks below
        // show where they arrive in the graphs: Series 2 in series[1], Series 3 in series[0] and
        // Series 5 in series[2]. The line color of Group 1 Series 1 also becomes the text color of
        // label 5 on the strip chart.
        pages.edit = [](std::vector<zp::chart::StyleField>& fields)
        {
            zp::chart::FindStyleField(fields, "Group 2 Series 2", "Symbol Color")->value = 0x0000FF;
            zp::chart::FindStyleField(fields, "Group 2 Series 3", "Symbol Color")->value = 0x00FFFF;
            zp::chart::FindStyleField(fields, "Group 2 Series 5", "Line Color")->value = 0xFF00FF;
            zp::chart::FindStyleField(fields, "Group 1 Series 1", "Line Color")->value = 0x123456;
        };
        // Registers the test's pages and removes them at the end of the function. Declared after
        // pages, so the registration ends before the object it points to is gone.
        Tolvane2StyleScope scope(&pages);
        CChart2D* first = rig.view.ChartControl(1000);
        QWidget* plot = Tolvane2Plot(*first);
        Tolvane2Mouse(plot, QEvent::MouseButtonPress, plot->rect().center(), Qt::RightButton,
                      Qt::RightButton);
        // The press alone opens nothing; the style pages come with the release.
        QCOMPARE(pages.calls, 0);
        Tolvane2Mouse(plot, QEvent::MouseButtonRelease, plot->rect().center(), Qt::RightButton, Qt::NoButton);
        QCOMPARE(pages.calls, 1);
        QVERIFY(std::find(pages.pages.begin(), pages.pages.end(), "Group 2 Series 6") != pages.pages.end());
        QCOMPARE(first->GroupOf(1).series[1].symbol.color, 0x0000FFu);
        QCOMPARE(first->GroupOf(1).series[0].symbol.color, 0x00FFFFu);
        QCOMPARE(first->GroupOf(1).series[2].line.color, 0xFF00FFu);
        // The second graph is still hidden here, and takes the new colors all the same.
        QCOMPARE(rig.view.ChartControl(1001)->GroupOf(1).series[1].symbol.color, 0x0000FFu);
        QCOMPARE(rig.view.ChartControl(1039)->LabelOf(5)->fg, 0x123456u);
        // With Shift: nothing.
        Tolvane2Mouse(plot, QEvent::MouseButtonRelease, plot->rect().center(), Qt::RightButton, Qt::NoButton,
                      Qt::ShiftModifier);
        QCOMPARE(pages.calls, 1);
        // Reset Chart Properties: the default style everywhere.
        rig.view.OnResetChartProperties();
        QCOMPARE(first->GroupOf(1).series[1].symbol.color, 0xFFFFFFu);
        QCOMPARE(rig.view.ChartControl(1039)->LabelOf(5)->fg, 0x00FF00u);
    }

    void snapshotDataChecked()
    {
        struct Case
        {
            const char* name;
            std::vector<std::uint8_t> bytes;
            std::size_t length;
        };
        // Three complete blocks make 2 + 7 + 6 + 8 = 23 bytes. Announcing one byte less cuts the
        // last block short by one.
        const std::vector<std::uint8_t> three = Tolvane2Blocks({{1, 2, 3}, {4, 5}, {6, 7, 8, 9}}, 3);
        for (const Case& c :
             {Case{"five bytes", {2, 0, 0, 0, 0}, 5}, Case{"third block cut", three, three.size() - 1},
              Case{"first block too long", Tolvane2Blocks({{1, 2, 3}}, 2), 9}})
        {
            // Each case ends before its declared blocks do. Five bytes leave only three after the
            // count, too few for a length; the nine-byte case declares two blocks and holds one.
            // Each must give one message box and, once the sink delivers what was queued, one quit
            // with code -1.
            Tolvane2ViewRig rig;
            Tolvane2SendSnapshot(rig.view, c.bytes, c.length);
            QVERIFY2(rig.ui.messageBoxes.size() == 1, c.name);
            QCOMPARE(QString::fromStdString(rig.ui.messageBoxes[0].text),
                     QString("Snapshot data is invalid"));
            rig.base.sink.Deliver();
            QCOMPARE(rig.base.sink.quits, std::vector<int>{-1});
        }
        // Blocks that fit but are no chart state: the charts keep their design-time state.
        Tolvane2ViewRig rig;
        Tolvane2SendSnapshot(rig.view, three, three.size());
        QVERIFY(rig.ui.messageBoxes.empty());
        // Three blocks mean two graphs and a strip chart, so the second graph appears even though
        // its block could not be read as a chart.
        QVERIFY(!rig.view.Control(1001)->isHidden());
        QCOMPARE(rig.view.ChartControl(1039)->AxisOf(zp::chart::Axis::X).min, -600.0);
        QCOMPARE(QString::fromStdString(rig.view.SecondGraph().Title()), QString("QPSK"));
        QCOMPARE(rig.view.ChartControl(1000)->GroupOf(1).hole, 32767.0);
    }

    void savedSnapshotShowsTheSameCharts()
    {
        for (bool two : {false, true})
        {
            Tolvane2ViewRig rig;
            rig.Packet(DEMOD_16QAM, 3000, 1000, {{1400, 1400}, {-1400, 2800}});
            if (two)
                rig.Packet(DEMOD_64QAM, 2500, 1100, {{1200, 3600}});
            // Save Snapshot is enabled only once collection has stopped, which the check of the
            // command below depends on.
            rig.doc().State().collectionStopped = true;
            rig.doc().SetServerName("srv");
            // Stands in for the label dialog, which would otherwise block the test; returning true
            // is its OK.
            rig.view.SetLabelPrompt(
                [](std::string& label)
                {
                    label = "Node 12 at night";
                    return true;
                });
            QVERIFY(rig.Enabled(CDemodAnalyzerView::ID_SAVE_SNAPSHOT));
            rig.view.OnSaveSnapshot();
            const FakeSnapshotStore& stored = rig.base.factory->snapshots;
            QCOMPARE(QString::fromStdString(stored.label), QString("Node 12 at night"));
            const std::vector<std::uint8_t>& b = stored.bytes;
            QVERIFY(b.size() > 6);
            // One block per shown chart: the strip chart and one or two graphs. Without a second
            // graph its mode is stored as -1.
            QCOMPARE(int(b[0] | b[1] << 8), two ? 3 : 2);
            QCOMPARE(stored.history.mOcDataSize, int(b.size()));
            QCOMPARE(int(stored.history.mConstellation1Mode), int(DEMOD_16QAM));
            QCOMPARE(int(stored.history.mConstellation2Mode), two ? int(DEMOD_64QAM) : -1);
            // Walks the blocks by their length prefixes, starting after the two-byte count. Ending
            // exactly at the size proves that the lengths are right and that nothing trails the
            // last block. The top byte is widened to unsigned before the shift, since a shift by
            // 24 could reach the sign bit of an int.
            std::size_t at = 2;
            for (int k = 0; k < (two ? 3 : 2); ++k)
            {
                const std::uint32_t n =
                    b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
                at += 4 + n;
            }
            QCOMPARE(at, b.size());

            // A second view shows the same charts from the bytes.
            Tolvane2ViewRig other;
            // Loads the saved bytes into a view that has never seen a packet, so equal models and
            // equal images can only come from the snapshot itself.
            Tolvane2SendSnapshot(other.view, b, b.size());
            for (int id : {1000, 1039})
                QCOMPARE(other.view.ChartControl(id)->Model().groups[0],
                         rig.view.ChartControl(id)->Model().groups[0]);
            QCOMPARE(other.view.Control(1001)->isHidden(), !two);
            QCOMPARE(other.view.ChartControl(1000)->RenderImage(300, 300),
                     rig.view.ChartControl(1000)->RenderImage(300, 300));
        }
    }

    void overrangeNoticeOncePerReset()
    {
        Tolvane2ViewRig rig;
        rig.doc().State().overrangeCount = 1;
        rig.doc().State().overrangeFlag = true;
        rig.view.OnDocumentMessage(WM_DEMOD_OVERRANGE, 0, 0);
        QPointer<CModelessMessageDlg> first = rig.view.Notice();
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->windowTitle(), QString("Carrier Level Overrange"));
        QVERIFY(rig.view.ChartControl(1039)->LabelOf(34)->shown);
        first->findChild<QPushButton*>()->click();
        QVERIFY(Tolvane2WaitFor([&] { return first.isNull(); }));
        // A further overrange after the notice was closed opens no new one. Reset Data hides label
        // 34 on the strip chart and allows the notice again.
        rig.doc().State().overrangeCount = 2;
        rig.view.OnDocumentMessage(WM_DEMOD_OVERRANGE, 0, 0);
        QVERIFY(!rig.view.Notice());
        rig.view.OnResetData();
        QVERIFY(!rig.view.ChartControl(1039)->LabelOf(34)->shown);
        rig.doc().State().overrangeCount = 1;
        rig.view.OnDocumentMessage(WM_DEMOD_OVERRANGE, 0, 0);
        QVERIFY(rig.view.Notice() && rig.view.Notice()->isVisible());
    }

    void settingsInDbmV()
    {
        {
            // The inner block ends the first view before the registry is read and a second view
            // loads the settings.
            Tolvane2ViewRig rig;
            rig.doc().State().units = 1;
            DemodQamValues qam = rig.doc().Qam();
            qam.carrierLevel = 1000; // 10.00 dBm
            rig.doc().ApplyQamProperties(qam);
            rig.view.OnShowLatestSymbols();
            rig.view.SaveSettings();
        }
        HKEY key = nullptr;
        QCOMPARE(RegOpenKeyEx(HKEY_CURRENT_USER, (C2DChartBase::SettingsPath() + "\\QAM Properties").c_str(),
                              0, KEY_READ, &key),
                 ERROR_SUCCESS);
        DWORD v = 0, size = sizeof v, type = 0;
        QCOMPARE(RegQueryValueEx(key, "Carrier Level", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size),
                 ERROR_SUCCESS);
        RegCloseKey(key);
        // The carrier level is stored in dBmV even when the form works in dBm. At 75 ohms the two
        // differ by 48.75 dB, so 10.00 dBm becomes 58.75, or 5875 in hundredths.
        QCOMPARE(int(v), 5875);
        Tolvane2Doc base;
        // The units are set before OnInitialUpdate loads the settings, so the stored 5875 comes
        // back as 1000, in dBm again.
        base.doc.State().units = 1;
        CDemodAnalyzerView view(base.doc);
        view.OnInitialUpdate();
        QCOMPARE(int(base.doc.Qam().carrierLevel), 1000);
        QVERIFY(!view.ShowAll());
        QCOMPARE(view.ChartControl(1039)->Model().borderWidth, 2);
    }

    void commandEnabling()
    {
        using V = CDemodAnalyzerView;
        // The order of this list is the order of the digits in the strings below; an id added or
        // moved here shifts every expected row.
        const std::vector<UINT> ids = {
            V::ID_RUN,         V::ID_PAUSE,        V::ID_RESET_DATA,   V::ID_SAVE_SNAPSHOT, V::ID_EXPORT,
            V::ID_PRINT,       V::ID_SHOW_LATEST,  V::ID_SHOW_ALL,     V::ID_RESET_CHART,   V::ID_PROPERTIES,
            V::ID_MARKER_LEFT, V::ID_MARKER_RIGHT, V::ID_FIND_MAX_MER, V::ID_FIND_MIN_LEVEL};
        const auto row = [&](Tolvane2ViewRig& rig)
        {
            QString s;
            for (UINT id : ids)
                s += rig.Enabled(id) ? '1' : '0';
            return s;
        };
        // While collecting, Pause is available and Run, Save Snapshot, Export, the marker moves
        // and the searches are not. Stopping reverses these, except that each marker move also
        // needs a packet on its side: with two packets, 0 allows only left and -1 only right. Show
        // Latest and Show All take turns, depending on what is shown.
        Tolvane2ViewRig live;
        live.base.Add(Tolvane2Packet(DEMOD_16QAM, 3000, 1000));
        live.base.Add(Tolvane2Packet(DEMOD_16QAM, 3000, 1000));
        live.doc().State().collectionStopped = false;
        QCOMPARE(row(live), QString("01100110110000"));
        live.doc().State().collectionStopped = true;
        live.doc().State().marker = 0;
        QCOMPARE(row(live), QString("10111110111011"));
        live.doc().State().marker = -1;
        live.view.OnShowLatestSymbols();
        QCOMPARE(row(live), QString("10111101110111"));

        // Snapshot mode (launched for a stored snapshot).
        Tolvane2ViewRig snap;
        snap.base.factory->snapshots.bytes = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        snap.base.factory->snapshots.history.mOcDataSize = 10;
        snap.doc().LaunchDemodAnalyzerSnapshot(77, 4242, "srv");
        QCOMPARE(snap.doc().DocMode(), int(DEMOD_DOC_SNAPSHOT));
        snap.base.Add(Tolvane2Packet(DEMOD_16QAM, 3000, 1000));
        // In snapshot mode only Print and Properties remain, even with a packet in the store.
        QCOMPARE(row(snap), QString("00000100010000"));
    }

    void frameHandsItsMessagesToTheView()
    {
        // The document is declared before the frame and so outlives the frame and the view that
        // use it.
        Tolvane2Doc base;
        zp::ui::CRecordingUiService ui;
        CMainFrame frame(base.doc);
        auto* view = new CDemodAnalyzerView(base.doc);
        frame.SetCentralView(view, view);
        view->OnInitialUpdate();
        frame.ActivateFrame();
        base.doc.State().collectionStopped = false;
        for (int n = 0; n < 120; ++n)
        {
            std::vector<std::pair<int, int>> symbols;
            // Spreads 64 symbols over an eight by eight grid: the remainder 0 to 7 becomes -112 to
            // 112 in steps of 32, times 140, plus a small offset that varies with the packet or
            // the symbol. The largest magnitude is 15840, which fits the packet's 16-bit values.
            for (int k = 0; k < 64; ++k)
                symbols.emplace_back(140 * (((k * 7 + n) % 8) * 32 - 112) + (n % 5) * 40,
                                     140 * (((k * 3 + n / 2) % 8) * 32 - 112) - (k % 3) * 60);
            base.Add(Tolvane2Packet(n % 9 == 4 ? DEMOD_QPSK : DEMOD_64QAM, 2800 + (n * 13) % 500,
                                    900 + (n * 7) % 300, symbols, 1700000000 + n));
            (void)frame.PostTarget()->Post(WM_DEMOD_PACKET, n % 9 == 4 ? DEMOD_QPSK : DEMOD_64QAM);
        }
        // The messages are only posted, so the view works through them in the event loop; 120
        // points on the strip chart show that the packets have arrived.
        QVERIFY(Tolvane2WaitFor([&] { return view->ChartControl(1039)->PointCount(1, 1) == 120; }));
        QTest::qWait(20);
        QCOMPARE(view->FirstGraph().Mode(), int(DEMOD_QPSK));
        QCOMPARE(view->SecondGraph().Mode(), int(DEMOD_64QAM));
        // Called directly, so that the states of the commands are refreshed now rather than at the
        // next idle moment.
        frame.OnIdleUpdateCmdUI();
        QVERIFY(frame.FindCommand(CDemodAnalyzerView::ID_PAUSE)->isEnabled());
        QVERIFY(!frame.FindCommand(CDemodAnalyzerView::ID_RUN)->isEnabled());
        QVERIFY(frame.FindCommand(32800)->isEnabled()); // the frame's own Help button
        QVERIFY(!zp::ui::testing::SaveScreenshot(&frame, "tolvane2-frame-live").empty());
        base.doc.State().collectionStopped = true; // no collection thread runs here
        view->OnPause();
        base.doc.State().marker = -30;
        frame.OnIdleUpdateCmdUI();
        QVERIFY(frame.FindCommand(CDemodAnalyzerView::ID_MARKER_LEFT)->isEnabled());
        // The keys: the step from the keyboard state.
        frame.activateWindow();
        // From -30 among 120 packets the large step ends at the oldest, -119. Ctrl then moves ten
        // to -109 and the plain key one to -108.
        QTest::keyClick(&frame, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(base.doc.State().marker.load(), -119);
        QTest::keyClick(&frame, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(base.doc.State().marker.load(), -109);
        QTest::keyClick(&frame, Qt::Key_Right);
        QCOMPARE(base.doc.State().marker.load(), -108);
        QVERIFY(!zp::ui::testing::SaveScreenshot(&frame, "tolvane2-frame-paused").empty());
        // The panel keeps its distance from the right edge at any size.
        const int panelMargin = view->width() - view->Control(1007)->x();
        for (QSize s : {QSize(640, 480), QSize(1400, 760)})
        {
            frame.resize(s);
            QTest::qWait(10);
            QCOMPARE(view->width() - view->Control(1007)->x(), panelMargin);
            // QRect::right() is x + width - 1, hence the 1: the second graph must end exactly at
            // the panel edge.
            QCOMPARE(view->Control(1001)->geometry().right() + 1, view->Layout().PanelEdge());
            QVERIFY(!zp::ui::testing::SaveScreenshot(&frame, s.width() < 800 ? "tolvane2-frame-narrow"
                                                                             : "tolvane2-frame-wide")
                         .empty());
        }
        frame.close();
    }

private:
    // The registry hives of the running test; null between tests.
    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
};

// The test program lists these two suites by name and starts them through RunTolvane2Layout and
// RunTolvane2View, so a rename here has to be made there as well.
ZP_QTEST_SUITE(Tolvane2Layout, Tolvane2Layout)
ZP_QTEST_SUITE(Tolvane2View, Tolvane2View)

#include "Tolvane2ViewTest.moc"
