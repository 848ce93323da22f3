// Plans from performance history: the reader over files written in the history viewer's form (one line per
// statistic, frequencies "%g" with a trailing ",", labels "<statistic> (<unit>)" and "% Exceeding <name>
// (%)"), the threshold range check, the plan it generates, and the wizard's pages as a user drives them.
#include "PlanEditorTestSupport.h"
#include "RunWhenShown.h"

#include "Client/Aldmoor/PlanEditor/CMPFPHPropertySheet.h"
#include "Client/Aldmoor/PlanEditor/HistoryPlanParser.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorIds.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <fstream>

using namespace zp::client::test;
using namespace zp::client::test::planeditor;
using zp::ui::testing::SaveScreenshot;

namespace
{
// A "Time Window Summary" export as the history viewer writes it: the frequency line and the given
// statistic lines, each cell followed by ",", an empty cell for a missing value.
std::string HistoryFile(const std::vector<std::string>& frequencies, const std::vector<std::string>& lines,
                        bool bMarkAndCrLf = false)
{
    const std::string eol = bMarkAndCrLf ? "\r\n" : "\n";
    // The three bytes are the UTF-8 byte order mark. The flag switches mark and CR LF together, so
    // one case covers both.
    std::string text = bMarkAndCrLf ? "\xEF\xBB\xBF" : "";
    text += "Port 3 Card 2 Headend East" + eol + "12/19/2026 06:00:00 - 12/19/2026 18:00:00" + eol +
            "Time Window Summary" + eol + "Frequency (MHz),";
    // Each cell brings its own trailing comma. With no frequencies the line is just "Frequency
    // (MHz),", the case of a label cell without values.
    for (const std::string& f : frequencies)
        text += f + ",";
    text += eol;
    for (const std::string& line : lines)
        text += line + eol;
    return text;
}

std::string HistoryLevels(const std::string& label, int n, const std::string& value)
{
    // For example, label "Average (dBuV)", n 3 and value "40" give "Average (dBuV),40,40,40,".
    std::string line = label + ",";
    for (int i = 0; i < n; ++i)
        line += value + ",";
    return line;
}

std::vector<std::string> HistoryFrequencies(int n)
{
    std::vector<std::string> cells;
    for (int i = 0; i < n; ++i)
    {
        char text[32];
        // Steps of 0.2 MHz from 5 MHz keep the values distinct on the 5 kHz grid and inside the
        // card's range: the 251st is 5 + 250 * 0.2 = 55 MHz. The tests for the count limit thus
        // can't fail on range or duplicates.
        std::snprintf(text, sizeof text, "%g", 5.0 + i * 0.2);
        cells.push_back(text);
    }
    return cells;
}

UINT HistoryLoad(CCMPFPHParser& parser, const std::string& text)
{
    // Turns the outcome into a number a data row can hold: 0 for an accepted text, otherwise the
    // id of the refusal. Only CCMPFPHException is caught; another exception type passes through to
    // the caller.
    try
    {
        (void)parser.LoadText(text);
        return 0;
    }
    catch (const CCMPFPHException& e)
    {
        return e.GetId();
    }
}
} // namespace

// Tests the path from an exported history file to a monitoring plan, first in parts and then
// through the wizard. The parser tests work on text in memory, while the wizard test needs real
// files in m_dir. The fake site is shared and there is no init() to reset it, so a test that uses
// a port must seed it itself, as generatedPlan() does.
class AldmoorPlanEditorHistoryTest : public QObject
{
    Q_OBJECT

    plans::CPlanFakeSite m_site;
    QTemporaryDir m_dir;

    std::string WriteHistory(const char* name, const std::string& text)
    {
        const std::string path = m_dir.filePath(name).toStdString();
        // Binary mode keeps "\r\n" and "\n" as written on platforms that translate line ends. The
        // temporary stream closes at the end of this statement, so the file is complete before its
        // path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_site.Start("127.1.86.2"), "the plan stand-ins in process");
        QVERIFY(m_dir.isValid());
        AddPlanEditorStrings();
    }
    void cleanupTestCase() { m_site.Stop(); }

