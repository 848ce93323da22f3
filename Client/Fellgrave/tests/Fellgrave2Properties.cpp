// The Properties dialog over the graph view: snapping of the typed start and stop, the spins, OK's steps
// (what is re-analysed and when), a frequency that is no number, the hidden step list; the graph settings.
#include "Fellgrave2Rig.h"

#include "Client/Fellgrave/EAPeakLabelSettings.h"
#include "Client/Fellgrave/EAPropertiesDlg.h"
#include "Client/Fellgrave/EARegKey.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

namespace
{
// 5.0, 5.2 ... 42.0 MHz (186 frequencies).
ZP_CEAThresholdAnswer Fg2PropsRecord()
{
    // Indices 5, 42, 79, 116 and 153 get 9 exceeded scans and the rest get 1. These lone spikes,
    // the first at 6.0 MHz, give the peak finder something to label at the default sensitivity.
    return Fg2Record(186, 5.0, 0.2,
                     [](int i, ZP_CEAThresholdPoint& p) { p.usExceeded = (i % 37 == 5) ? 9 : 1; });
}

// 5.0, 5.5 ... 7.0: exact halves between them.
ZP_CEAThresholdAnswer Fg2PropsHalves()
{
    // Halves and quarters are exact in binary floating point, so a typed 5.25 lies truly midway
    // and the tie rule decides, not rounding.
    return Fg2Record(5, 5.0, 0.5, [](int, ZP_CEAThresholdPoint&) {});
}

// A dialog over a graph view that already has its record. The record is loaded before the dialog
// is made, so the dialog opens on that record's frequencies. The rig is declared before the dialog
// and so outlives it, which matters because the dialog refers to the rig's view.
struct Fg2PropsSetup
{
    explicit Fg2PropsSetup(const ZP_CEAThresholdAnswer& record)
    {
        s.Load(record);
        dialog = std::make_unique<ZP_CEAPropertiesDlg>(*s.view);
        dialog->Create(false);
    }
    // The cast is unchecked: the id must belong to a line edit.
    QLineEdit* Edit(int id) const { return static_cast<QLineEdit*>(dialog->GetDlgItem(id)); }
    // Sets the text without moving the focus, so a test calls SnapStart or SnapStop itself for
    // what leaving the edit would do.
    void Type(int id, const char* text) const { Edit(id)->setText(text); }
    std::string Text(int id) const { return Edit(id)->text().toStdString(); }
    Fg2ViewRig s;
    std::unique_ptr<ZP_CEAPropertiesDlg> dialog;
};
} // namespace

