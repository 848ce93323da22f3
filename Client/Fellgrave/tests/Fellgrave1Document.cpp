// The document: the alarm ids of Run's VARIANT, the threshold names, the connect results and their texts,
// and the launches of the performance history viewer and the spectrum analyzer viewer (offscreen).
#include "FellgraveFakes.h"

#include "Client/Fellgrave/EAViews.h"

#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QApplication>

// Drives the document through Run and RunWithThreshNames against a scripted alarm site and reads
// the outcome from the fakes around it. What goes in is the site's list, its result code and the
// caller's VARIANT; what comes out is the ids the site was asked for, the recorded message boxes,
// the quit count and the launcher's call strings. Each slot creates scratch hives before its
// documents, and a recording UI service stands in for real message boxes. Rigs are not shared
// between slots, so counts start afresh.
class Fellgrave1Document : public QObject
{
    Q_OBJECT

private slots:
    void RunTakesTheAlarmIdsOnlyFromTheClientsArray()
    {
        zp::ui::testing::CScratchHives hives;
        zp::ui::CRecordingUiService ui;
        // VT_ARRAY alone is 0x2000, while VT_ARRAY | VT_UI4 is 0x2013. The document compares the
        // whole type, so the more precisely typed array is the one it ignores.
        FgIds exact({1, 2, 3, 4}, VT_ARRAY);
        FgIds typed({1, 2, 3, 4}, VT_ARRAY | VT_UI4);
        FgIds shortArray({1, 2}, VT_ARRAY);
        struct Case
        {
            const char* name;
            const VARIANT* ids;
            std::vector<std::uint32_t> asked;
        };
        // An array is used only with type 0x2000 and four elements. In the other cases here the
        // run goes on with four zeros instead of failing.
        const std::vector<Case> cases = {
            {"empty", nullptr, {0, 0, 0, 0}},
            {"VT_ARRAY | VT_UI4", &typed.value, {0, 0, 0, 0}},
            {"exact 0x2000", &exact.value, {1, 2, 3, 4}},
            {"two elements", &shortArray.value, {0, 0, 0, 0}},
        };
        for (const Case& c : cases)
        {
            // A fresh rig per case keeps the ids of the previous case from satisfying this
            // comparison.
            FgRig rig;
            rig.site.list = {{5, 0, 1, 2}};
            rig.doc.Run(9, "zephrin", "Port", 55, c.ids, 0, 0);
            QVERIFY2(rig.site.askedIds == c.asked, c.name);
        }
    }

    void RunWithThreshNamesShowsTheListTwiceWithTheNames()
    {
        zp::ui::testing::CScratchHives hives;
        zp::ui::CRecordingUiService ui;
        FgRig rig;
        // The second number is a zero-based threshold index: 2 picks "Critical" from the four
        // names below.
        rig.site.list = {{5, 2, 1, 2}};
        ZP_CEA2Views views(rig.doc);
        struct Counter final : IEADocView
        {
            // Other hints pass through here too, so only the list hint is counted.
            void OnUpdate(IEADocView*, int hint) override { count += hint == EA_HINT_LIST ? 1 : 0; }
            int count = 0;
        } counter;
        rig.doc.AddView(&counter);
        FgNames names({"Minor", "Major", "Critical", "Ingress"});
        // This single call must produce two list hints, so a view has to cope with being refilled
        // twice in a row.
        QCOMPARE(rig.doc.RunWithThreshNames(9, "zephrin", "Port", 55, nullptr, 1, 0, &names.value), S_OK);
        QCOMPARE(counter.count, 2);
        QCOMPARE(views.List()->GetItemText(0, 0), std::string("Critical"));
        QCOMPARE(rig.doc.ThresholdName(3), std::string("Ingress"));
        // A short names array fails after the run.
        FgNames three({"a", "b", "c"});
        QVERIFY(FAILED(rig.doc.RunWithThreshNames(9, "zephrin", "Port", 55, nullptr, 1, 0, &three.value)));
        // The counter is declared after the rig and is destroyed before it, so the document must
        // drop its pointer first.
        rig.doc.RemoveView(&counter);
    }

