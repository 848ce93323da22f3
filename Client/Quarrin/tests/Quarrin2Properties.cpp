// "3D Monitoring View Properties": the start snapped to the measured frequencies, the traces and range spins
// with their bounds, a single real point, the four OK checks in their order with the dialog staying open,
// and what OK changes in the view (no preparation for unchanged frequencies, the automatic reference
// recomputed).
#include "Quarrin2Rig.h"

#include "Client/Quarrin/ConfigDialog.h"
#include "Client/Quarrin/QuarrinText.h"

#include "Ui/DialogCodes.h"

#include <QComboBox>
#include <QLineEdit>

namespace
{
using C = CConfigDialog;

// The cast to the dialog is unchecked and relies on the name given to Q2WhenModal. The result is
// null if the id belongs to something other than a line edit, and the callers use it without
// asking.
QLineEdit* Q2pEdit(QWidget* dialog, int id)
{
    return qobject_cast<QLineEdit*>(static_cast<C*>(dialog)->GetDlgItem(id));
}

// The real frequencies 5.0, 5.5, ... (n of them).
std::vector<double> Q2pReal(int n)
{
    // Index i holds 5.0 + 0.5 * i, so twenty points end at 14.5. Halves are exact in binary, so
    // the expected values below carry no rounding.
    std::vector<double> f;
    for (int i = 0; i < n; ++i)
        f.push_back(5.0 + 0.5 * i);
    return f;
}

// A dialog over n real points from 5 MHz, start 5, stop the last, ten traces, range 40, step "10".
void Q2pSetUp(C& dialog, const std::vector<double>& real, bool ribbon = true)
{
    // These limits are far wider than the points used here, so what holds a start or stop back in
    // these tests is the measured frequencies.
    dialog.SetFrequencyLimits(0.5, 85.0);
    dialog.SetRibbon(ribbon);
    dialog.SetRealFrequencies(real.data(), static_cast<int>(real.size()));
    dialog.SetStepText("10");
    dialog.SetRange(40);
    // Needs at least one point. With exactly one, front and back are the same and start equals
    // stop.
    dialog.SetStartFrequency(real.front());
    dialog.SetStopFrequency(real.back());
    dialog.SetNumTraces(10);
    dialog.SetChartRange(40);
}
} // namespace

class Quarrin2Properties : public QObject
{
    Q_OBJECT

private slots:
    // One recorder serves the whole suite, so its message boxes add up from test to test; a test
    // that counts them has to note the number it began with.
    void initTestCase() { m_ui = std::make_unique<zp::ui::CRecordingUiService>(); }
    // QtTest calls init and cleanup around each test function and each data row, so each dialog
    // starts with fresh scratch hives and sees nothing an earlier one stored.
    void init() { m_hives = std::make_unique<zp::ui::testing::CScratchHives>(); }
    void cleanup() { m_hives.reset(); }

