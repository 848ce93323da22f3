// The plan editor's plain rules in tables: the list's threshold cells, the 5 kHz rounding of OK, the
// duplicate check of each mode, the write-back of changed groups only, the multi editor's merged fields
// and its X/Y rule, and the checks of the series dialog in order.
#include "PlanEditorTestSupport.h"

#include "Client/Aldmoor/PlanEditor/PlanEditorIds.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorRules.h"
#include "Common/UnitsOfMeasure.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QTest>

#include <cmath>

using namespace zp::client::test;
using namespace zp::client::test::planeditor;

class AldmoorPlanEditorRulesTest : public QObject
{
    Q_OBJECT

    plans::CPlanFakeSite m_site;

    bool LoadRulesPlan(CMonitoringPlan& plan, std::initializer_list<double> frequencies)
    {
        // Seeding has to come before GetLatest, which reads the port into the caller's plan
        // object. Whatever a previous test row left in the port's measurements is replaced.
        SeedEditorPort(m_site.plans->ports[kEditorPort], frequencies);
        return plan.GetLatest(kEditorPort, m_site.PlanEdit(), FALSE) != FALSE;
    }

private slots:
    void initTestCase() { QVERIFY2(m_site.Start("127.1.86.1"), "the plan stand-ins in process"); }
    void cleanupTestCase() { m_site.Stop(); }

