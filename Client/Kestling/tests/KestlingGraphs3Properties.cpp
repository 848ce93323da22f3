// The graph properties dialog (offscreen) over a stand-in view and fetch: its face by graph type and
// statistic kind, the frequency snapping, the spins, the checks and clamp of OK, the apply to the view with
// the application's scale and step and the stored "Step Size", Cancel, and the values kept between openings.
#include "KestlingFakes.h"

#include "Client/Kestling/GraphRequest.h"
#include "Client/Kestling/PropsDlg3D.h"
#include "Client/Kestling/PSVGraphView.h"
#include "Client/Kestling/PSVPropertiesDlg.h"

#include "Registry/RegistryKey.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace
{
// The document's fetch of a graph type: its frequencies.
class CPd3Fetch final : public IPSVFetchDialog
{
public:
    void SetRequest(const CGraphRequest&) override {}
    void RunModal() override {}
    BOOL GetResult() const override { return TRUE; }
    void WriteCsv(std::FILE*) override {}
    // The pointer goes straight into freqs and stays good only until the vector grows, so the rig
    // fills the list in its constructor, before a dialog is opened. FrequencyCount reads the same
    // vector, which keeps pointer and length in step.
    const double* FrequencyColumn() const override { return freqs.data(); }
    int FrequencyCount() const override { return static_cast<int>(freqs.size()); }
    std::vector<double> freqs;
};

// One call of SetGraphProperties. The fields stand in the order of that method's parameters
// because the view fills the struct by position; swapping range and scale here would compile and
// record them the wrong way round.
struct CPd3Applied
{
    int range, scale;
    double start, stop;
    int step;
};

// A view that keeps what OK hands it.
class CPd3View final : public CPSVGraphView
{
public:
    explicit CPd3View(int type) : m_type(type) {}
    void OnUpdate(int) override {}
    double GetActiveRange() const override { return activeRange; }
    int GetMinimumRange() const override { return minimumRange; }
    int GraphType() const override { return m_type; }
    void Zoom(int) override {}
    void ResetZoom() override {}
    void IncreaseRefLevel() override {}
    void DecreaseRefLevel() override {}
    void AutoReference() override {}
    BOOL CanIncreaseRefLevel() override { return TRUE; }
    BOOL CanDecreaseRefLevel() override { return TRUE; }
    BOOL IsDataPresent() const override { return TRUE; }
    void LoadChartStyle(int) override {}
    void SaveChartStyle(int) override {}
    void ResetChartStyle() override {}
    void SetGraphProperties(int range, int scale, double start, double stop, int step) override
    {
        // Calls are appended rather than overwritten, so the size of the list tells the tests how
        // often a view was handed properties: 1 after an accepted OK, 0 after Cancel or a refused
        // span.
        applied.push_back({range, scale, start, stop, step});
    }
    std::string GetMPVersionText() const override { return {}; }
    std::string GetStartDateText() const override { return {}; }
    std::string GetEndDateText() const override { return {}; }

    // The fraction shows how the range gets into the edit: TheRangeSpin expects "40", so the value
    // is cut, where rounding would give 41.
    double activeRange = 40.7;
    // A test that needs another minimum sets it before OpenType, so that the dialog finds it in
    // place whenever it asks.
    int minimumRange = 40;
    std::vector<CPd3Applied> applied;

private:
    int m_type;
};

// The frame's side: the request on show and the views; the dialog opened as the frame's Properties does.
struct CPd3Rig : IPropsDlg3DHost
{
    CPd3Rig()
    {
        app.SetSectionKeyPath("Software\\Kestrow\\Pd3Test\\Settings");
        for (int type = 0; type < kPSVGraphTypes; ++type)
        {
            views.push_back(std::make_unique<CPd3View>(type));
            // The document is handed a raw pointer, and a view's position in the vector is its
            // graph type. GraphView relies on that when it looks a view up by type.
            doc.SetView(type, views.back().get());
            doc.SetFetchDialog(type, &fetch);
        }
        // Entry i is 10.0 + 0.5 * i, so 12.0 is entry 4, 12.5 is entry 5 and 19.5 is entry 19.
        // Halves are exact in a double, which lets the tests compare the frequencies without a
        // tolerance.
        for (int i = 0; i < 20; ++i)
            fetch.freqs.push_back(10.0 + 0.5 * i); // 10.0 to 19.5 MHz
        request.m_bStatistic = {1, 0, 0, 0, 0, 0, 0};
        request.m_nRadio = 0;
    }
    // Members are destroyed in reverse order, so views and fetch go before doc. Clearing the
    // entries first keeps the document from holding pointers to destroyed objects while it is torn
    // down.
    ~CPd3Rig() override
    {
        for (int type = 0; type < kPSVGraphTypes; ++type)
        {
            doc.SetView(type, nullptr);
            doc.SetFetchDialog(type, nullptr);
        }
    }
    const CGraphRequest& ShownRequest() const override { return request; }
    // The index is not checked: type must lie in 0 .. kPSVGraphTypes - 1, and the constructor must
    // have filled views.
    CPSVGraphView* GraphView(int type) const override { return views[static_cast<std::size_t>(type)].get(); }

    // The frame's setters, then the modal run with act while it shows (closed with Cancel after it).
    int OpenType(int type, const std::function<void()>& act)
    {
        openType = type;
        // The setters come before SetGraphType, since that call runs the dialog and does not
        // return until it is closed.
        dialog.SetFromDocument(doc, app.GetRefLevelStep(), type);
        // SetGraphType blocks the test, so the test's actions have to run from inside the dialog's
        // own event loop. A timer started beforehand does that, looking every 20 ms whether the
        // dialog is up.
        auto* poll = new QTimer;
        // The counter must outlive each tick, and the lambda is not mutable. A shared pointer
        // captured by value can still be counted up through.
        auto waits = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout,
                         [this, poll, act, waits]
                         {
                             // A tick that comes before the dialog is on screen does nothing; the
                             // timer keeps running and the next tick looks again.
                             if (!dialog.isVisible())
                                 return;
                             // The focus moves only within the active window, which the window system
                             // makes the new dialog a while after showing it under load (2 s at most here).
                             if (!dialog.isActiveWindow() && ++*waits < 100)
                             {
                                 // Ticks 1 to 99 without activation ask for it again and leave. On
                                 // the 100th the count is no longer below 100, so act runs even in
                                 // an inactive window instead of waiting for ever.
                                 dialog.activateWindow();
                                 return;
                             }
                             // The timer stops before act runs, so act cannot be started a second
                             // time if it processes events itself. It is removed with deleteLater
                             // because this code is running inside the timer's own signal.
                             poll->stop();
                             poll->deleteLater();
                             act();
                             // A failed QCOMPARE or QVERIFY in act returns from that lambda only,
                             // so control still gets here. Without this close, a dialog left open
                             // would keep SetGraphType from returning and the test would hang.
                             if (dialog.isVisible())
                                 dialog.EndDialog(zp::ui::IDCANCEL);
                         });
        poll->start(20);
        // Returns how the dialog ended: IDOK when act pressed OK and it was accepted, IDCANCEL
        // when act cancelled or the close above ended it.
        return dialog.SetGraphType(type);
    }
    // The cast gives null when the control is not a line edit. Callers use the result unchecked,
    // so id must name an edit; List and Label have the same precondition.
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(dialog.GetDlgItem(id)); }
    QComboBox* List(int id) { return qobject_cast<QComboBox*>(dialog.GetDlgItem(id)); }
    QString Label(int id) { return qobject_cast<QLabel*>(dialog.GetDlgItem(id))->text(); }
    // Setting the text moves no focus, so the snapping done on leaving an edit does not run by
    // itself. A test that wants it calls the kill-focus handler or gives the edit the focus before
    // OK.
    void Type(int id, const QString& text) { Edit(id)->setText(text); }
    // click() runs the button's handlers before it returns, so a test can look at the dialog's
    // state in the next statement.
    void Ok() { qobject_cast<QAbstractButton*>(dialog.GetDlgItem(zp::ui::IDOK))->click(); }
    void Cancel() { qobject_cast<QAbstractButton*>(dialog.GetDlgItem(zp::ui::IDCANCEL))->click(); }
    CPd3View& View(int type) { return *views[static_cast<std::size_t>(type)]; }
    // Empty when the key cannot be opened or holds no such value. What is stored is the position
    // in the step list, not the step: choosing entry 1, which applies a step of 5, is read back as
    // 1.
    std::optional<DWORD> StoredStep()
    {
        zp::reg::CRegistryKey key;
        if (zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, app.SectionKeyPath() + "\\Settings", KEY_READ,
                                        key) != ERROR_SUCCESS)
            return std::nullopt;
        return key.ReadDword("Step Size");
    }

    // The order of these members matters. The scratch hives come first so that they exist before
    // the app and outlast it, and server, app and doc each precede the members built from them.
    zp::ui::testing::CScratchHives hives;
    zp::ui::CRecordingUiService ui;
    CFakePSVServer server;
    CPerformanceStatisticsViewApp app{server};
    CPerformanceStatisticsViewDoc doc{app};
    CPd3Fetch fetch;
    // Held by pointer so that each view keeps its address while the vector grows; the document was
    // given that address as soon as the view was added.
    std::vector<std::unique_ptr<CPd3View>> views;
    CGraphRequest request{&app.LaunchState()};
    // The dialog gets the rig as its host while views is still empty, so GraphView can be answered
    // only after the constructor's body has run.
    CPropsDlg3D dialog{app, doc, *this};
    int openType = 0;
};
} // namespace

