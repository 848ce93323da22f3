// The plan model against the recording plan editing in process: what each load, change and save sends
// (the records are the check), the frequency rules, the series, the mended save result and the messages.
#include "PlanModelFakes.h"

#include "Client/Aldmoor/Plans/MonitoringPlan.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QTest>

#include <cmath>
#include <ctime>

using namespace zp::client::test::plans;

namespace
{
// init creates port 8401 for every test. Port 8402 is deliberately not created, so loading it
// gives the error for an unknown port.
constexpr int kModelPort = 8401;
constexpr int kModelOtherPort = 8402;

// Answers a placeholder when there is no box at that index, so a missing message shows up as a
// failed comparison instead of an access past the end.
std::string ModelMessage(const zp::ui::CRecordingUiService& ui, size_t i)
{
    return i < ui.messageBoxes.size() ? ui.messageBoxes[i].text : std::string("<no message>");
}
} // namespace

// Each test scripts the port's records and result codes, loads a plan, edits it and saves it, then
// compares what arrived in m_site.plans. Scripting must come before Load, since the plan works on
// the records it was given then.
class AldmoorPlanModelPlanTest : public QObject
{
    Q_OBJECT

    CPlanFakeSite m_site;
    std::unique_ptr<zp::ui::CRecordingUiService> m_ui;

    // Creates the port if it is unknown, so it must not be called for kModelOtherPort.
    FakePlanPort& Port(int uid = kModelPort) { return m_site.plans->ports[uid]; }
    // False does not always mean an empty plan: when just the default measurement fails to load,
    // the port's records are in place all the same, as defaultLoadFailureKeepsThePlan checks.
    bool Load(CMonitoringPlan& plan, int uid = kModelPort, BOOL bSkipDefault = FALSE)
    {
        return plan.GetLatest(uid, m_site.PlanEdit(), bSkipDefault) != FALSE;
    }

private slots:
    void initTestCase() { QVERIFY2(m_site.Start("127.0.84.1"), "the plan stand-ins in process"); }
    void cleanupTestCase() { m_site.Stop(); }
    void init()
    {
        m_site.plans->ports.clear();
        m_site.plans->saves.clear();
        m_site.plans->defaultSaves.clear();
        m_site.plans->defaultLoadHr = 0;
        m_site.plans->defaultSaveHr = 0;
        // The default measurement is shared by all ports and tests change it, so its record and
        // both result codes are put back each time.
        m_site.plans->defaultRecord = PlanPoint(0, 12.5);
        m_site.plans->ports[kModelPort] = FakePlanPort();
        m_ui = std::make_unique<zp::ui::CRecordingUiService>();
    }
    void cleanup() { m_ui.reset(); }

    // Fewer records than slots: the rest are free, without records, and the first free slot takes a new one.
    void shortAnswerLeavesSlotsFree()
    {
        // The answer covers slots 0 to 99 of 250, so slot 100 is the first without a record. With
        // slot 0 taken, 249 slots are free and slot 1 is the next to use.
        Port().answered = 100;
        Port().meas[0] = PlanPoint(0, 10.0);
        CMonitoringPlan plan;
        QVERIFY(Load(plan));
        QCOMPARE(plan.GetSize(), 250);
        QVERIFY(plan.GetAt(100).GetRecord() == nullptr);
        QCOMPARE(plan.GetAt(200).IsPresent(), 0L);
        QCOMPARE(CMonitoringPlanIter(plan, CMonitoringPlanIter::MP_ITER_FREE).Count(), 249);
        QCOMPARE(plan.FindFreeSlot(), 1);
        QVERIFY(!plan.IsModified());
    }

    // 0.00005 MHz from a stored frequency is that frequency; 0.0002 is another.
    void frequencyEquality()
    {
        Port().meas[4] = PlanPoint(4, 10.0);
        CMonitoringPlan plan;
        QVERIFY(Load(plan));
        CMPMeasurement m(plan.GetDefaultMeasurement());
        // 10.00005 is 0.00005 from the stored 10.0 and is refused as a duplicate. 10.0002 is
        // 0.0002 away and is accepted into slot 0, the lowest free one, since the stored point
        // sits in slot 4.
        m.SetParameters(1, 10.00005, 20, 1, 2, 3);
        QVERIFY(!plan.AddMeasurement(m));
        m.SetParameters(1, 10.0002, 20, 1, 2, 3);
        QVERIFY(plan.AddMeasurement(m));
        QCOMPARE(plan.GetAt(0).GetRecord()->freq, 10.0002);
    }