    void listCells_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<long>("state");
        QTest::addColumn<int>("op");
        QTest::addColumn<double>("level");
        QTest::addColumn<QString>("cell");
        // Operator 1 shows as > and 0 as <, followed by a signed level with one decimal.
        QTest::newRow("above dBmV") << 0 << 1L << 1 << 2.0 << ">+2.0";
        QTest::newRow("below dBmV") << 0 << 1L << 0 << -3.5 << "<-3.5";
        // The level is held in dBmV and converted for display: 2.0 - 48.75 = -46.75, shown as
        // -46.8.
        QTest::newRow("dBm less 48.75") << 1 << 1L << 1 << 2.0 << ">-46.8";
        // Conversion to dBuV adds 60, so a level of 0.0 shows as +60.0.
        QTest::newRow("dBuV") << 2 << 1L << 0 << 0.0 << "<+60.0";
        // State 0 hides operator and level altogether.
        QTest::newRow("disabled") << 0 << 0L << 1 << 2.0 << "--";
    }
    void listCells()
    {
        QFETCH(int, units);
        QFETCH(long, state);
        QFETCH(int, op);
        QFETCH(double, level);
        QFETCH(QString, cell);
        CUnitsOfMeasure u;
        u.SetUnits(units);
        QCOMPARE(QString::fromStdString(PlanThresholdCell(state, static_cast<short>(op), level, u)), cell);
    }

    void okRounding_data()
    {
        QTest::addColumn<double>("typed");
        QTest::addColumn<double>("stored");
        // 10.0024 is 2000.48 steps of 0.005 and goes down to 2000, while 10.0026 is 2000.52 steps
        // and goes up to 2001, which is 10.005.
        QTest::newRow("down") << 10.0024 << 10.000;
        QTest::newRow("up") << 10.0026 << 10.005;
        QTest::newRow("half away from zero") << 10.0025 << 10.005;
        // The grid alone would give 65.005, which is outside the card's band, so the result is
        // held at the upper limit. In the same way 4.9 is raised to 5.0.
        QTest::newRow("above the card") << 65.004 << 65.0;
        QTest::newRow("below the card") << 4.9 << 5.0;
    }
    void okRounding()
    {
        QFETCH(double, typed);
        QFETCH(double, stored);
        // Values such as 10.005 have no exact binary form, so the comparison allows a tiny
        // difference.
        QVERIFY(std::fabs(RoundPlanFrequency(typed, 5.0, 65.0) - stored) < 1e-9);
    }

    void duplicateCheck_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("own");
        QTest::addColumn<bool>("duplicate");
        // The plan holds 10.0 and 20.0. In mode 0 a distance of 0.00005 counts as the same
        // frequency, and 0.0002 in the next row does not.
        QTest::newRow("new within 0.0001") << 0 << 10.00005 << 0.0 << true;
        QTest::newRow("new elsewhere") << 0 << 10.0002 << 0.0 << false;
        // In mode 1 the measurement's own frequency is in the plan too, so an edit that leaves it
        // alone must not be reported as its own duplicate.
        QTest::newRow("edit unmoved") << 1 << 10.0 << 10.0 << false;
        QTest::newRow("edit moved onto another") << 1 << 20.0 << 10.0 << true;
        // Moving from 20.00005 to 20.0 is a shift of only 0.00005, which counts as not moved, so
        // the match with 20.0 in the plan is not reported.
        QTest::newRow("edit moved less than 0.0001 onto another") << 1 << 20.0 << 20.00005 << false;
        // Mode 2 passes even though 10.0 is in the plan.
        QTest::newRow("default never") << 2 << 10.0 << 5.0 << false;
    }
    void duplicateCheck()
    {
        QFETCH(int, mode);
        QFETCH(double, frequency);
        QFETCH(double, own);
        QFETCH(bool, duplicate);
        CMonitoringPlan plan;
        QVERIFY(LoadRulesPlan(plan, {10.0, 20.0}));
        QCOMPARE(IsPlanDuplicate(plan, mode, frequency, own), duplicate);
    }

    // Unchanged values write nothing; one changed threshold writes that group only.
    void writeBackChangedGroupsOnly()
    {
        CMonitoringPlan plan;
        QVERIFY(LoadRulesPlan(plan, {10.0}));
        // A reference into the plan, not a copy, so a write here would show in the plan's modified
        // state as well.
        CMPMeasurement& m = plan.GetAt(0);
        // Values just read and handed back unchanged are the case that must leave both the
        // measurement and the plan unmodified.
        PlanMeasurementValues v = ReadPlanMeasurement(m);
        QVERIFY(!WriteChangedPlanGroups(m, v));
        QVERIFY(!m.IsModified());
        QVERIFY(!plan.IsModified());
        // Only the second threshold differs from what was read, so the first must still compare
        // equal after the write.
        v.limits[1].level = -12.5;
        QVERIFY(WriteChangedPlanGroups(m, v));
        QVERIFY(m.IsModified());
        QCOMPARE(m.GetLimitLevel(1), -12.5);
        QCOMPARE(ReadPlanMeasurement(m).limits[0], v.limits[0]);
    }

    // A refused save keeps a header-only change and a default change modified, and a retry sends them;
    // only the default's "No" to overwriting another user's default drops it.
    void refusedSaveKeepsChanges()
    {
        CMonitoringPlan plan;
        QVERIFY(LoadRulesPlan(plan, {10.0}));
        zp::ui::CRecordingUiService ui;
        auto& port = m_site.plans->ports[kEditorPort];
        // 0x80004005 is the general failure code E_FAIL. The cast makes it the negative int that
        // FAILED tests for. Both the port's save and the default's save are refused, so each
        // change must survive by itself.
        port.saveHr = static_cast<int>(0x80004005u);
        m_site.plans->defaultSaveHr = static_cast<int>(0x80004005u);
        plan.SetHeaderInfo(0, 1, 1, 1, 1, 1);
        plan.GetDefaultMeasurement().SetParameters(1, 5.0, 55, 1, 2, 3);
        QVERIFY(FAILED(plan.Save(kEditorPort, m_site.PlanEdit(), FALSE)));
        QVERIFY(plan.IsModified());
        QVERIFY(plan.GetDefaultMeasurement().IsModified());
        port.saveHr = 0;
        m_site.plans->defaultSaveHr = 0;
        // The retry adds exactly one entry to saves. The default's arrival is checked separately,
        // through defaultRecord.
        const size_t sent = m_site.plans->saves.size();
        QVERIFY(SUCCEEDED(plan.Save(kEditorPort, m_site.PlanEdit(), FALSE)));
        QCOMPARE(m_site.plans->saves.size(), sent + 1);
        QCOMPARE(port.header.enabled, 0);
        QCOMPARE(m_site.plans->defaultRecord.dwellTime, 55);
        // Only the default is refused this time, as changed by someone else. The queued No answers
        // the question whether to overwrite it.
        m_site.plans->defaultSaveHr = plans::kPlanStale;
        plan.GetDefaultMeasurement().SetParameters(1, 5.0, 66, 1, 2, 3);
        ui.QueueAnswer(zp::ui::IDNO);
        QVERIFY(FAILED(plan.Save(kEditorPort, m_site.PlanEdit(), FALSE)));
        // Save still reports failure, but the default no longer counts as modified, so a later
        // save would not send it again.
        QVERIFY(!plan.GetDefaultMeasurement().IsModified());
        m_site.plans->defaultSaveHr = 0;
    }

    void levelRanges()
    {
        double lo = 0, hi = 0;
        // Unit 1 is dBm. Its limits are the dBmV limits less 48.75: -99 becomes -147.75 and 99
        // becomes 50.25. The conversion back below confirms the lower one.
        QVERIFY(PlanLevelRange(1, lo, hi));
        QCOMPARE(lo, -147.75);
        QCOMPARE(hi, 50.25);
        double dBmV = lo;
        CUnitsOfMeasure u;
        u.SetUnits(1);
        u.ToDBmV(&dBmV);
        QCOMPARE(dBmV, -99.0);
        // A unit number without a range is reported by the return value.
        QVERIFY(!PlanLevelRange(7, lo, hi));
    }

    // Two measurements with different Z: Z is mixed (blank); a trigger change on threshold 2 writes only
    // that trigger into each measurement.
    void mergedFieldsApplyOnlyChanges()
    {
        CMonitoringPlan plan;
        QVERIFY(LoadRulesPlan(plan, {10.0, 20.0}));
        // The last three arguments are Z, X and Y. The two measurements differ only in Z, 4
        // against 7, so after merging X is known and Z is not.
        plan.GetAt(0).SetLimit(1, 1, 0, 3.0, 4, 2, 5);
        plan.GetAt(1).SetLimit(1, 1, 0, 3.0, 7, 2, 5);
        CUnitsOfMeasure u;
        CPlanMergedFields fields;
        fields.Merge(plan.GetAt(0), u);
        fields.Merge(plan.GetAt(1), u);
        QVERIFY(fields.limits[1].z.mixed);
        QVERIFY(!fields.limits[1].z.IsKnown());
        QVERIFY(fields.limits[1].x.IsKnown());
        QVERIFY(!fields.dwell.mixed);
        const PlanMeasurementValues before0 = ReadPlanMeasurement(plan.GetAt(0));
        const PlanMeasurementValues before1 = ReadPlanMeasurement(plan.GetAt(1));
        // Both triggers were 0, so this is a real change, and the only field of the merged set
        // that is touched.
        fields.limits[1].trigger.Change(1);
        // Apply works on copies, so the plan's own measurements keep their values.
        CMPMeasurement copy0(plan.GetAt(0)), copy1(plan.GetAt(1));
        fields.Apply(copy0, u);
        fields.Apply(copy1, u);
        const PlanMeasurementValues after0 = ReadPlanMeasurement(copy0);
        const PlanMeasurementValues after1 = ReadPlanMeasurement(copy1);
        QCOMPARE(after0.limits[1].relationalOp, short(1));
        QCOMPARE(after1.limits[1].relationalOp, short(1));
        QCOMPARE(after0.limits[1].z, 4UL);
        QCOMPARE(after1.limits[1].z, 7UL);
        // The expected threshold is the old one with only the trigger replaced, so any other field
        // written by Apply would make the comparison fail.
        PlanLimitValues expected0 = before0.limits[1];
        expected0.relationalOp = 1;
        QCOMPARE(after0.limits[1], expected0);
        QCOMPARE(after0.params, before0.params);
        QCOMPARE(after1.limits[0], before1.limits[0]);
        QCOMPARE(after1.arch, before1.arch);
    }

    void mergedXYRule_data()
    {
        QTest::addColumn<int>("x0");
        QTest::addColumn<int>("x1");
        QTest::addColumn<int>("y0");
        QTest::addColumn<int>("y1");
        QTest::addColumn<int>("typedX");
        QTest::addColumn<int>("typedY");
        QTest::addColumn<int>("rule");
        // A typed value of -1 means nothing was entered. Once X has one value for all
        // measurements, known or typed, a mixed Y cannot be checked against it, so the rule asks
        // for the total.
        QTest::newRow("X known, Y mixed") << 2 << 2 << 5 << 6 << -1 << -1 << int(IDS_PLANED_ENTER_TOTAL);
        QTest::newRow("X typed, Y mixed") << 1 << 2 << 5 << 6 << 3 << -1 << int(IDS_PLANED_ENTER_TOTAL);
        QTest::newRow("X mixed, Y known") << 1 << 2 << 5 << 5 << -1 << -1 << int(IDS_PLANED_ENTER_VIOLATIONS);
        // With both still mixed, each measurement keeps its own pair and nothing is refused.
        QTest::newRow("both mixed") << 1 << 2 << 5 << 6 << -1 << -1 << 0;
        QTest::newRow("both typed") << 1 << 2 << 5 << 6 << 3 << 4 << 0;
        // Typing replaces the common values 2 and 5 with X = 5 and Y = 3. Both are known and Y is
        // smaller than X, which gives -1 instead of a message id.
        QTest::newRow("Y below X") << 2 << 2 << 5 << 5 << 5 << 3 << -1;
    }
    void mergedXYRule()
    {
        QFETCH(int, x0);
        QFETCH(int, x1);
        QFETCH(int, y0);
        QFETCH(int, y1);
        QFETCH(int, typedX);
        QFETCH(int, typedY);
        QFETCH(int, rule);
        CMonitoringPlan plan;
        QVERIFY(LoadRulesPlan(plan, {10.0, 20.0}));
        plan.GetAt(0).SetLimit(0, 1, 1, 0.0, 1, static_cast<unsigned short>(x0),
                               static_cast<unsigned long>(y0));
        plan.GetAt(1).SetLimit(0, 1, 1, 0.0, 1, static_cast<unsigned short>(x1),
                               static_cast<unsigned long>(y1));
        CPlanMergedFields fields;
        fields.Merge(plan.GetAt(0), CUnitsOfMeasure());
        fields.Merge(plan.GetAt(1), CUnitsOfMeasure());
        if (typedX >= 0)
            fields.limits[0].x.Change(typedX);
        if (typedY >= 0)
            fields.limits[0].y.Change(typedY);
        QCOMPARE(fields.CheckXY(0), rule);
    }

    // Card band 5.0 to 65.0 MHz.
    void seriesChecks_data()
    {
        QTest::addColumn<int>("present");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("stop");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<double>("shownStart");
        QTest::addColumn<double>("shownStop");
        QTest::addColumn<double>("shownStep");
        // With 248 measurements present and room for 250, two points are left. From 5.0 in steps
        // of 1.0 these are 5.0 and 6.0, so the series is refused and its stop is cut to 6.0. The
        // next row feeds the cut values back and is accepted.
        QTest::newRow("capacity") << 248 << 5.0 << 65.0 << 1.0 << int(IDS_PLANED_SERIES_CAPACITY) << 5.0
                                  << 6.0 << 1.0;
        QTest::newRow("capacity then accepted") << 248 << 5.0 << 6.0 << 1.0 << 0 << 5.0 << 6.0 << 1.0;
        // A range of zero or less is smaller than the step. These refusals leave the entered
        // values as they were.
        QTest::newRow("start equals stop")
            << 0 << 10.0 << 10.0 << 1.0 << int(IDS_PLANED_STEP_EXCEEDS) << 10.0 << 10.0 << 1.0;
        QTest::newRow("stop below start")
            << 0 << 20.0 << 10.0 << 1.0 << int(IDS_PLANED_STEP_EXCEEDS) << 20.0 << 10.0 << 1.0;
        // A value outside the band is refused and also replaced by the nearest band limit: 4.0
        // becomes 5.0 here, and 66.0 becomes 65.0 in the next row.
        QTest::newRow("start below the band")
            << 0 << 4.0 << 65.0 << 1.0 << int(IDS_PLANED_INVALID_START) << 5.0 << 65.0 << 1.0;
        QTest::newRow("stop above the band")
            << 0 << 5.0 << 66.0 << 1.0 << int(IDS_PLANED_INVALID_STOP) << 5.0 << 65.0 << 1.0;
        // Rounding to the grid is no reason for refusal: 0.0051 is 1.02 steps of 0.005 and becomes
        // 0.005, and 10.0026 becomes 10.005.
        QTest::newRow("step to the grid") << 0 << 10.0 << 10.5 << 0.0051 << 0 << 10.0 << 10.5 << 0.005;
        QTest::newRow("start to the grid") << 0 << 10.0026 << 11.0 << 0.5 << 0 << 10.005 << 11.0 << 0.5;
    }
    void seriesChecks()
    {
        QFETCH(int, present);
        QFETCH(double, start);
        QFETCH(double, stop);
        QFETCH(double, step);
        QFETCH(int, refusal);
        QFETCH(double, shownStart);
        QFETCH(double, shownStop);
        QFETCH(double, shownStep);
        PlanSeriesValues v{start, stop, step};
        // CheckPlanSeries corrects v in place as well as returning the refusal, so the checks
        // below compare the values after the call with those the dialog is to show.
        QCOMPARE(static_cast<int>(CheckPlanSeries(v, present, 5.0, 65.0)), refusal);
        QVERIFY2(std::fabs(v.start - shownStart) < 1e-9, qPrintable(QString::number(v.start)));
        QVERIFY2(std::fabs(v.stop - shownStop) < 1e-9, qPrintable(QString::number(v.stop)));
        QVERIFY2(std::fabs(v.step - shownStep) < 1e-9, qPrintable(QString::number(v.step)));
    }
};

ZP_QTEST_SUITE(AldmoorPlanEditorRules, AldmoorPlanEditorRulesTest)
#include "PlanEditorRulesTest.moc"