// Each test builds its own rig. What depends on the open dialog is checked in the lambda given to
// OpenType; results, applied values and stored settings are checked after it returns, when the
// dialog has closed.
class KestlingGraphs3Properties : public QObject
{
    Q_OBJECT

private slots:
    // The index of a typed frequency, and the edit snapped to it on leaving.
    void AFrequencySnapsToTheList_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("shown");
        // 12.3 lies nearer to 12.5 than to 12.0, yet entry 4 is expected: a value between two
        // entries goes to the lower one, not the nearest. The edit shows it without trailing
        // zeros.
        QTest::newRow("between two") << "12.3" << 4 << "12";
        // 12.49999 is 0.00001 short of entry 5, inside the tolerance, so it counts as 12.5.
        // Without the tolerance the lower-entry rule would throw it back to 12.
        QTest::newRow("within 0.0001 below") << "12.49999" << 5 << "12.5";
        // Values outside the list are clamped to its ends: 3 gives entry 0, and 40 in the next row
        // gives entry 19.
        QTest::newRow("below the first") << "3" << 0 << "10";
        QTest::newRow("above the last") << "40" << 19 << "19.5";
        // The last entry has no upper neighbour to lie below, so the exact end of the list is
        // tried on its own.
        QTest::newRow("on the last") << "19.5" << 19 << "19.5";
    }
    void AFrequencySnapsToTheList()
    {
        QFETCH(QString, typed);
        QFETCH(int, index);
        QFETCH(QString, shown);
        CPd3Rig rig;
        (void)rig.OpenType(PSV_TIME_WINDOW_DETAIL,
                           [&]
                           {
                               QCOMPARE(rig.dialog.FindFrequencyIndex(typed.toDouble()), index);
                               rig.Type(CPropsDlg3D::IDC_START, typed);
                               rig.dialog.OnKillFocusStart();
                               QCOMPARE(rig.Edit(CPropsDlg3D::IDC_START)->text(), shown);
                               // Start already holds the same snapped value. Leaving an edit does
                               // not compare the two ends, so Stop may equal Start here; that
                               // check belongs to OK.
                               rig.Type(CPropsDlg3D::IDC_STOP, typed);
                               rig.dialog.OnKillFocusStop();
                               QCOMPARE(rig.Edit(CPropsDlg3D::IDC_STOP)->text(), shown);
                           });
    }

    // The frequency spins walk the list from the snapped entry and stay inside it.
    void TheFrequencySpinsWalkTheList()
    {
        CPd3Rig rig;
        (void)rig.OpenType(PSV_TIME_WINDOW_DETAIL,
                           [&]
                           {
                               rig.Type(CPropsDlg3D::IDC_START, "12.3");
                               // A negative delta moves towards higher frequencies: 12.3 snaps to
                               // entry 4, and one step up gives entry 5.
                               rig.dialog.OnDeltaPosStart(-1); // up: snapped to 12.0, then one entry up
                               QCOMPARE(rig.dialog.StartFrequency(), 12.5);
                               // Start is at entry 5, so 30 steps down would end at -25. The move
                               // then shrinks to a single entry, giving entry 4, rather than
                               // jumping to the first.
                               rig.dialog.OnDeltaPosStart(30); // more than the index: one entry down
                               QCOMPARE(rig.dialog.StartFrequency(), 12.0);
                               rig.Type(CPropsDlg3D::IDC_START, "10");
                               rig.dialog.OnDeltaPosStart(1); // at the first entry: stays
                               QCOMPARE(rig.dialog.StartFrequency(), 10.0);
                               // Stop was not typed into, so it still has the 19.5 that opening
                               // gave it. That is entry 19, and there is no entry 20 to move to.
                               rig.dialog.OnDeltaPosStop(-1); // at the last entry: stays
                               QCOMPARE(rig.dialog.StopFrequency(), 19.5);
                               // Here the whole delta fits, so both steps are taken: entry 19 to
                               // entry 17, which is 10.0 + 8.5 = 18.5.
                               rig.dialog.OnDeltaPosStop(2);
                               QCOMPARE(rig.dialog.StopFrequency(), 18.5);
                           });
    }

    // One up notch raises the range by 5; 100 is the top; the minimum range stops the down arrow.
    void TheRangeSpin()
    {
        CPd3Rig rig;
        rig.View(PSV_24_HOUR).minimumRange = 55;
        (void)rig.OpenType(PSV_24_HOUR,
                           [&]
                           {
                               // The view's active range of 40.7 is shown as 40 although its
                               // minimum is 55. Opening does not lift the shown value to the
                               // minimum; the minimum takes effect at the down arrow.
                               QCOMPARE(rig.Edit(CPropsDlg3D::IDC_RANGE)->text(), QString("40"));
                               rig.Type(CPropsDlg3D::IDC_RANGE, "60");
                               rig.dialog.OnDeltaPosRange(-1);
                               QCOMPARE(rig.Edit(CPropsDlg3D::IDC_RANGE)->text(), QString("65"));
                               rig.Type(CPropsDlg3D::IDC_RANGE, "100");
                               // One more notch would make 105, so the value is held at 100.
                               rig.dialog.OnDeltaPosRange(-1);
                               QCOMPARE(rig.dialog.Range(), 100);
                               rig.Type(CPropsDlg3D::IDC_RANGE, "60");
                               // 60 - 5 = 55 is exactly the minimum and still allowed. The next
                               // notch would give 50 and is therefore refused.
                               rig.dialog.OnDeltaPosRange(1);
                               QCOMPARE(rig.dialog.Range(), 55);
                               rig.dialog.OnDeltaPosRange(1);
                               QCOMPARE(rig.dialog.Range(), 55);
                           });
        // A minimum below 40 is raised to 40.
        CPd3Rig low;
        low.View(PSV_24_HOUR).minimumRange = 20;
        (void)low.OpenType(PSV_24_HOUR,
                           [&]
                           {
                               // The edit starts at 40, and 35 would still be above the view's own
                               // minimum of 20. The dialog's floor of 40 is what stops the arrow.
                               low.dialog.OnDeltaPosRange(1);
                               QCOMPARE(low.dialog.Range(), 40);
                               QCOMPARE(low.dialog.MinimumRange(), 40);
                           });
    }

    // The range is clamped to 40 .. 100 at OK and handed on with the span and step.
    void OkClampsTheRangeAndAppliesToTheView_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        // The view's minimum is 40 in these rows. 30 is lifted to it, 120 is cut to 100, and 65
        // passes unchanged; an out-of-range value is corrected without a message, unlike an
        // out-of-range frequency.
        QTest::newRow("30") << "30" << 40;
        QTest::newRow("120") << "120" << 100;
        QTest::newRow("65") << "65" << 65;
    }
    void OkClampsTheRangeAndAppliesToTheView()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        CPd3Rig rig;
        const int result = rig.OpenType(PSV_TIME_WINDOW_DETAIL,
                                        [&]
                                        {
                                            rig.Type(CPropsDlg3D::IDC_RANGE, typed);
                                            // 12.5 and 15 are both entries of the list (5 and 10),
                                            // so they reach the view unchanged whether or not a
                                            // snap takes place.
                                            rig.Type(CPropsDlg3D::IDC_START, "12.5");
                                            rig.Type(CPropsDlg3D::IDC_STOP, "15");
                                            // Entry 1 of the step list is 5. The view and the
                                            // application receive that value, while the registry
                                            // receives the 1.
                                            rig.List(CPropsDlg3D::IDC_STEP)->setCurrentIndex(1);
                                            rig.Ok();
                                        });
        QCOMPARE(result, int(zp::ui::IDOK));
        // Exactly one call is expected, so an OK that applied twice would fail here.
        QCOMPARE(rig.View(PSV_TIME_WINDOW_DETAIL).applied.size(), std::size_t{1});
        const CPd3Applied& applied = rig.View(PSV_TIME_WINDOW_DETAIL).applied[0];
        QCOMPARE(applied.range, stored);
        QCOMPARE(applied.start, 12.5);
        QCOMPARE(applied.stop, 15.0);
        QCOMPARE(applied.step, 5);
        QCOMPARE(rig.app.GetRefLevelStep(), 5);
        QCOMPARE(rig.app.GetScale(), 10); // a 3D graph leaves the scale alone
        QCOMPARE(rig.StoredStep(), std::optional<DWORD>(1));
    }

    // The span checks: each message on its edit, whose text is selected; the dialog stays open.
    void OkRefusesASpanOutsideTheData_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("edit");
        // 9.9 is just below the first frequency, 10.0, and 19.6 in the next row just above the
        // last, 19.5. Each misses by 0.1, so OK must refuse the text as typed and not pull it back
        // into the list.
        QTest::newRow("start below the data") << "9.9"
                                              << "15"
                                              << "Start frequency is out of range." << CPropsDlg3D::IDC_START;
        QTest::newRow("stop above the data") << "10"
                                             << "19.6"
                                             << "Stop frequency is out of range." << CPropsDlg3D::IDC_STOP;
        // Equal ends are refused as well: a span needs two different frequencies.
        QTest::newRow("stop at the start")
            << "15"
            << "15"
            << "Stop frequency must be greater than start frequency." << CPropsDlg3D::IDC_STOP;
        // Both 15 and 12 lie inside the data, so the range checks pass and the order of the two is
        // what is refused. The message goes to the Stop edit.
        QTest::newRow("stop below the start")
            << "15"
            << "12"
            << "Stop frequency must be greater than start frequency." << CPropsDlg3D::IDC_STOP;
    }
    void OkRefusesASpanOutsideTheData()
    {
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QString, message);
        QFETCH(int, edit);
        CPd3Rig rig;
        bool open = false;
        QString selected;
        const int result = rig.OpenType(PSV_MULTI_DAY,
                                        [&]
                                        {
                                            // Typed while the focus is elsewhere: no snap is owed.
                                            rig.Edit(CPropsDlg3D::IDC_RANGE)->setFocus();
                                            // With the focus on the range edit, these texts reach
                                            // OK unsnapped. Had Stop held the focus, 19.6 could
                                            // have become 19.5 first and no message would appear.
                                            rig.Type(CPropsDlg3D::IDC_START, start);
                                            rig.Type(CPropsDlg3D::IDC_STOP, stop);
                                            rig.Ok();
                                            // Read inside the lambda, because OpenType closes a
                                            // dialog that is still open as soon as the lambda
                                            // ends.
                                            open = rig.dialog.isVisible();
                                            selected = rig.Edit(edit)->selectedText();
                                        });
        QVERIFY(open);
        // The IDCANCEL comes from OpenType's own close, not from the refused OK.
        QCOMPARE(result, int(zp::ui::IDCANCEL));
        // A single message shows that the checks stop at the first failure.
        QCOMPARE(rig.ui.messageBoxes.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(rig.ui.messageBoxes[0].text), message);
        QCOMPARE(selected, rig.Edit(edit)->text());
        // The comparison before this would also hold for two empty strings, so the selection must
        // be shown to contain something.
        QVERIFY(!selected.isEmpty());
        QVERIFY(rig.View(PSV_MULTI_DAY).applied.empty());
    }

    // Cancel leaves the view, the application's settings and the registry as they were.
    void CancelTouchesNothing()
    {
        CPd3Rig rig;
        const int result = rig.OpenType(PSV_TIME_WINDOW_SUMMARY,
                                        [&]
                                        {
                                            // Both lists start at 10, entry 0. Moving them to
                                            // entry 2 gives Cancel real changes to discard.
                                            rig.List(CPropsDlg3D::IDC_STEP)->setCurrentIndex(2);
                                            rig.List(CPropsDlg3D::IDC_SCALE)->setCurrentIndex(2);
                                            rig.Cancel();
                                        });
        QCOMPARE(result, int(zp::ui::IDCANCEL));
        QVERIFY(rig.dialog.IsCancelled());
        QVERIFY(rig.View(PSV_TIME_WINDOW_SUMMARY).applied.empty());
        QCOMPARE(rig.app.GetRefLevelStep(), 10);
        QCOMPARE(rig.app.GetScale(), 10);
        // No value at all is expected, which differs from a stored 0, the position of step 10.
        QCOMPARE(rig.StoredStep(), std::optional<DWORD>());
    }

    // OK with step 5 and scale 2 on a summary graph: the view and the application get them, and the
    // next opening shows them. The first opening of a One Freq. graph shows 10 in both lists.
    void ScaleAndStepAreKeptBetweenOpenings()
    {
        CPd3Rig first;
        (void)first.OpenType(PSV_ONE_FREQ_TIME_WINDOW,
                             [&]
                             {
                                 QCOMPARE(first.List(CPropsDlg3D::IDC_SCALE)->currentText(), QString("10"));
                                 QCOMPARE(first.List(CPropsDlg3D::IDC_STEP)->currentText(), QString("10"));
                             });
        // A second rig starts from its own application and dialog, so the opening above has no
        // influence on the values kept from here on.
        CPd3Rig rig;
        (void)rig.OpenType(PSV_TIME_WINDOW_SUMMARY,
                           [&]
                           {
                               rig.List(CPropsDlg3D::IDC_STEP)->setCurrentIndex(1);
                               rig.List(CPropsDlg3D::IDC_SCALE)->setCurrentIndex(2);
                               rig.Type(CPropsDlg3D::IDC_START, "11");
                               rig.Type(CPropsDlg3D::IDC_STOP, "18.2");
                               // With the focus on Stop, its typed 18.2 still has a snap due when
                               // OK is pressed. It falls between 18.0 and 18.5 and becomes 18.0,
                               // which the view's applied span shows below.
                               rig.Edit(CPropsDlg3D::IDC_STOP)->setFocus();
                               rig.Ok();
                           });
        // at(0) throws when nothing was applied, so a refused OK fails the test instead of reading
        // past an empty list.
        const CPd3Applied& applied = rig.View(PSV_TIME_WINDOW_SUMMARY).applied.at(0);
        QCOMPARE(applied.scale, 2);
        QCOMPARE(applied.step, 5);
        // The summary view gets the list's entries of the span (18.2 snapped to 18.0 before OK ran).
        QCOMPARE(applied.start, 11.0);
        QCOMPARE(applied.stop, 18.0);
        // On this 2D graph OK also changes the application's scale; the detail graph in the
        // earlier test left it at 10.
        QCOMPARE(rig.app.GetScale(), 2);
        QCOMPARE(rig.app.GetRefLevelStep(), 5);
        (void)rig.OpenType(PSV_ONE_FREQ_TIME_WINDOW,
                           [&]
                           {
                               QCOMPARE(rig.List(CPropsDlg3D::IDC_STEP)->currentText(), QString("5"));
                               QCOMPARE(rig.List(CPropsDlg3D::IDC_SCALE)->currentText(), QString("2"));
                               // OK without a change must pass the kept values on. They go to
                               // another graph type's view, so its list of applied values starts
                               // at 0 again.
                               rig.Ok();
                           });
        const CPd3Applied& single = rig.View(PSV_ONE_FREQ_TIME_WINDOW).applied.at(0);
        QCOMPARE(single.scale, 2);
        QCOMPARE(single.step, 5);
    }

    // The face by graph type and statistic kind.
    void EachGraphTypesFace_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("radio");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("rangeLabel");
        QTest::addColumn<QString>("stepLabel");
        QTest::addColumn<QString>("startLabel");
        QTest::addColumn<QString>("stopLabel");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("rangeShown");
        QTest::addColumn<bool>("stopShown");
        QTest::newRow("0 summary") << 0 << 0 << "2D Graph Properties"
                                   << "Scale (dB/Div):"
                                   << "Ref Level Step (dB):"
                                   << "&Start Frequency (MHz):"
                                   << "St&op Frequency (MHz):"
                                   << "Amplitude" << false << true;
        // For one frequency the Start edit is reused under another label and the stop label is a
        // single space, not an empty text.
        QTest::newRow("1 one frequency") << 1 << 0 << "2D Graph Properties"
                                         << "Scale (dB/Div):"
                                         << "Ref Level Step (dB):"
                                         << "&Single Frequency (MHz):"
                                         << " "
                                         << "Amplitude" << false << false;
        // Graph types 2 to 5 share one face, each tried with a dB statistic (radio 1) and a
        // percent one (radio 4). The radio changes the units and the group title, not which
        // controls are shown.
        for (int type = 2; type <= 5; ++type)
        {
            const QByteArray name = QByteArray::number(type);
            QTest::newRow(name + " dB") << type << 1 << "3D Graph Properties"
                                        << "Range (dB):"
                                        << "Ref Level Step (dB):"
                                        << "&Start Frequency (MHz):"
                                        << "St&op Frequency (MHz):"
                                        << "Amplitude" << true << true;
            QTest::newRow(name + " percent") << type << 4 << "3D Graph Properties"
                                             << "Range (%):"
                                             << "Ref Level Step (%):"
                                             << "&Start Frequency (MHz):"
                                             << "St&op Frequency (MHz):"
                                             << "% Exceeding Threshold" << true << true;
        }
    }
    void EachGraphTypesFace()
    {
        QFETCH(int, type);
        QFETCH(int, radio);
        QFETCH(QString, caption);
        QFETCH(QString, rangeLabel);
        QFETCH(QString, stepLabel);
        QFETCH(QString, startLabel);
        QFETCH(QString, stopLabel);
        QFETCH(QString, group);
        QFETCH(bool, rangeShown);
        QFETCH(bool, stopShown);
        CPd3Rig rig;
        // Request and frequency are set before OpenType, because the dialog takes its face from
        // them on opening.
        rig.request.m_nRadio = radio;
        // 22.5 lies outside the list's 10.0 to 19.5. Seeing it in the edit proves that the single
        // frequency comes from the document's trace set and is not snapped, which would give 19.5.
        rig.doc.GetStatisticTraceSet().dFrequency = 22.5;
        (void)rig.OpenType(
            type,
            [&]
            {
                QCOMPARE(rig.dialog.windowTitle(), caption);
                QCOMPARE(rig.Label(CPropsDlg3D::IDC_RANGE_LABEL), rangeLabel);
                QCOMPARE(rig.Label(CPropsDlg3D::IDC_STEP_LABEL), stepLabel);
                QCOMPARE(rig.Label(CPropsDlg3D::IDC_START_LABEL), startLabel);
                QCOMPARE(rig.Label(CPropsDlg3D::IDC_STOP_LABEL), stopLabel);
                QCOMPARE(qobject_cast<QGroupBox*>(rig.dialog.GetDlgItem(CPropsDlg3D::IDC_AMPLITUDE))->title(),
                         group);
                // isVisible() is true only while the dialog itself is on screen, so these checks
                // have to run inside the lambda.
                QCOMPARE(rig.dialog.GetDlgItem(CPropsDlg3D::IDC_RANGE)->isVisible(), rangeShown);
                QCOMPARE(rig.dialog.GetDlgItem(CPropsDlg3D::IDC_RANGE_SPIN)->isVisible(), rangeShown);
                // Range and scale exclude each other: the 3D faces show the range with its spin,
                // the 2D faces the scale list.
                QCOMPARE(rig.dialog.GetDlgItem(CPropsDlg3D::IDC_SCALE)->isVisible(), !rangeShown);
                QCOMPARE(rig.dialog.GetDlgItem(CPropsDlg3D::IDC_STOP)->isVisible(), stopShown);
                QCOMPARE(rig.dialog.GetDlgItem(CPropsDlg3D::IDC_START_SPIN)->isVisible(), stopShown);
                // With a single frequency the Start edit can be read but not changed, and its spin
                // is hidden along with Stop.
                QCOMPARE(rig.dialog.GetDlgItem(CPropsDlg3D::IDC_START)->isEnabled(), stopShown);
                if (type == PSV_ONE_FREQ_TIME_WINDOW)
                    QCOMPARE(rig.Edit(CPropsDlg3D::IDC_START)->text(), QString("22.5"));
                else
                {
                    // The first opening shows the data's whole span, also written to the document.
                    QCOMPARE(rig.Edit(CPropsDlg3D::IDC_START)->text(), QString("10"));
                    QCOMPARE(rig.Edit(CPropsDlg3D::IDC_STOP)->text(), QString("19.5"));
                    QCOMPARE(rig.doc.m_dStopFrequency, 19.5);
                }
                // Many rows pass through here, but each picture is saved by a single one of them,
                // so no later row overwrites it.
                if (type == PSV_TIME_WINDOW_SUMMARY && radio == 0)
                    zp::ui::testing::SaveScreenshot(&rig.dialog, "KestlingGraphs3Properties2D");
                if (type == PSV_TIME_WINDOW_DETAIL && radio == 1)
                    zp::ui::testing::SaveScreenshot(&rig.dialog, "KestlingGraphs3Properties3D");
            });
    }

    // A summary graph of only "% Exceeding" statistics has no dB series: both lists are disabled.
    void OnlyPercentSeriesDisableTheLists()
    {
        CPd3Rig rig;
        // Entries 3 and 5 are the percent statistics, so nothing in this request is measured in
        // dB.
        rig.request.m_bStatistic = {0, 0, 0, 1, 0, 1, 0};
        (void)rig.OpenType(PSV_TIME_WINDOW_SUMMARY,
                           [&]
                           {
                               QVERIFY(!rig.List(CPropsDlg3D::IDC_SCALE)->isEnabled());
                               QVERIFY(!rig.List(CPropsDlg3D::IDC_STEP)->isEnabled());
                           });
        // Entry 2 is a dB statistic beside the percent entry 3, and one is enough to enable both
        // lists. The same dialog is opened again, so this also shows that the earlier disabling
        // does not stick.
        rig.request.m_bStatistic = {0, 0, 1, 1, 0, 0, 0};
        (void)rig.OpenType(PSV_TIME_WINDOW_SUMMARY,
                           [&]
                           {
                               QVERIFY(rig.List(CPropsDlg3D::IDC_SCALE)->isEnabled());
                               QVERIFY(rig.List(CPropsDlg3D::IDC_STEP)->isEnabled());
                           });
    }
};

ZP_QTEST_SUITE(KestlingGraphs3Properties, KestlingGraphs3Properties)
#include "KestlingGraphs3Properties.moc"