    void aTypedStartSnapsToTheRealPointAtOrBelowIt_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("start");
        // The points run from 5.0 to 14.5. A typed 10.3 falls back to 10.0, not to the next point
        // 10.5. A typed 1 has no point below it and takes the first. A typed 80 lies within the
        // dialog's limit of 85, so it is the last point and not the limit that gives 14.5.
        QTest::newRow("within a ten-thousandth") << "10.00005" << 10.0;
        QTest::newRow("between 10.0 and 10.5") << "10.3" << 10.0;
        QTest::newRow("below the first") << "1" << 5.0;
        QTest::newRow("above the last") << "80" << 14.5;
    }
    void aTypedStartSnapsToTheRealPointAtOrBelowIt()
    {
        QFETCH(QString, typed);
        QFETCH(double, start);
        C dialog;
        Q2pSetUp(dialog, Q2pReal(20));
        // Zero is not among the expected results, so a handler that never ran would be noticed.
        // The value is compared after DoModal because a failing check inside the lambda would
        // return from the lambda only.
        double seen = 0.0;
        Q2WhenModal("QuarrinConfigDialog",
                    [&](QWidget* modal)
                    {
                        QLineEdit* edit = Q2pEdit(modal, C::IDC_START);
                        modal->activateWindow();
                        (void)QTest::qWaitForWindowActive(modal);
                        edit->setFocus();
                        // Selecting the old text lets the typed characters replace it instead of
                        // being added to it.
                        edit->selectAll();
                        QTest::keyClicks(edit, typed);
                        // Tab leaves the edit (its kill focus); a busy display may not move the focus, so
                        // the notification is also given by hand (snapping twice changes nothing).
                        QTest::keyClick(edit, Qt::Key_Tab);
                        static_cast<C*>(modal)->OnStartKillFocus();
                        seen = static_cast<C*>(modal)->GetStartFrequency();
                        static_cast<C*>(modal)->EndDialog(zp::ui::IDCANCEL);
                    });
        QCOMPARE(dialog.DoModal(), zp::ui::IDCANCEL);
        QCOMPARE(seen, start);
    }

    // The argument of the spin handlers runs against the value: -1 is the up arrow and raises it,
    // 1 lowers it. Start and stop move from one measured point to the next, 5.0 to 5.5 and 14.5 to
    // 14.0, and stay put at the last one.
    void theSpinsStopAtTheirBounds()
    {
        C dialog;
        Q2pSetUp(dialog, Q2pReal(20));
        Q2WhenModal("QuarrinConfigDialog",
                    [&](QWidget* modal)
                    {
                        auto* d = static_cast<C*>(modal);
                        QLineEdit* traces = Q2pEdit(modal, C::IDC_TRACES);
                        traces->setText("15");
                        d->OnTracesSpin(-1); // its up arrow
                        QCOMPARE(traces->text(), QString("15"));
                        d->OnStartSpin(-1);
                        QCOMPARE(d->GetStartFrequency(), 5.5);
                        d->OnStopSpin(-1); // already the last
                        QCOMPARE(d->GetStopFrequency(), 14.5);
                        d->OnStopSpin(1);
                        QCOMPARE(d->GetStopFrequency(), 14.0);
                        d->EndDialog(zp::ui::IDCANCEL);
                    });
        (void)dialog.DoModal();

        // The lower bound is tried on a surface, not a ribbon: three steps down from 3 reach 2 at
        // the first and stay there.
        C surface;
        Q2pSetUp(surface, Q2pReal(20), false);
        Q2WhenModal("QuarrinConfigDialog",
                    [&](QWidget* modal)
                    {
                        auto* d = static_cast<C*>(modal);
                        QLineEdit* traces = Q2pEdit(modal, C::IDC_TRACES);
                        traces->setText("3");
                        for (int i = 0; i < 3; ++i)
                            d->OnTracesSpin(1); // its down arrow
                        QCOMPARE(traces->text(), QString("2"));
                        d->EndDialog(zp::ui::IDCANCEL);
                    });
        (void)surface.DoModal();
    }

    // The range may not be spun below the span of the data. Four steps down from 70 end at 55, the
    // span set here, and twelve up from there end at the upper bound of 100.
    void theRangeSpinKeepsTheDataSpan()
    {
        C dialog;
        Q2pSetUp(dialog, Q2pReal(20));
        // This has to follow Q2pSetUp, which sets the chart's range to 40.
        dialog.SetChartRange(70);
        dialog.SetDataSpan(55);
        Q2WhenModal("QuarrinConfigDialog",
                    [&](QWidget* modal)
                    {
                        auto* d = static_cast<C*>(modal);
                        QLineEdit* range = Q2pEdit(modal, C::IDC_RANGE);
                        QCOMPARE(range->text(), QString("70"));
                        for (int i = 0; i < 4; ++i)
                            d->OnRangeSpin(1);
                        QCOMPARE(range->text(), QString("55"));
                        for (int i = 0; i < 12; ++i)
                            d->OnRangeSpin(-1);
                        QCOMPARE(range->text(), QString("100"));
                        d->EndDialog(zp::ui::IDCANCEL);
                    });
        (void)dialog.DoModal();
    }

    // With the only point at 20.0, start and stop are both 20.0. OK must accept that, although in
    // the next test a stop below the start is refused. A real click on the button is used, so the
    // dialog's own checks run before it closes.
    void oneRealPointTakesStartEqualToStop()
    {
        C dialog;
        Q2pSetUp(dialog, {20.0});
        Q2WhenModal("QuarrinConfigDialog", [&](QWidget* modal)
                    { QTest::mouseClick(static_cast<C*>(modal)->GetDlgItem(zp::ui::IDOK), Qt::LeftButton); });
        QCOMPARE(dialog.DoModal(), zp::ui::IDOK);
        QCOMPARE(dialog.GetStartFrequency(), dialog.GetStopFrequency());
    }

    void theFourChecksOfOkComeInOrderAndTheDialogStaysOpen()
    {
        C dialog;
        Q2pSetUp(dialog, Q2pReal(20), false);
        // The recorder may hold boxes from earlier tests, so the four expected here are counted
        // from this index.
        const std::size_t before = m_ui->messageBoxes.size();
        std::vector<bool> openAfter;
        Q2WhenModal("QuarrinConfigDialog",
                    [&](QWidget* modal)
                    {
                        QWidget* ok = static_cast<C*>(modal)->GetDlgItem(zp::ui::IDOK);
                        // Notes after each refused click whether the dialog is still up. The last
                        // click does not go through here, because it is the one that closes the
                        // dialog.
                        const auto press = [&]
                        {
                            QTest::mouseClick(ok, Qt::LeftButton);
                            openAfter.push_back(modal->isVisible());
                        };
                        // All four entries are wrong at once, and each click must report only the
                        // first fault left. Stop 8 is below start 12; with stop 14, one trace is
                        // too few for a surface; then 16 traces are too many; then, with 15, the
                        // range of 30 is refused. A range of 60 finally lets OK through.
                        Q2pEdit(modal, C::IDC_START)->setText("12");
                        Q2pEdit(modal, C::IDC_STOP)->setText("8");
                        Q2pEdit(modal, C::IDC_TRACES)->setText("1");
                        Q2pEdit(modal, C::IDC_RANGE)->setText("30");
                        press();
                        Q2pEdit(modal, C::IDC_STOP)->setText("14");
                        press();
                        Q2pEdit(modal, C::IDC_TRACES)->setText("16");
                        press();
                        Q2pEdit(modal, C::IDC_TRACES)->setText("15");
                        press();
                        Q2pEdit(modal, C::IDC_RANGE)->setText("60");
                        QTest::mouseClick(ok, Qt::LeftButton);
                    });
        QCOMPARE(dialog.DoModal(), zp::ui::IDOK);
        QCOMPARE(openAfter, std::vector<bool>({true, true, true, true}));
        QCOMPARE(m_ui->messageBoxes.size(), before + 4);
        QCOMPARE(m_ui->messageBoxes[before].text, std::string(quarrin_text::kStopAboveStart));
        QCOMPARE(m_ui->messageBoxes[before + 1].text, std::string(quarrin_text::kSurfaceNeedsTwo));
        QCOMPARE(m_ui->messageBoxes[before + 2].text, std::string(quarrin_text::kTracesRange));
        QCOMPARE(m_ui->messageBoxes[before + 3].text, std::string(quarrin_text::kRangeRange));
        QCOMPARE(dialog.GetNumTraces(), 15);
        QCOMPARE(dialog.GetRange(), 60);
    }

    void okWithUnchangedFrequenciesRecomputesTheReferenceOnly()
    {
        Q2Window w;
        QCOMPARE(w.Launch(1), S_OK);
        w.PushFAT(2, 21, -10.0);
        const int top = w.app.Level().GetTop();
        w.app.LowerLevel();
        w.app.LowerLevel();
        // Each LowerLevel takes the top down by 10, so two of them move the scale clearly away
        // from the automatic reference.
        QCOMPARE(w.app.Level().GetTop(), top - 20);
        // Taken before the dialog opens, to show that OK with nothing edited leaves the prepared
        // data alone.
        const int preparations = w.app.PreparationCount();
        Q2WhenModal("QuarrinConfigDialog",
                    [&](QWidget* modal)
                    {
                        // The number of traces is open in a live FAT view.
                        QVERIFY(!Q2pEdit(modal, C::IDC_TRACES)->isReadOnly());
                        QTest::mouseClick(static_cast<C*>(modal)->GetDlgItem(zp::ui::IDOK), Qt::LeftButton);
                    });
        w.Command(CMainFrame::ID_PROPERTIES)->trigger();
        QCOMPARE(w.app.PreparationCount(), preparations);
        // The automatic reference of the data again: what Auto gives now, not the lowered scale.
        const int recomputed = w.app.Level().GetTop();
        // OK has lifted the lowered scale again. Auto is called only after the value was noted,
        // because it sets the scale itself; called earlier, it would hide a reference that OK had
        // failed to recompute.
        QVERIFY(recomputed > top - 20);
        w.app.Level().Auto();
        QCOMPARE(w.app.Level().GetTop(), recomputed);
        // A changed start prepares the data again and moves the window.
        Q2WhenModal("QuarrinConfigDialog",
                    [&](QWidget* modal)
                    {
                        // The points start at 5.0 in steps of 0.5, so 7.0 is index (7.0 - 5.0) /
                        // 0.5 = 4. The data is prepared exactly once more for it.
                        Q2pEdit(modal, C::IDC_START)->setText("7");
                        QTest::mouseClick(static_cast<C*>(modal)->GetDlgItem(zp::ui::IDOK), Qt::LeftButton);
                    });
        w.Command(CMainFrame::ID_PROPERTIES)->trigger();
        QCOMPARE(w.app.PreparationCount(), preparations + 1);
        QCOMPARE(w.app.GetStartFrequency(), 7.0);
        QCOMPARE(w.app.StartIndex(), 4);
    }

    // In a FAP view the field cannot be edited, unlike in the live FAT view of the test before.
    void aFapViewFixesTheNumberOfTraces()
    {
        Q2Window w;
        QCOMPARE(w.Launch(3), S_OK);
        w.Push(MakeQuarrinReply(12, {Q2Raw(-10), Q2Raw(-12), Q2Raw(-14)}));
        // Starts as false, so the test also fails if the dialog never opens.
        bool readOnly = false;
        Q2WhenModal("QuarrinConfigDialog",
                    [&](QWidget* modal)
                    {
                        readOnly = Q2pEdit(modal, C::IDC_TRACES)->isReadOnly();
                        Q2SavePicture(modal->grab().toImage(), "Quarrin2Properties");
                        static_cast<C*>(modal)->EndDialog(zp::ui::IDCANCEL);
                    });
        w.Command(CMainFrame::ID_PROPERTIES)->trigger();
        QVERIFY(readOnly);
    }

private:
    // Held by pointers so that they come into being in initTestCase and init, not when the test
    // object is constructed.
    std::unique_ptr<zp::ui::CRecordingUiService> m_ui;
    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
};

ZP_QTEST_SUITE(Quarrin2Properties, Quarrin2Properties)
#include "Quarrin2Properties.moc"