class Fellgrave2Properties : public QObject
{
    Q_OBJECT

private slots:
    void OpeningShowsTheSettings()
    {
        Fg2PropsSetup p(Fg2PropsRecord());
        // The opening text is the plain number; only snapping and the spins rewrite it with three
        // decimals, as in 41.800.
        QCOMPARE(p.Text(EA_IDC_START), std::string("5"));
        QCOMPARE(p.Text(EA_IDC_STOP), std::string("42"));
        // The last of 186 frequencies: 5.0 + 185 * 0.2 = 42.0 MHz.
        QCOMPARE(p.dialog->StopIndex(), 185);
        QCOMPARE(p.dialog->windowTitle(), QString("Properties"));
        auto* slider = static_cast<QSlider*>(p.dialog->GetDlgItem(EA_IDC_SENSITIVITY));
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 8);
        QCOMPARE(slider->value(), 4);
        // isVisibleTo asks whether the control would show along with the dialog, so the answer
        // does not depend on the dialog being on screen.
        QVERIFY(!p.dialog->GetDlgItem(EA_IDC_REF_STEP)->isVisibleTo(p.dialog.get()));
        QVERIFY(p.dialog->GetDlgItem(EA_IDC_SAVE)->isVisibleTo(p.dialog.get()));
        (void)zp::ui::testing::SaveScreenshot(p.dialog.get(), "Fellgrave2Properties");
    }

    void StartBeyondTheStopSnapsBelowIt()
    {
        Fg2PropsSetup p(Fg2PropsRecord());
        // 47.3 lies above all frequencies. A typed start must stay below the stop at index 185, so
        // it lands on 184, which is 5.0 + 184 * 0.2 = 41.8 MHz.
        p.Type(EA_IDC_START, "47.3");
        p.dialog->SnapStart();
        QCOMPARE(p.Text(EA_IDC_START), std::string("41.800"));
        QCOMPARE(p.dialog->StartIndex(), 184);
        // A stop below the start: the start's own frequency.
        p.Type(EA_IDC_STOP, "6");
        // The stop is held to a looser rule than the start: it may equal the start's index, so 6
        // is raised to 184 and no further.
        p.dialog->SnapStop();
        QCOMPARE(p.Text(EA_IDC_STOP), std::string("41.800"));
        QCOMPARE(p.dialog->StopIndex(), 184);
    }

    void TiesBetweenTwoFrequencies_data()
    {
        // The column types must match those fetched in the test function, which QtTest runs once
        // for each row.
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("snapped");
        // 5.25 is midway between 5.0 and 5.5, and the lower one wins.
        QTest::newRow("start takes the lower") << EA_IDC_START << "5.25"
                                               << "5.000";
        QTest::newRow("stop takes the lower") << EA_IDC_STOP << "6.25"
                                              << "6.000";
        // 6.75 is midway between 6.5 and 7.0, but here the upper one wins because it is the last
        // frequency; 6.25 in the row above goes down to 6.0.
        QTest::newRow("stop takes the last") << EA_IDC_STOP << "6.75"
                                             << "7.000";
        QTest::newRow("stop nearest") << EA_IDC_STOP << "5.6"
                                      << "5.500";
    }
    void TiesBetweenTwoFrequencies()
    {
        QFETCH(int, edit);
        QFETCH(QString, typed);
        QFETCH(QString, snapped);
        Fg2PropsSetup p(Fg2PropsHalves());
        p.Type(edit, typed.toUtf8().constData());
        if (edit == EA_IDC_START)
            p.dialog->SnapStart();
        else
            p.dialog->SnapStop();
        QCOMPARE(QString::fromStdString(p.Text(edit)), snapped);
    }

    void SpinUpToTheStopThenOKSnapsBack()
    {
        Fg2PropsSetup p(Fg2PropsHalves());
        p.Type(EA_IDC_START, "6.5");
        p.dialog->SnapStart();
        QCOMPARE(p.dialog->StartIndex(), 3);
        // The spin may bring the start from index 3 to the stop's index 4, which typing does not
        // allow.
        p.dialog->StepStart(1);
        QCOMPARE(p.Text(EA_IDC_START), std::string("7.000"));
        p.dialog->StepStart(1); // clamped at the stop's index
        QCOMPARE(p.Text(EA_IDC_START), std::string("7.000"));
        // OK snaps the start once more, and by the typed rule it must lie below the stop: 7.0 goes
        // back to 6.5 at index 3.
        p.dialog->PressOK();
        QVERIFY(p.dialog->IsEnding());
        QCOMPARE(p.s.view->Settings().Start(), 6.5f);
        QCOMPARE(p.s.view->Settings().Stop(), 7.0f);
        // Both charts show the new range.
        QCOMPARE(p.s.Perf().Control().AxisOf(zp::chart::Axis::X).min, 6.5);
        QCOMPARE(p.s.Analy().Control().AxisOf(zp::chart::Axis::X).max, 7.0);
        // The stop spin goes down no lower than the start.
        Fg2PropsSetup q(Fg2PropsHalves());
        // With the start at index 3 and the stop at 4, the first step down reaches 3 and the
        // second changes nothing.
        q.Type(EA_IDC_START, "6.5");
        q.dialog->SnapStart();
        q.dialog->StepStop(-1);
        q.dialog->StepStop(-1);
        QCOMPARE(q.Text(EA_IDC_STOP), std::string("6.500"));
    }

    void OnlyTheSaveFlagReanalysesNothing()
    {
        Fg2PropsSetup p(Fg2PropsRecord());
        // The analysis has to be loaded beforehand, otherwise the check after OK could not tell
        // that it was left alone.
        p.s.frame->OnCommand(EA_CMD_MODE_ANALYSIS);
        const std::size_t styles = p.s.Analy().PointStyles().size();
        static_cast<QCheckBox*>(p.dialog->GetDlgItem(EA_IDC_SAVE))->setChecked(true);
        p.dialog->PressOK();
        QVERIFY(p.s.view->Analysis()->IsLoaded());
        QCOMPARE(p.s.Analy().PointStyles().size(), styles);
        QVERIFY(p.s.rig.doc.AlarmData().PeakLabelSettings().m_bSave);
    }

    void SliderRecomputesAnalysisAtOnceOrAtItsNextShow()
    {
        // Counts the point styles of group 2, which are the labelled peaks on the analysis chart.
        auto peaks = [](const ZP_CEAChart& chart)
        {
            return std::count_if(chart.PointStyles().begin(), chart.PointStyles().end(),
                                 [](const zp::ea::EAPointStyle& s) { return s.group == 2; });
        };
        {
            // With the analysis showing, OK recomputes it at once. The block ends this rig before
            // the second case opens its own.
            Fg2PropsSetup p(Fg2PropsRecord());
            p.s.frame->OnCommand(EA_CMD_MODE_ANALYSIS);
            // Peaks must exist at the default sensitivity, or the zero after OK would prove
            // nothing.
            QVERIFY(peaks(p.s.Analy()) > 0);
            static_cast<QSlider*>(p.dialog->GetDlgItem(EA_IDC_SENSITIVITY))->setValue(0);
            p.dialog->PressOK();
            QVERIFY(p.s.view->Analysis()->IsLoaded());
            QCOMPARE(peaks(p.s.Analy()), 0); // sensitivity 0 labels nothing
        }
        Fg2PropsSetup p(Fg2PropsRecord());
        static_cast<QSlider*>(p.dialog->GetDlgItem(EA_IDC_SENSITIVITY))->setValue(0);
        p.dialog->PressOK();
        // With the performance graph showing, OK leaves the analysis unloaded; the switch of mode
        // below computes it with the new sensitivity.
        QVERIFY(!p.s.view->Analysis()->IsLoaded());
        p.s.frame->OnCommand(EA_CMD_MODE_ANALYSIS);
        QVERIFY(p.s.view->Analysis()->IsLoaded());
        QCOMPARE(peaks(p.s.Analy()), 0);
        QCOMPARE(p.s.rig.doc.AlarmData().PeakLabelSettings().m_nSensitivity, 0);
    }

    void AStartThatIsNoNumberAppliesNothing()
    {
        Fg2PropsSetup p(Fg2PropsRecord());
        p.Type(EA_IDC_START, "12,x");
        // 20 is a valid stop, yet it must not be applied: a bad start holds back the whole set, so
        // the settings and the chart axis stay at 42.
        p.Type(EA_IDC_STOP, "20");
        p.dialog->SnapStart(); // leaving the edit says nothing yet
        QCOMPARE(p.s.ui.messageBoxes.size(), std::size_t(0));
        p.dialog->PressOK();
        QCOMPARE(p.s.ui.messageBoxes.size(), std::size_t(1));
        QCOMPARE(p.s.ui.messageBoxes[0].text, std::string("Please enter a number."));
        QVERIFY(!p.dialog->IsEnding());
        QCOMPARE(p.s.view->Settings().Stop(), 42.0f);
        QCOMPARE(p.s.Perf().Control().AxisOf(zp::chart::Axis::X).max, 42.0);
    }

    void AStoredStepOf7ShowsAndBecomes10()
    {
        // The rig is used directly because the stored step must be written between closing and
        // reopening the view. Close drops the frame and view but keeps the scratch hives, so the
        // value survives into Open.
        Fg2ViewRig s;
        s.Close();
        {
            ZP_CEARegKey key;
            DWORD seven = 7;
            QCOMPARE(key.Number(EA_REG_WRITE, "EAGraph_RefStep", &seven), 1);
        }
        // The settings are read when the view is made.
        s.Open();
        s.Load(Fg2PropsRecord());
        // The view takes the stored 7 as it is. Only the dialog's list turns it into 10, and OK
        // then carries 10 to the settings, the chart and the registry.
        QCOMPARE(s.view->Settings().RefStep(), 7);
        ZP_CEAPropertiesDlg dialog(*s.view);
        dialog.Create(false);
        QCOMPARE(static_cast<QComboBox*>(dialog.GetDlgItem(EA_IDC_REF_STEP))->currentText(), QString("10"));
        dialog.PressOK();
        QCOMPARE(s.view->Settings().RefStep(), 10);
        QCOMPARE(s.Perf().RefLevelStep(), 10);
        ZP_CEARegKey key;
        // Starts at 0, so the 10 compared below can only come from the registry.
        DWORD stored = 0;
        QCOMPARE(key.Number(EA_REG_READ, "EAGraph_RefStep", &stored), 1);
        QCOMPARE(stored, DWORD(10));
    }

    void GraphSettingsSetReportsChanges()
    {
        // Made before the settings, so that the default step of 5 is not replaced by one stored on
        // the machine.
        zp::ui::testing::CScratchHives hives;
        ZP_CEAGraphSettings settings;
        QCOMPARE(settings.RefStep(), 5);
        const float list[3] = {5.0f, 6.0f, 7.5f};
        // The first and last entries become the start and stop; a count of 0, as further below,
        // puts the stop at 0.
        settings.SetFrequencies(list, 3);
        QCOMPARE(settings.Start(), 5.0f);
        QCOMPARE(settings.Stop(), 7.5f);
        // Set returns whether anything differs: the same range and step give false, while a new
        // step or a new start gives true.
        QVERIFY(!settings.Set(5.0f, 7.5f, 5));
        QVERIFY(settings.Set(5.0f, 7.5f, 2));
        QVERIFY(settings.Set(6.0f, 7.5f, 2));
        settings.SetFrequencies(list, 0);
        QCOMPARE(settings.Stop(), 0.0f);
        ZP_CEAPeakLabelSettings peaks;
        // The defaults are true, 4 and 4, so repeating them reports no change and altering just
        // the last value does.
        QVERIFY(!peaks.Set(true, 4, 4));
        QVERIFY(peaks.Set(true, 4, 3));
    }
};

ZP_QTEST_SUITE(Fellgrave2Properties, Fellgrave2Properties)

#include "Fellgrave2Properties.moc"