    void ConnectResultsAndTheirTexts()
    {
        zp::ui::testing::CScratchHives hives;
        struct Case
        {
            unsigned hr;
            std::string text;
            // True where the code is only a warning: the text is shown, the list is still filled
            // and the program stays. False means the text, no rows and one quit.
            bool listed;
        };
        const std::vector<Case> cases = {
            {0x80043003u,
             "At least one of the threshold violations is not available at this time. Please try later.",
             true},
            {0x80043000u, "Latest Enhanced Alarm data is not available because QNB is unreachable!", true},
            {0x80043001u, "Latest Enhanced Alarm data is not available because Brenmarsh is unreachable!",
             true},
            {0x80070005u, "DCOM Failure 80070005", false},
        };
        for (const Case& c : cases)
        {
            zp::ui::CRecordingUiService ui;
            FgRig rig;
            rig.site.list = {{5, 0, 1, 2}};
            rig.site.listHr = static_cast<HRESULT>(c.hr);
            ZP_CEA2Views views(rig.doc);
            rig.doc.Run(9, "zephrin", "Port", 55, nullptr, 0, 0);
            // QVERIFY leaves the slot when it fails, so the first box is not read from an empty
            // vector.
            QVERIFY(!ui.messageBoxes.empty());
            QCOMPARE(ui.messageBoxes[0].text, c.text);
            QCOMPARE(views.List()->GetItemCount(), c.listed ? 1 : 0);
            QCOMPARE(rig.quits, c.listed ? 0 : 1);
        }
        {
            // A list request busy for 181 s of injected time: connect fails with the busy code, and the end.
            zp::ui::CRecordingUiService ui;
            FgRig rig;
            rig.site.listHr = static_cast<HRESULT>(0x8001010A);
            // The busy code has to persist over repeated requests, otherwise the waiting time
            // would never run out.
            rig.site.listHrStays = true;
            time_t now = 1000;
            // The wait callback ignores its argument and moves the clock by one second. The
            // retries therefore take no real time and can be counted exactly, 181 in all.
            rig.doc.AlarmData().SetClock([&now] { return now; }, [&now](int) { now += 1; });
            rig.doc.Run(9, "zephrin", "Port", 55, nullptr, 0, 0);
            QCOMPARE(ui.messageBoxes.size(), std::size_t(1));
            QCOMPARE(ui.messageBoxes[0].text, std::string("DCOM Failure 8001010a"));
            QCOMPARE(rig.quits, 1);
            QCOMPARE(rig.site.listCalls, 181);
        }
        // The missing registry identity: its text, then the (empty) list.
        zp::ui::CRecordingUiService ui;
        FgRig rig;
        rig.doc.AlarmData().SetServerInfoSource(nullptr);
        rig.doc.Run(9, "zephrin", "Port", 55, nullptr, 0, 0);
        // An empty list has a message of its own, so only the first box is compared here.
        QCOMPARE(
            ui.messageBoxes[0].text,
            std::string("Cannot initialize Zephrin Client. Server information is missing in the registry!"));
    }

    void UnitsOutsideTheTablesAreDbmv()
    {
        zp::ui::testing::CScratchHives hives;
        zp::ui::CRecordingUiService ui;
        FgRig rig;
        rig.site.list = {{5, 0, 1, 2}};
        // 7 falls back to 0. The second Run on the same document shows that the fallback does not
        // stick: 2 is taken as given.
        rig.doc.Run(9, "zephrin", "Port", 55, nullptr, 0, 7);
        QCOMPARE(rig.doc.LevelUnits(), short(0));
        rig.doc.Run(9, "zephrin", "Port", 55, nullptr, 0, 2);
        QCOMPARE(rig.doc.LevelUnits(), short(2));
    }

    void TheTwoViewerLaunches()
    {
        zp::ui::testing::CScratchHives hives;
        zp::ui::CRecordingUiService ui;
        FgRig rig;
        rig.site.list = {{5, 0, 1, 2}};
        rig.doc.SetFreqRange(5, 65);
        FgNames names({"Minor", "Major", "Critical", "Ingress"});
        (void)rig.doc.RunWithThreshNames(9, "zephrin", "Node 1 Port 1", 55, nullptr, 1, 1, &names.value);
        QVERIFY(rig.doc.OnCommand(EA_CMD_PERFORMANCE_HISTORY));
        QVERIFY(rig.doc.OnCommand(EA_CMD_SPECTRUM_ANALYZER));
        // Each viewer gets the frequency range before its launch. The launch arguments differ in
        // order: the history viewer takes the port name before the 1 and ends with the names, the
        // analyzer takes the 1 first and gets no names.
        const std::vector<std::string> expected = {
            "IPerformanceStatisticsView.SetFreqRange(5, 65)",
            "IPerformanceStatisticsView.LaunchPSVWithThreshNames(55, {E1E1F603-5464-11D1-B74D-00A0C909E2DC}, "
            "zephrin, 9, Node 1 Port 1, 1, [Minor, Major, Critical, Ingress])",
            "ISpectrumAnalyzer.SetFreqRange(5, 65)",
            "ISpectrumAnalyzer.Launch(55, {E1E1F603-5464-11D1-B74D-00A0C909E2DC}, zephrin, 9, 1, Node 1 Port "
            "1)",
        };
        QCOMPARE(rig.launcher.calls, expected);
        QVERIFY(ui.messageBoxes.empty());
    }
};

// Q_OBJECT is used inside a .cpp file, so the generated moc source has to be included after the
// complete class.
ZP_QTEST_SUITE(Fellgrave1Document, Fellgrave1Document)
#include "Fellgrave1Document.moc"