    void reader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("refusal");
        // 5, 5.2 and 5.4 MHz are valid in themselves, so in the rows that use them the lines after
        // the frequencies decide the result.
        const auto three = HistoryFrequencies(3);
        const std::string avg = HistoryLevels("Average (dBuV)", 3, "40");
        auto row = [](const char* name, const std::string& text, UINT id)
        { QTest::newRow(name) << QString::fromStdString(text) << uint(id); };
        row("accepted", HistoryFile(three, {avg}), 0);
        row("mark and CR LF", HistoryFile(three, {avg}, true), 0);
        row("only the label cell", HistoryFile({}, {"Average (dBuV),"}), IDS_HISTPLAN_NO_FREQUENCIES);
        // 250 frequencies is the largest accepted count. This row and the next differ by one
        // frequency and its level, which pins the limit from both sides.
        row("250 frequencies", HistoryFile(HistoryFrequencies(250), {HistoryLevels("Average", 250, "1")}), 0);
        row("251 frequencies", HistoryFile(HistoryFrequencies(251), {HistoryLevels("Average", 251, "1")}),
            IDS_HISTPLAN_TOO_MANY);
        // Both ends of the range set in reader() belong to it: 5 and 65 pass, while 4.99 in the
        // next row is refused.
        row("the card's minimum and maximum", HistoryFile({"5", "65"}, {HistoryLevels("Average", 2, "1")}),
            0);
        row("below the card", HistoryFile({"4.99", "65"}, {HistoryLevels("Average", 2, "1")}),
            IDS_HISTPLAN_FREQ_RANGE);
        // Cut to whole kHz these are 5001 and 5002, which both go down to 5000. Two different
        // inputs can therefore collide, and the reader refuses them rather than dropping one.
        row("two onto one 5 kHz step", HistoryFile({"5.001", "5.002"}, {HistoryLevels("Average", 2, "1")}),
            IDS_HISTPLAN_DUPLICATE);
        row("Peak", HistoryFile(three, {HistoryLevels("Peak (dBmV)", 3, "1")}), IDS_HISTPLAN_BAD_TRACE);
        // A label that merely begins with "Average" is accepted, unlike "Peak" above.
        row("Averages", HistoryFile(three, {HistoryLevels("Averages", 3, "1")}), 0);
        row("100 dBmV", HistoryFile(three, {HistoryLevels("Average (dBmV)", 3, "100")}),
            IDS_HISTPLAN_LEVEL_RANGE);
        // The unit counts for the range: 40 dBuV becomes -20 dBmV, well inside the -99 to 99 dBmV
        // allowed.
        row("40 dBuV", HistoryFile(three, {HistoryLevels("Minimum (dBuV)", 3, "40")}), 0);
        // An empty cell isn't read as a level of 0; the line is refused because its levels no
        // longer match the three frequencies.
        row("a missing value's empty cell", HistoryFile(three, {"Average (dBmV),1,,3,"}),
            IDS_HISTPLAN_COUNT_MISMATCH);
        row("a sixth line with text", HistoryFile(three, {avg, "Maximum (dBuV),1,2,3,"}),
            IDS_HISTPLAN_ONE_TRACE);
        // An empty line ends the data, so the second statistic after it doesn't lead to a refusal
        // as it does in the row before.
        row("an empty sixth line then anything", HistoryFile(three, {avg, "", "Maximum (dBuV),1,2,3,"}), 0);
        row("a percentage line as the level line", HistoryFile(three, {"% Exceeding T1 (%),3,4,5,"}),
            IDS_HISTPLAN_BAD_TRACE);
        row("a percentage line after the level line", HistoryFile(three, {avg, "% Exceeding T1 (%),3,4,5,"}),
            IDS_HISTPLAN_ONE_TRACE);
        row("another summary", "a\nb\n24 Hour Summary\nFrequency (MHz),5,\nAverage,1,\n",
            IDS_HISTPLAN_BAD_TYPE);
    }
    void reader()
    {
        QFETCH(QString, text);
        QFETCH(uint, refusal);
        CCMPFPHParser parser;
        parser.SetFreqRange(5.0, 65.0);
        QCOMPARE(uint(HistoryLoad(parser, text.toStdString())), refusal);
    }

    // The wizard's cut to whole kHz moved by k mod 5; the duplicate quotes the frequency as read.
    void frequenciesToTheGrid()
    {
        CCMPFPHParser parser;
        parser.SetFreqRange(5.0, 65.0);
        // The four values cover remainders 2, 3, 2 and 4 of the whole kHz divided by 5. 5.0022 is
        // cut to 5002 and goes down to 5000, 5.0035 is cut to 5003 and goes up to 5005, and 6.004
        // goes from 6004 up to 6005.
        QCOMPARE(HistoryLoad(parser, HistoryFile({"5.0022", "5.0035", "6.0024", "6.004"},
                                                 {HistoryLevels("Average", 4, "0")})),
                 0u);
        const double expected[4] = {5.000, 5.005, 6.000, 6.005};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::fabs(parser.GetFrequency(i) - expected[i]) < 1e-9, qPrintable(QString::number(i)));
        // HistoryLoad keeps only the id, so LoadText is called directly here to get at the message
        // and detail. QFAIL catches a reader that accepts the pair.
        try
        {
            (void)parser.LoadText(HistoryFile({"5.001", "5.002"}, {HistoryLevels("Average", 2, "0")}));
            QFAIL("accepted");
        }
        catch (const CCMPFPHException& e)
        {
            QVERIFY2(e.GetMessage().find("5.002 MHz") != std::string::npos, e.GetMessage().c_str());
            QCOMPARE(e.GetDetail(), std::string(PlanEditorText(IDS_HISTPLAN_SELECT_OTHER)));
        }
    }

    void levelUnits_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("dBmV");
        // The same 40 gives three results in dBmV: 40 - 60 = -20 from dBuV, 40 unchanged without a
        // unit, and 40 + 48.75 = 88.75 from dBm.
        QTest::newRow("Maximum (dBuV)") << "Maximum (dBuV)" << -20.0;
        QTest::newRow("Average without a unit") << "Average" << 40.0;
        QTest::newRow("Minimum (dBm)") << "Minimum (dBm)" << 88.75;
    }
    void levelUnits()
    {
        QFETCH(QString, label);
        QFETCH(double, dBmV);
        CCMPFPHParser parser;
        parser.SetFreqRange(5.0, 65.0);
        QCOMPARE(HistoryLoad(parser, HistoryFile({"10"}, {label.toStdString() + ",40,"})), 0u);
        QVERIFY2(std::fabs(parser.GetLevel(0) - dBmV) < 1e-9,
                 qPrintable(QString::number(parser.GetLevel(0))));
    }

    // -95 dBmV: 5 below leaves the range, 5 above stays inside.
    void thresholdRange()
    {
        CCMPFPHParser parser;
        parser.SetFreqRange(5.0, 65.0);
        QCOMPARE(HistoryLoad(parser, HistoryFile({"10", "20"}, {"Average (dBmV),0,-95,"})), 0u);
        std::string message;
        // FALSE puts the threshold below the trace. At 10 MHz 0 - 5 = -5 is fine, but at 20 MHz
        // -95 - 5 = -100 falls under -99, so the message must name 20.000 MHz. With TRUE the same
        // point gives -90 and passes.
        QVERIFY(!parser.CheckThresholdRange(FALSE, 5.0, "Threshold 3", message));
        QVERIFY2(message.find("An error has occurred with Threshold 3 for frequency 20.000 MHz.") == 0,
                 message.c_str());
        QVERIFY(message.find("-99.0 dBmV to 99.0 dBmV.\n\nPlease select a different delta") !=
                std::string::npos);
        QVERIFY(parser.CheckThresholdRange(TRUE, 5.0, "Threshold 3", message));
    }

    // Every old measurement goes, one per frequency comes, the header is enabled; an enabled threshold
    // follows the trace, a disabled one keeps the default measurement's values.
    void generatedPlan()
    {
        auto& port = m_site.plans->ports[kEditorPort];
        SeedEditorPort(port, {30.0, 31.0, 32.0});
        // The port starts switched off, so the enabled state checked after GeneratePlan can only
        // come from generating.
        port.header.enabled = 0;
        m_site.plans->defaultRecord = plans::PlanPoint(0, 5.0);
        // Threshold 2 of the default measurement gets values that differ from the settings below,
        // so -7.5 and 9 found later show that a disabled threshold was left as the default has it.
        m_site.plans->defaultRecord.measLimit[1] = B::MONITORING_PLAN_MEAS_LIMIT_TAG{1, 0, -7.5, 3, 2, 9};
        CMonitoringPlan plan;
        QVERIFY(plan.GetLatest(kEditorPort, m_site.PlanEdit(), FALSE));
        CCMPFPHParser parser;
        parser.SetFreqRange(5.0, 65.0);
        QCOMPARE(HistoryLoad(parser, HistoryFile({"10", "20.0024"}, {"Average (dBmV),1,-2,"})), 0u);
        CMPFPHSettings settings;
        settings.thresholds[0] = {6.0, 1, 1, 2, 4, 3, 1};
        settings.interval = {2.5, 0, 1, 0, 1};
        parser.GeneratePlan(settings, plan);
        QCOMPARE(plan.IsMonitoringEnabled(), 1L);
        QCOMPARE(CMonitoringPlanIter(plan, CMonitoringPlanIter::MP_ITER_PRESENT).Count(), 2);
        QVERIFY(!plan.HasFrequency(30.0));
        QVERIFY(plan.HasFrequency(20.0));
        // The count above used up its own temporary iterator; this one starts afresh. Next() gives
        // a slot number and a negative value at the end.
        CMonitoringPlanIter present(plan, CMonitoringPlanIter::MP_ITER_PRESENT);
        int found = 0;
        for (int slot = present.Next(); slot >= 0; slot = present.Next())
        {
            const CMPMeasurement& m = plan.GetAt(slot);
            long state = 0;
            short op = 0;
            double level = 0.0;
            unsigned long z = 0, x = 0, y = 0;
            m.GetLimit(0, state, op, level, z, x, y);
            // The expected trace level is picked by frequency, not by slot, so the check holds in
            // whichever order the measurements are stored: 1 for 10 MHz and -2 for 20 MHz.
            // Threshold 1 must then be at 7 and 4.
            const double trace = m.GetRecord()->freq < 15.0 ? 1.0 : -2.0;
            QCOMPARE(state, 1L);
            QCOMPARE(op, short(1));
            QCOMPARE(level, trace + 6.0);
            QCOMPARE(z, 3UL);
            QCOMPARE(x, 2UL);
            QCOMPARE(y, 4UL);
            m.GetLimit(1, state, op, level, z, x, y);
            QCOMPARE(level, -7.5);
            QCOMPARE(y, 9UL);
            short archState = 0, archOp = 0;
            unsigned short stat = 0;
            m.GetArchLimit(archState, stat, archOp, level);
            QCOMPARE(archState, short(1));
            QCOMPARE(stat, static_cast<unsigned short>(1));
            // The interval setting lies 2.5 below the trace, which gives -1.5 at 10 MHz and -4.5
            // at 20 MHz.
            QCOMPARE(level, trace - 2.5);
            ++found;
        }
        // Without this count the checks in the loop would pass unnoticed if the iterator returned
        // nothing.
        QCOMPARE(found, 2);
        // Also with every threshold disabled the plan is replaced and switched on.
        SeedEditorPort(port, {30.0});
        port.header.enabled = 0;
        QVERIFY(plan.GetLatest(kEditorPort, m_site.PlanEdit(), FALSE));
        // The parser still holds the file loaded above, so it can generate a second plan without
        // reading again.
        parser.GeneratePlan(CMPFPHSettings(), plan);
        QCOMPARE(plan.IsMonitoringEnabled(), 1L);
        QVERIFY(!plan.HasFrequency(30.0));
        QVERIFY(plan.IsModified());
    }

    // The wizard as a user goes through it: a refused file keeps the first page, X 3 of Y 2 on page 2 names
    // the fixed "Threshold 2", -95 dBmV with 5 below refuses page 3; Finish sets the five settings.
    void wizardPages()
    {
        // Stands in for message boxes and file dialogs: it records what was asked and answers from
        // a queue, so no dialog waits for a user.
        zp::ui::CRecordingUiService ui;
        const std::string bad = WriteHistory("bad.csv", HistoryFile({"10"}, {"Peak (dBmV),1,"}));
        const std::string good =
            WriteHistory("good.csv", HistoryFile({"10", "20"}, {"Average (dBmV),0,-95,"}, true));
        CCMPFPHPropertySheet sheet(nullptr, 0);
        sheet.SetFreqRange(5.0, 65.0);
        int result = 0;
        QVERIFY(RunWhenShown(
            sheet,
            [&]
            {
                auto next = [&] { sheet.GetButton(zp::ui::ID_WIZNEXT)->click(); };
                // With no file chosen the wizard offers no button. A disabled Qt button ignores
                // click(), so the parse error after the first next() also shows that typing a path
                // turned Next on.
                QCOMPARE(sheet.GetWizardButtons(), DWORD(0));
                SaveScreenshot(&sheet, "AldmoorPlanEditor-wizard-file");
                QTest::keyClicks(sheet.m_filePage.GetPathEdit(), QString::fromStdString(bad));
                next();
                QCOMPARE(sheet.GetActiveIndex(), 0);
                QCOMPARE(ui.messageBoxes.size(), size_t(1));
                QCOMPARE(ui.messageBoxes[0].caption, std::string("Parse Error"));
                QVERIFY(ui.messageBoxes[0].text.find(PlanEditorText(IDS_HISTPLAN_BAD_TRACE)) == 0);
                // The answer must be queued before OnBrowse() asks for it. The file is already
                // loaded when OnBrowse() returns, before Next is pressed.
                ui.QueueFileName(good);
                sheet.m_filePage.OnBrowse();
                QVERIFY(sheet.m_filePage.IsLoaded());
                QCOMPARE(ui.fileDialogs.back().request.title,
                         std::string("Select a Performance History file"));
                QVERIFY(ui.fileDialogs.back().request.bOpen);
                QVERIFY2(ui.fileDialogs.back().request.fileName.find("Exports/") != std::string::npos,
                         ui.fileDialogs.back().request.fileName.c_str());
                next();
                QCOMPARE(sheet.GetActiveIndex(), 1);
                SaveScreenshot(&sheet, "AldmoorPlanEditor-wizard-threshold1");
                next(); // threshold 1 disabled
                QCOMPARE(sheet.GetActiveIndex(), 2);
                SaveScreenshot(&sheet, "AldmoorPlanEditor-wizard-threshold2");
                static_cast<QAbstractButton*>(sheet.m_threshold2Page.GetDlgItem(1491))->click();
                // static_cast checks nothing at run time, so each id must belong to a control of
                // the named type. Here 1525 takes X and 1526 takes Y; 3 of 2 keeps the page, and 3
                // of 4 lets it go on.
                static_cast<QLineEdit*>(sheet.m_threshold2Page.GetDlgItem(1525))->setText("3");
                static_cast<QLineEdit*>(sheet.m_threshold2Page.GetDlgItem(1526))->setText("2");
                next();
                QCOMPARE(sheet.GetActiveIndex(), 2);
                QVERIFY2(ui.messageBoxes.back().text.find("parameter for Threshold 2 has an X") !=
                             std::string::npos,
                         ui.messageBoxes.back().text.c_str());
                static_cast<QLineEdit*>(sheet.m_threshold2Page.GetDlgItem(1526))->setText("4");
                next();
                QCOMPARE(sheet.GetActiveIndex(), 3);
                SaveScreenshot(&sheet, "AldmoorPlanEditor-wizard-threshold3");
                static_cast<QAbstractButton*>(sheet.m_threshold3Page.GetDlgItem(1494))->click();
                static_cast<QLineEdit*>(sheet.m_threshold3Page.GetDlgItem(1512))->setText("5");
                // Entry 1 places the threshold below the trace, where -95 - 5 = -100 is out of
                // range. Entry 0 places it above, where the levels are 5 and -90, so the same
                // delta is accepted.
                static_cast<QComboBox*>(sheet.m_threshold3Page.GetDlgItem(1514))->setCurrentIndex(1); // below
                next();
                QCOMPARE(sheet.GetActiveIndex(), 3);
                QVERIFY(ui.messageBoxes.back().text.find("An error has occurred with Threshold 3") == 0);
                static_cast<QComboBox*>(sheet.m_threshold3Page.GetDlgItem(1514))->setCurrentIndex(0); // above
                next();
                QCOMPARE(sheet.GetActiveIndex(), 4);
                SaveScreenshot(&sheet, "AldmoorPlanEditor-wizard-threshold4");
                next();
                QCOMPARE(sheet.GetActiveIndex(), 5);
                SaveScreenshot(&sheet, "AldmoorPlanEditor-wizard-interval");
                sheet.GetButton(zp::ui::ID_WIZFINISH)->click();
            },
            &result));
        QCOMPARE(result, zp::ui::ID_WIZFINISH);
        // The sheet object outlives its run, so the settings can be read after Finish. Thresholds
        // count from zero here, while their pages have indices 1 to 4 because the file page is 0.
        const CMPFPHSettings& s = sheet.m_settings;
        QCOMPARE(s.thresholds[0].enabled, 0);
        QCOMPARE(s.thresholds[1].enabled, 1);
        QCOMPARE(s.thresholds[1].x, 3);
        QCOMPARE(s.thresholds[1].y, 4);
        QCOMPARE(s.thresholds[2].enabled, 1);
        QCOMPARE(s.thresholds[2].delta, 5.0);
        QCOMPARE(s.thresholds[2].followsAbove, 1);
        QCOMPARE(s.interval.enabled, 0);
    }
};

ZP_QTEST_SUITE(AldmoorPlanEditorHistory, AldmoorPlanEditorHistoryTest)
#include "PlanEditorHistoryTest.moc"
