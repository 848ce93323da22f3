// The threshold graph read back through the chart's model: ten series in pairs (enabled, disabled), the
// value axis in the user's unit, the frequency axis the card's range, pairs hidden and shown by the boxes.
#include "PlanEditorTestSupport.h"
#include "RunWhenShown.h"

#include "Chart/Chart2D.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/PlanEditor/MPGraphDlg.h"
#include "UiTesting.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QTest>

using namespace zp::client::test;
using namespace zp::client::test::planeditor;
using namespace zp::chart;

// Fills a plan on a fake site, opens the threshold graph on it and checks the numbers in the
// chart's model rather than its pixels. Each test seeds the port, loads the plan, gives the dialog
// that plan and a frequency range, and then reads the model in a callback passed to RunWhenShown.
// The site and the application object are shared by the tests, while the plan and the dialog are
// local to each. The larger test also clicks a check box and reads the same model again, then
// saves pictures of the dialog and the chart.
class AldmoorPlanEditorGraphTest : public QObject
{
    Q_OBJECT

    plans::CPlanFakeSite m_site;
    std::unique_ptr<CAldmoorApp> m_app;

    bool LoadGraphPlan(CMonitoringPlan& plan, std::initializer_list<double> frequencies)
    {
        // The port is seeded before GetLatest, since the plan is read from what the port holds at
        // that moment. An empty list gives a plan without measurements.
        SeedEditorPort(m_site.plans->ports[kEditorPort], frequencies);
        return plan.GetLatest(kEditorPort, m_site.PlanEdit(), FALSE) != FALSE;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_site.Start("127.1.86.3"), "the plan stand-ins in process");
        m_app = std::make_unique<CAldmoorApp>();
    }
    void cleanupTestCase()
    {
        // Reverse order of initTestCase(): the application object goes while the site is still
        // running.
        m_app.reset();
        m_site.Stop();
    }
    // Qt Test calls init() before each test function, so the unit 1 chosen in pairsAndBoxes()
    // can't carry over to a test that expects the axis at -99 to 99.
    void init() { m_app->m_units.SetUnits(0); }

    void emptyPlanTenEmptySeries()
    {
        CMonitoringPlan plan;
        QVERIFY(LoadGraphPlan(plan, {}));
        CMPGraphDlg dlg;
        dlg.SetPlan(&plan);
        dlg.SetFreqRange(5.0, 65.0);
        QVERIFY(RunWhenShown(dlg,
                             [&]
                             {
                                 // QVERIFY and QCOMPARE return from the function they stand in,
                                 // here the lambda: a failed check skips the rest of the callback,
                                 // not the code after RunWhenShown.
                                 const Chart2DModel& model = dlg.GetChart()->Model();
                                 QCOMPARE(model.groups[0].series.size(), size_t(10));
                                 for (const Series2D& s : model.groups[0].series)
                                     QCOMPARE(s.points, 0);
                                 QCOMPARE(model.axes[0].min, 5.0);
                                 QCOMPARE(model.axes[0].max, 65.0);
                                 QCOMPARE(model.axes[1].min, -99.0);
                                 QCOMPARE(model.axes[1].max, 99.0);
                             }));
    }

    // Threshold 2 disabled at 20 MHz: its level on series 4 and the missing value on series 3; threshold 3
    // unticked hides series 5 and 6, ticked again shows them.
    void pairsAndBoxes()
    {
        CMonitoringPlan plan;
        QVERIFY(LoadGraphPlan(plan, {10.0, 20.0}));
        // The threshold index counts from zero, so 1 is threshold 2. It is enabled at the first
        // point and disabled at the second, which puts one level in each series of the pair.
        plan.GetAt(0).SetLimit(1, 1, 1, 4.0, 1, 0, 0);
        plan.GetAt(1).SetLimit(1, 0, 1, -6.0, 1, 0, 0);
        plan.GetAt(1).SetArchLimit(1, 0, 1, 8.0);
        m_app->m_units.SetUnits(1);
        CMPGraphDlg dlg;
        dlg.SetPlan(&plan);
        dlg.SetFreqRange(5.0, 65.0);
        QVERIFY(RunWhenShown(dlg,
                             [&]
                             {
                                 const Chart2DModel& model = dlg.GetChart()->Model();
                                 const Group2D& g = model.groups[0];
                                 // Unit 1 lowers levels by 48.75, and the axis moves with them:
                                 // -99 - 48.75 = -147.75 and 99 - 48.75 = 50.25.
                                 QCOMPARE(model.axes[1].min, -147.75);
                                 QCOMPARE(model.axes[1].max, 50.25);
                                 // Both series of a pair keep a point for each frequency. The one
                                 // that doesn't apply holds the group's hole value, so x and y
                                 // indices stay aligned across the pair.
                                 QCOMPARE(g.series[2].points, 2);
                                 QCOMPARE(g.series[3].points, 2);
                                 QCOMPARE(g.series[2].x[1], 20.0);
                                 QCOMPARE(g.series[3].x[1], 20.0);
                                 QCOMPARE(g.series[2].y[0], 4.0 - 48.75);
                                 QCOMPARE(g.series[3].y[0], g.hole);
                                 QCOMPARE(g.series[2].y[1], g.hole);
                                 QCOMPARE(g.series[3].y[1], -6.0 - 48.75);
                                 QCOMPARE(g.series[8].y[1], 8.0 - 48.75);
                                 auto* box3 = static_cast<QCheckBox*>(dlg.GetDlgItem(1326));
                                 box3->click();
                                 // g refers to the live model, so the click shows up here without
                                 // fetching it again. Display 2 is hidden and 1 is shown; series 2
                                 // must stay at 1.
                                 QCOMPARE(g.series[4].display, 2);
                                 QCOMPARE(g.series[5].display, 2);
                                 QCOMPARE(g.series[2].display, 1);
                                 QVERIFY(!box3->isChecked());
                                 box3->click();
                                 QCOMPARE(g.series[4].display, 1);
                                 QCOMPARE(g.series[5].display, 1);
                                 dlg.resize(700, 460);
                                 const QString shot = QString::fromStdString(
                                     zp::ui::testing::SaveScreenshot(&dlg, "AldmoorPlanEditor-graph"));
                                 QVERIFY(!shot.isEmpty());
                                 // The chart's own picture goes into the directory of the dialog's
                                 // screenshot, so that path must be known first.
                                 const std::string png = QFileInfo(shot).absolutePath().toStdString() +
                                                         "/AldmoorPlanEditor-graph-chart.png";
                                 QVERIFY(dlg.GetChart()->SavePng(png, 640, 400));
                             }));
    }
};

ZP_QTEST_SUITE(AldmoorPlanEditorGraph, AldmoorPlanEditorGraphTest)
#include "PlanEditorGraphTest.moc"