    // Delete then add: the lowest free slot (the one just freed) with its index as measID, sent once as
    // the new measurement.
    void deleteThenAddReusesSlot()
    {
        // Slots 0, 1 and 2 get 10, 11 and 12 MHz with percentiles 30, 31 and 32, so each slot can
        // be recognised by its percentile later.
        for (int i = 0; i < 3; ++i)
            Port().meas[static_cast<size_t>(i)] = PlanPoint(i, 10.0 + i, static_cast<short>(30 + i));
        CMonitoringPlan plan;
        QVERIFY(Load(plan));
        QVERIFY(plan.DeleteMeasurement(1));
        QCOMPARE(plan.GetAt(1).IsPresent(), 0L);
        QVERIFY(plan.IsModified());
        CMPMeasurement m(plan.GetDefaultMeasurement());
        m.SetParameters(1, 33.0, 40, 0, 1, 1);
        QVERIFY(plan.AddMeasurement(m));
        QCOMPARE(plan.GetAt(1).GetRecord()->measID, short(1));
        QCOMPARE(plan.Save(kModelPort, m_site.PlanEdit(), TRUE), S_OK);
        QCOMPARE(m_site.plans->saves.size(), size_t(1));
        const auto& sent = m_site.plans->saves[0].records;
        // Deleting and refilling slot 1 must not send two records with the same measID; the server
        // sees one record, present and with the new values.
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].measID, short(1));
        QCOMPARE(sent[0].present, 1);
        QCOMPARE(sent[0].freq, 33.0);
        QCOMPARE(sent[0].dwellTime, 40);
        // The server's percentile of the slot passes through untouched.
        QCOMPARE(sent[0].percentile, short(31));
        QCOMPARE(m_site.plans->saves[0].editVersion, 2);
    }

    void deletionTravelsWithPresentZero()
    {
        Port().meas[7] = PlanPoint(7, 17.0);
        CMonitoringPlan plan;
        QVERIFY(Load(plan));
        // The record stays in the plan marked as not present, because the server learns of a
        // deletion from it: measID 7 names the slot and present 0 empties it.
        plan.DeleteMeasurement(7);
        QCOMPARE(plan.Save(kModelPort, m_site.PlanEdit(), TRUE), S_OK);
        QCOMPARE(m_site.plans->saves.size(), size_t(1));
        QCOMPARE(m_site.plans->saves[0].records.size(), size_t(1));
        QCOMPARE(m_site.plans->saves[0].records[0].present, 0);
        QCOMPARE(m_site.plans->saves[0].records[0].measID, short(7));
        QCOMPARE(Port().PresentCount(), 0);
    }

    void noChangeSendsNothing()
    {
        CMonitoringPlan plan;
        QVERIFY(Load(plan));
        plan.SetMonitoringEnabled(0); // does not count as a change
        QVERIFY(!plan.IsModified());
        // FALSE lets the default measurement be saved as well, so this also shows that an
        // unchanged default is not sent.
        QCOMPARE(plan.Save(kModelPort, m_site.PlanEdit(), FALSE), S_OK);
        QVERIFY(m_site.plans->saves.empty());
        QVERIFY(m_site.plans->defaultSaves.empty());
        QVERIFY(m_ui->messageBoxes.empty());
    }

    // Only the monitoring flag: the header and no record; the header stamped with the time.
    void monitoringFlagSendsHeaderOnly()
    {
        Port().header.enabled = 1;
        CMonitoringPlan plan;
        QVERIFY(Load(plan));
        const long before = static_cast<long>(std::time(nullptr));
        // The first argument arrives as header.enabled, turning the loaded 1 into 0. Unlike
        // SetMonitoringEnabled, this call marks the plan as modified.
        plan.SetHeaderInfo(0, 1, 1, 1, 1, 1);
        QVERIFY(plan.IsModified());
        QCOMPARE(plan.Save(kModelPort, m_site.PlanEdit(), TRUE), S_OK);
        QCOMPARE(m_site.plans->saves.size(), size_t(1));
        const PlanSaveCall& call = m_site.plans->saves[0];
        QCOMPARE(call.records.size(), size_t(0));
        QCOMPARE(call.header.enabled, 0);
        // The header dates are seconds since 1970, taken during Save; five seconds are allowed for
        // a slow run.
        QVERIFY(call.header.lastModifiedDate >= before && call.header.lastModifiedDate <= before + 5);
        // Never stored before: the creation is stamped too.
        QVERIFY(call.header.createDate >= before);
        // A successful save clears the modified state, so saving again would have no change to
        // send.
        QVERIFY(!plan.IsModified());
    }

    void seriesAddsEveryPoint()
    {
        // These two values are set on the default record alone, so finding them in the sent points
        // shows that a series copies its other values from the default.
        m_site.plans->defaultRecord.dwellTime = 77;
        m_site.plans->defaultRecord.measLimit[2].level = 4.5;
        CMonitoringPlan plan;
        QVERIFY(Load(plan));
        // Both ends belong to the series: 5.0 to 6.0 by 0.5 gives 5.0, 5.5 and 6.0. The result 0
        // means that all of them were added.
        QCOMPARE(plan.AddSeries(5.0, 6.0, 0.5), 0);
        QCOMPARE(plan.Save(kModelPort, m_site.PlanEdit(), TRUE), S_OK);
        const auto& sent = m_site.plans->saves.at(0).records;
        QCOMPARE(sent.size(), size_t(3));
        const double expected[] = {5.0, 5.5, 6.0};
        for (size_t i = 0; i < 3; ++i)
        {
            QCOMPARE(sent[i].freq, expected[i]);
            QCOMPARE(sent[i].measID, static_cast<short>(i));
            QCOMPARE(sent[i].present, 1);
            QCOMPARE(sent[i].enabled, short(1));
            QCOMPARE(sent[i].dwellTime, 77);
            QCOMPARE(sent[i].measLimit[2].level, 4.5);
            // A record the client makes for itself starts with zeros.
            QCOMPARE(sent[i].percentile, short(0));
        }
    }

    void seriesOnStoredFrequencyAddsNothing()
    {
        Port().meas[0] = PlanPoint(0, 5.5);
        CMonitoringPlan plan;
        QVERIFY(Load(plan));
        // The points would be 5.0, 5.25, 5.5, 5.75 and 6.0, and the third is already stored. The
        // result is 1 and not even the two points before the clash are kept, so the plan stays
        // unmodified.
        QCOMPARE(plan.AddSeries(5.0, 6.0, 0.25), 1);
        QCOMPARE(ModelMessage(*m_ui, 0), std::string("Duplicate frequencies in Plan not allowed!"));
        QCOMPARE(CMonitoringPlanIter(plan, CMonitoringPlanIter::MP_ITER_PRESENT).Count(), 1);
        QVERIFY(!plan.IsModified());
    }

    void seriesPastTheLastSlotKeepsItsPoints()
    {
        for (int i = 0; i < 248; ++i)
            Port().meas[static_cast<size_t>(i)] = PlanPoint(i, 100.0 + i);
        CMonitoringPlan plan;
        QVERIFY(Load(plan));
        // Of 1.0, 1.5, 2.0, 2.5 and 3.0, the first two fill slots 248 and 249 and the rest find no
        // room. The result is 2, and unlike with a duplicate the points already placed stay. The
        // stored points start at 100 MHz, so none clashes.
        QCOMPARE(plan.AddSeries(1.0, 3.0, 0.5), 2);
        QCOMPARE(
            ModelMessage(*m_ui, 0),
            std::string("Complete series could not be added.\nMaximum number of measurements already exist "
                        "in plan."));
        QCOMPARE(CMonitoringPlanIter(plan, CMonitoringPlanIter::MP_ITER_PRESENT).Count(), 250);
        QCOMPARE(plan.GetAt(248).GetRecord()->freq, 1.0);
        QCOMPARE(plan.GetAt(249).GetRecord()->freq, 1.5);
    }

    void defaultIsFiveMegahertzAfterLoad()
    {
        // The stored default has 42 MHz, but the loaded plan shows 5.0: loading replaces the
        // default's frequency whatever the server holds.
        m_site.plans->defaultRecord.freq = 42.0;
        CMonitoringPlan plan;
        QVERIFY(Load(plan));
        QCOMPARE(plan.GetDefaultMeasurement().GetRecord()->freq, 5.0);
    }

    void relationalOpFourIsTheIntervalThreshold()
    {
        B::MONITORING_PLAN_MEAS_TAG m = PlanPoint(0, 8.0);
        // All the ordinary limits are zeroed so that the 1 can be found only in archLimit[0],
        // which index 4 reaches; index 3 still reads an ordinary limit.
        for (auto& limit : m.measLimit)
            limit.relationalOp = 0;
        m.archLimit[0].relationalOp = 1;
        Port().meas[0] = m;
        CMonitoringPlan plan;
        QVERIFY(Load(plan));
        QCOMPARE(plan.GetAt(0).GetRelationalOp(3), short(0));
        QCOMPARE(plan.GetAt(0).GetRelationalOp(4), short(1));
    }

    // Mended: a failed plan save followed by a good default save answers the plan's failure.
    void failedPlanSaveStaysTheResult()
    {
        Port().saveHr = static_cast<int>(0x80044000u);
        CMonitoringPlan plan;
        QVERIFY(Load(plan));
        // Start and end are equal, so the series is a single point at 20 MHz. Together with the
        // changed default below, Save has two things to send, and only the first is refused.
        plan.AddSeries(20.0, 20.0, 1.0);
        plan.GetDefaultMeasurement().SetParameters(1, 5.0, 99, 1, 1, 1);
        const HRESULT hr = plan.Save(kModelPort, m_site.PlanEdit(), FALSE);
        QCOMPARE(static_cast<unsigned>(hr), 0x80044000u);
        QVERIFY(!plan.GetLastSaveResult());
        // The default is still sent after the plan was refused, so the later success must not
        // replace the first result.
        QCOMPARE(m_site.plans->defaultSaves.size(), size_t(1));
        QCOMPARE(m_site.plans->defaultSaves[0].records.at(0).dwellTime, 99);
        // The default's header dates are whole OLE days.
        const int days = static_cast<int>(std::time(nullptr) / 86400 + 25569);
        QVERIFY(std::abs(m_site.plans->defaultSaves[0].header.lastModifiedDate - days) <= 1);
        // The plan's edits are still there for the user.
        QVERIFY(plan.IsModified());
    }

    void goodDefaultAloneIsTheResult()
    {
        CMonitoringPlan plan;
        QVERIFY(Load(plan));
        // Changing the default does not touch the plan's records or header, so only the default is
        // sent, and its success both becomes the result and clears its modified state.
        plan.GetDefaultMeasurement().SetParameters(1, 5.0, 55, 1, 1, 1);
        QCOMPARE(plan.Save(kModelPort, m_site.PlanEdit(), FALSE), S_OK);
        QVERIFY(m_site.plans->saves.empty());
        QCOMPARE(m_site.plans->defaultRecord.dwellTime, 55);
        QVERIFY(!plan.GetDefaultMeasurement().IsModified());
    }

    // Another user saved the default meanwhile: Yes overwrites without the check, No keeps the refusal.
    void staleDefault_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << zp::ui::IDYES;
        QTest::newRow("no") << zp::ui::IDNO;
    }
    void staleDefault()
    {
        QFETCH(int, answer);
        // This refusal stays set for the whole test, yet the overwriting save succeeds: it applies
        // to the save that checks the edit version, not to the unchecked one.
        m_site.plans->defaultSaveHr = kPlanStale;
        CMonitoringPlan plan;
        QVERIFY(Load(plan));
        plan.GetDefaultMeasurement().SetParameters(1, 5.0, 66, 1, 1, 1);
        // Must be queued before Save, which asks the question while it runs.
        m_ui->QueueAnswer(answer);
        const HRESULT hr = plan.Save(kModelPort, m_site.PlanEdit(), FALSE);
        QCOMPARE(m_ui->messageBoxes.size(), size_t(1));
        QCOMPARE(
            ModelMessage(*m_ui, 0),
            std::string("Another user has altered the properties while you had them open.  Do you want to "
                        "overwrite their changes?  Selecting \"No\" will erase any changes you have made."));
        QCOMPARE(m_ui->messageBoxes[0].type, zp::ui::MB_YESNO | zp::ui::MB_DEFBUTTON2);
        if (answer == zp::ui::IDYES)
        {
            QCOMPARE(hr, S_OK);
            // Two calls are recorded, the refused one and then the one that overwrites. The -1
            // marks the call that carries no edit version.
            QCOMPARE(m_site.plans->defaultSaves.size(), size_t(2));
            QCOMPARE(m_site.plans->defaultSaves[1].editVersion, -1); // SetDefault
            QCOMPARE(m_site.plans->defaultRecord.dwellTime, 66);
        }
        else
        {
            // After No the refusal itself is the result, and no second call is made.
            QCOMPARE(static_cast<int>(hr), kPlanStale);
            QCOMPARE(m_site.plans->defaultSaves.size(), size_t(1));
        }
    }

    // Two plan objects of one port with one edit version: the second save is refused and changes nothing.
    void staleEditVersionRefused()
    {
        Port().meas[0] = PlanPoint(0, 10.0);
        CMonitoringPlan first, second;
        // Both plans must be loaded before either is saved, so that they hold the same edit
        // version. The first save makes that version outdated for the second, which is then
        // refused with 0x80044021.
        QVERIFY(Load(first));
        QVERIFY(Load(second));
        first.GetAt(0).SetParameters(1, 11.0, 20, 1, 2, 3);
        second.GetAt(0).SetParameters(1, 12.0, 20, 1, 2, 3);
        QCOMPARE(first.Save(kModelPort, m_site.PlanEdit(), TRUE), S_OK);
        QCOMPARE(static_cast<unsigned>(second.Save(kModelPort, m_site.PlanEdit(), TRUE)), 0x80044021u);
        QCOMPARE(
            ModelMessage(*m_ui, 0),
            std::string("Another user has altered the properties while you had them open. You will not be "
                        "able to save your current changes. Please re-attempt your changes after exiting and "
                        "re-entering this dialog."));
        QVERIFY(!second.GetLastSaveResult());
        // The first plan's 11 MHz stays; the refused 12 MHz did not reach the port.
        QCOMPARE(Port().meas[0].freq, 11.0);
    }

    void loadErrors_data()
    {
        QTest::addColumn<unsigned>("code");
        QTest::addColumn<QString>("text");
        // The first three codes have texts of their own; any other code, such as 0x80044024 in the
        // last row, is shown in hexadecimal after a general text.
        QTest::newRow("logged off") << 0x80044009u
                                    << "The administrator has logged you off the system. Please exit the "
                                       "application and log back in. ";
        QTest::newRow("no access") << 0x80044005u
                                   << "You do not have access to this command.  Please contact your system "
                                      "administrator for more information.";
        QTest::newRow("backup") << 0x8004431Bu
                                << "Modifications to this device cannot be made because it is either being "
                                   "backed up or restored.";
        QTest::newRow("other") << 0x80044024u << "Could not load monitoring plan 0x80044024";
    }
    void loadErrors()
    {
        QFETCH(unsigned, code);
        QFETCH(QString, text);
        Port().loadHr = static_cast<int>(code);
        CMonitoringPlan plan;
        QVERIFY(!Load(plan));
        // Exactly one box, so a failed plan load is not followed by a second message about the
        // default.
        QCOMPARE(m_ui->messageBoxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(ModelMessage(*m_ui, 0)), text);
    }

    // A failed default load leaves the plan usable; its message is the load's.
    void defaultLoadFailureKeepsThePlan()
    {
        Port().meas[2] = PlanPoint(2, 22.0);
        m_site.plans->defaultLoadHr = static_cast<int>(0x80044005u);
        CMonitoringPlan plan;
        QVERIFY(!Load(plan));
        // Although Load answered false, slot 2 holds its 22 MHz, so the port's records were taken
        // over in spite of the default's failure.
        QCOMPARE(plan.GetAt(2).GetRecord()->freq, 22.0);
        // TRUE skips the default, whose load is still set to fail, so the error can come only from
        // the unknown port. Its message has index 1 because the first Load already left one.
        QVERIFY(!Load(plan, kModelOtherPort, TRUE)); // no such port
        QCOMPARE(ModelMessage(*m_ui, 1), std::string("Could not load monitoring plan 0x80044020"));
    }
};

ZP_QTEST_SUITE(AldmoorPlanModelPlan, AldmoorPlanModelPlanTest)
#include "PlanModelPlanTest.moc"
