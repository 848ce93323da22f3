// The document: its launches and their stored values, the threshold names on the menus, RunGraph's
// permission check and the fetch of the graph type, the export, and the about box (offscreen).
#include "KestlingFakes.h"

#include "Client/Kestling/MainFrame.h"

#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <filesystem>
#include <fstream>

namespace
{
constexpr const char* kDocFront = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";

// A VARIANT holding a 1-D array of the names.
struct CDocNames
{
    // Builds a zero-based vector, so the names A, B, C, D sit at indexes 0 to 3. The variant takes
    // the array over at the end, and a test must keep the object alive for as long as the document
    // reads its address.
    explicit CDocNames(const std::vector<std::string>& names)
    {
        VariantInit(&value);
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(names.size()));
        for (LONG i = 0; i < static_cast<LONG>(names.size()); ++i)
        {
            const std::string& name = names[static_cast<std::size_t>(i)];
            // The length is passed explicitly, so the copy does not depend on a terminating null.
            BSTR text = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
            (void)SafeArrayPutElement(array, &i, text);
            // SafeArrayPutElement stores its own copy of a BSTR, so the local string has to be
            // freed in each round or it would leak.
            SysFreeString(text);
        }
        // The type tag and the pointer belong together: VariantClear uses the tag to decide that
        // it must destroy the array and the strings in it.
        value.vt = VT_ARRAY | VT_BSTR;
        value.parray = array;
    }
    ~CDocNames() { (void)VariantClear(&value); }
    VARIANT value;
};

// The menu bar of the viewer's frame: View > Thresholds and Marker with the four threshold items.
struct CDocMenus
{
    // With withView false the same submenu hangs under "&Graph", so a search for "&View" finds
    // nothing. In both layouts "&Marker" is the second entry of the bar, index 1.
    explicit CDocMenus(bool withView)
    {
        // This local hides the member of the same name, which is why the results are stored
        // through this-> at the end.
        QMenu* thresholds = nullptr;
        if (withView)
            thresholds = bar.addMenu("&View")->addMenu("T&hresholds");
        else
            thresholds = bar.addMenu("&Graph")->addMenu("T&hresholds");
        QMenu* marker = bar.addMenu("&Marker");
        for (int i = 1; i <= 4; ++i)
        {
            // Only %1 is replaced, the ampersand stays as the mnemonic: i = 3 gives "Threshold
            // &3".
            thresholds->addAction(QString("Threshold &%1").arg(i));
            marker->addAction(QString("Threshold &%1").arg(i));
        }
        this->thresholds = thresholds;
        this->marker = marker;
    }
    // Returns the raw texts in menu order, ampersands included, so comparisons must spell the
    // mnemonics out.
    QStringList Texts(QMenu* menu) const
    {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        return texts;
    }
    // The bar owns the menus created through addMenu, so the two raw pointers below are valid only
    // while it lives.
    QMenuBar bar;
    QMenu* thresholds = nullptr;
    QMenu* marker = nullptr;
};

struct CDocRig
{
    CDocRig()
    {
        app.SetFrame(&frame);
        app.SetServerInfoSource(FakePSVServerInfo);
        // An empty pause keeps repeated connection checks from slowing the tests down.
        app.SetCheckPause([] {});
    }
    CFakePSVServer server;
    CFakePSVFrame frame;
    CPerformanceStatisticsViewApp app{server};
    CPerformanceStatisticsViewDoc doc{app};
    zp::ui::CRecordingUiService ui;
};
} // namespace

// Each private slot is run by Qt Test as a test of its own. The slots build their own objects and
// share no state, so they can be reordered or run singly.
class KestlingGraphs1Document : public QObject
{
    Q_OBJECT

private slots:
    void LaunchUnitsGiveTheLevelOffsets()
    {
        // Unit 3 stands for a value without an offset of its own: it must give 0.0, as unit 0
        // does.
        const std::pair<short, double> cases[] = {{1, -48.75}, {2, 60.0}, {0, 0.0}, {3, 0.0}};
        for (const auto& [units, offset] : cases)
        {
            // A new rig for each case, so an offset set by an earlier launch cannot make a later
            // case pass.
            CDocRig rig;
            rig.doc.LaunchPSV(7, kDocFront, "srv", 11, "Port 3", units);
            QCOMPARE(rig.app.GetLevelOffset(), offset);
        }
    }

    void LaunchPSVStoresTheLaunchAndPostsNewGraph()
    {
        CDocRig rig;
        rig.doc.LaunchPSV(7, kDocFront, "srv", 11, "Port 3", 0);
        QCOMPARE(rig.frame.title, std::string("Performance History - Port 3"));
        QCOMPARE(rig.app.GetPortUid(), 7L);
        QCOMPARE(rig.app.GetToken(), 11L);
        QCOMPARE(rig.app.GetLabel(), std::string("Port 3"));
        QCOMPARE(rig.app.GetServerName(), std::string("srv"));
        QCOMPARE(rig.app.GetClockServerName(), std::string("srv"));
        QCOMPARE(rig.app.GetServerClassId(), std::string(kDocFront));
        QVERIFY(!rig.app.LaunchState().bLaunchDate);
        QCOMPARE(rig.frame.newGraphsPosted, 1);
        QCOMPARE(rig.frame.quits, 0);
        QVERIFY(rig.ui.messageBoxes.empty());
        // The check list is empty and so answers S_OK at once; the launch must get by with a
        // single connect.
        QCOMPARE(rig.server.record.connects.size(), std::size_t{1});
    }

    void LaunchWithDatesIgnoresTheStopDateAndKeepsTheTitle()
    {
        std::vector<CPSVLaunchState> states;
        for (const double stop : {46200.0, 47000.25})
        {
            CDocRig rig;
            rig.doc.LaunchWithDates(7, kDocFront, "srv", 11, "Port 3", 46190.5, stop, 2);
            QCOMPARE(rig.frame.title, std::string());
            QCOMPARE(rig.frame.requestResets, 1);
            QCOMPARE(rig.frame.newGraphsPosted, 1);
            QCOMPARE(rig.app.GetLevelOffset(), 60.0);
            // Keeps a copy of the state, since the rig and its application end with this round of
            // the loop.
            states.push_back(rig.app.LaunchState());
        }
        QVERIFY(states[0].bLaunchDate && states[1].bLaunchDate);
        QCOMPARE(states[0].launchDate.m_dtValue.m_dt, 46190.5);
        QCOMPARE(states[1].launchDate.m_dtValue.m_dt, 46190.5);
    }

    void AFailedConnectionPostsNoNewGraph()
    {
        CDocRig rig;
        // Any failing HRESULT will do: the factory returns it before a data view is made, so the
        // launch never gets as far as PSVConnect.
        rig.server.createResult = static_cast<HRESULT>(0x80040154u);
        rig.doc.LaunchPSV(7, kDocFront, "srv", 11, "Port 3", 0);
        QCOMPARE(rig.frame.newGraphsPosted, 0);
        QVERIFY(rig.frame.quits >= 1);
        QCOMPARE(rig.ui.messageBoxes.size(), std::size_t{1});
    }

    // The first launch with names replaces the menu texts. The second one still replaces the
    // stored names, so index 3 reads "Z" while the menus go on showing "D".
    void ThresholdNamesRetitleBothMenusOnce()
    {
        CDocRig rig;
        CDocMenus menus(true);
        rig.frame.menuBar = &menus.bar;
        CDocNames names({"A", "B", "C", "D"});
        QCOMPARE(rig.doc.LaunchPSVWithThreshNames(7, kDocFront, "srv", 11, "P", 0, &names.value), S_OK);
        const QStringList expected = {"A", "B", "C", "D"};
        QCOMPARE(menus.Texts(menus.thresholds), expected);
        QCOMPARE(menus.Texts(menus.marker), expected);
        CDocNames others({"W", "X", "Y", "Z"});
        QCOMPARE(rig.doc.LaunchWithDatesAndThreshNames(7, kDocFront, "srv", 11, "P", 46190.0, 46191.0, 0,
                                                       &others.value),
                 S_OK);
        QCOMPARE(menus.Texts(menus.thresholds), expected);
        QCOMPARE(menus.Texts(menus.marker), expected);
        QCOMPARE(rig.doc.GetThresholdNames()[3], std::string("Z"));
    }

    // Without a "&View" entry the Marker menu must stay unchanged too, although it is there and
    // could be found.
    void AMenuWithoutViewIsLeftAlone()
    {
        CDocRig rig;
        CDocMenus menus(false);
        rig.frame.menuBar = &menus.bar;
        CDocNames names({"A", "B", "C", "D"});
        QCOMPARE(rig.doc.LaunchPSVWithThreshNames(7, kDocFront, "srv", 11, "P", 0, &names.value), S_OK);
        const QStringList untouched = {"Threshold &1", "Threshold &2", "Threshold &3", "Threshold &4"};
        QCOMPARE(menus.Texts(menus.thresholds), untouched);
        QCOMPARE(menus.Texts(menus.marker), untouched);
        // The index counts from 0, with "&Graph" before it. The comparison includes the ampersand
        // and the case, and -1 means not found.
        QCOMPARE(CPerformanceStatisticsViewDoc::FindMenuItem(&menus.bar, "&Marker"), 1);
        QCOMPARE(CPerformanceStatisticsViewDoc::FindMenuItem(&menus.bar, "&marker"), -1);
    }

    // Three names fill indexes 0 to 2, so reading the fourth fails. The order of work shows in
    // what remains: the launch has run, the names read so far are stored, and the menus are
    // untouched.
    void AShortArrayEndsTheCallWithAnErrorAfterTheLaunch()
    {
        CDocRig rig;
        CDocMenus menus(true);
        rig.frame.menuBar = &menus.bar;
        CDocNames names({"A", "B", "C"});
        const HRESULT hr = rig.doc.LaunchPSVWithThreshNames(7, kDocFront, "srv", 11, "P", 0, &names.value);
        QVERIFY(FAILED(hr));
        QCOMPARE(rig.frame.newGraphsPosted, 1); // the launch ran
        QCOMPARE(rig.doc.GetThresholdNames()[0], std::string("A"));
        QCOMPARE(rig.doc.GetThresholdNames()[2], std::string("C"));
        QCOMPARE(rig.doc.GetThresholdNames()[3], std::string());
        QCOMPARE(menus.Texts(menus.marker)[0], QString("Threshold &1"));
        QVERIFY(FAILED(rig.doc.LaunchPSVWithThreshNames(7, kDocFront, "srv", 11, "P", 0, nullptr)));
    }

    void RunGraphRefusedShowsItsMessageAndQuits()
    {
        struct Case
        {
            long granted;
            long code;
            HRESULT hr;
            bool graphShown;
            const char* message;
        };
        // The third and fourth rows have granted = 1 and must still be refused: a nonzero code or
        // a failing call outweighs the grant. Code 30 has its own message, while code 5 and the
        // failed call share the general one.
        const Case cases[] = {
            {0, 0, S_OK, false,
             "You do not have permission to launch Performance History. Please contact your system "
             "administrator for more information.\n"},
            {0, 30, S_OK, true,
             "Security check failed. The administrator may have logged you off of the system, or your "
             "session "
             "may have timed out.\n"},
            {1, 5, S_OK, false, "Permission check failed. Unknown error"},
            {1, 0, static_cast<HRESULT>(0x800706BAu), false, "Permission check failed. Unknown error"},
        };
        for (const Case& c : cases)
        {
            CDocRig rig;
            rig.server.granted = c.granted;
            rig.server.code = c.code;
            rig.server.permissionResult = c.hr;
            CFakePSVFetch fetch;
            rig.doc.SetFetchDialog(0, &fetch);
            rig.doc.LaunchPSV(7, kDocFront, "srv", 11, "P", 0);
            // Set after the launch and just before RunGraph, so the launch cannot change the value
            // the case needs.
            rig.app.SetFirstGraph(!c.graphShown);
            QCOMPARE(rig.doc.RunGraph(CGraphRequest()), FALSE);
            QCOMPARE(rig.ui.messageBoxes.size(), std::size_t{1});
            QCOMPARE(rig.ui.messageBoxes[0].text, std::string(c.message));
            QCOMPARE(rig.frame.quits, 1);
            QCOMPARE(fetch.runs, 0);
            // The wait cursor must be released on the refusal path as well, hence a depth back at
            // 0.
            QCOMPARE(rig.ui.nWaitDepth, 0);
            QCOMPARE(rig.server.record.permissionBits.back(), 0x40L);
        }
    }

    void RunGraphFetchesThroughTheDialogOfTheType()
    {
        CDocRig rig;
        CFakePSVFetch summary;
        rig.doc.SetFetchDialog(0, &summary);
        rig.doc.LaunchPSV(7, kDocFront, "srv", 11, "P", 0);
        // The graph type is left at its default, which must select the dialog registered for type
        // 0.
        CGraphRequest request;
        request.m_dFrequency = 42.0;
        QCOMPARE(rig.doc.RunGraph(request), TRUE);
        QCOMPARE(summary.runs, 1);
        QCOMPARE(summary.request.m_dFrequency, 42.0);
        QCOMPARE(rig.frame.fetchedGraphType, 0);
        QCOMPARE(rig.frame.chartResets, 1);
        QCOMPARE(rig.frame.viewsShown, 1);
        // The permission is still granted here, so the FALSE that follows comes from the dialog's
        // own result.
        summary.result = FALSE;
        QCOMPARE(rig.doc.RunGraph(request), FALSE);
        // A type whose dialog is not there, and a type outside 0..5: FALSE without a message.
        request.m_nGraphType = 3;
        QCOMPARE(rig.doc.RunGraph(request), FALSE);
        request.m_nGraphType = 9;
        QCOMPARE(rig.doc.RunGraph(request), FALSE);
        QVERIFY(rig.ui.messageBoxes.empty());
        QCOMPARE(rig.frame.quits, 0);
    }

    void PerGraphTypeQuestionsGoThroughTheFetchDialogs()
    {
        CDocRig rig;
        QCOMPARE(rig.doc.GetStartFrequency(0), 0.0); // nothing fetched: no element read
        QCOMPARE(rig.doc.GetStopFrequency(2), 0.0);
        // Type 1 has no dialog here and still answers 5.0, unlike types 0 and 2, which fall back
        // to 0.0.
        QCOMPARE(rig.doc.GetStartFrequency(1), 5.0);
        CFakePSVFetch detail;
        detail.frequencies = {5.0, 7.5, 42.0};
        rig.doc.SetFetchDialog(2, &detail);
        QCOMPARE(rig.doc.GetFrequencyCount(2), 3);
        QCOMPARE(rig.doc.GetStartFrequency(2), 5.0);
        QCOMPARE(rig.doc.GetStopFrequency(2), 42.0);
        // Compares addresses: the document must pass on the dialog's own array, not a copy.
        QCOMPARE(rig.doc.GetFrequencyArray(2), detail.frequencies.data());
        QCOMPARE(rig.doc.GetFreqRangeStart(), 0.0);
        rig.doc.SetFreqRange(5.0, 65.0);
        QCOMPARE(rig.doc.GetFreqRangeStop(), 65.0);
    }

    void ExportToAFolderThatCannotBeWrittenShowsTheFileError()
    {
        zp::ui::testing::CScratchHives hives;
        CDocRig rig;
        CFakePSVFetch summary;
        rig.doc.SetFetchDialog(0, &summary);
        const QTemporaryDir dir;
        const std::string blocker = (std::filesystem::path(dir.path().toStdString()) / "plain-file").string();
        // The temporary stream closes at the end of the statement, leaving a plain file where the
        // first case needs a folder. The second case uses a folder that does not exist.
        std::ofstream(blocker) << "x";
        struct Case
        {
            std::string path;
            std::string message;
        };
        const Case cases[] = {
            {blocker + "/graph.csv", blocker + "/graph.csv was not found."},
            {dir.path().toStdString() + "/missing/graph.csv",
             dir.path().toStdString() + "/missing/graph.csv was not found."},
        };
        for (const Case& c : cases)
        {
            // Cleared for each case so that the count of 1 below belongs to this export alone.
            rig.ui.messageBoxes.clear();
            rig.doc.ExportGraph(0, c.path);
            QCOMPARE(rig.ui.messageBoxes.size(), std::size_t{1});
            QCOMPARE(rig.ui.messageBoxes[0].text, c.message);
            QVERIFY(!std::filesystem::exists(c.path));
        }
        const std::string good = dir.path().toStdString() + "/graph.csv";
        // The counterpart that succeeds. The file is read back right after the call, so the export
        // must have written it out by the time it returns.
        rig.doc.ExportGraph(0, good);
        std::ifstream in(good);
        std::string line;
        std::getline(in, line);
        QCOMPARE(line, std::string("Frequency,Average"));
    }

    void TheAboutBoxShowsTheVersionAndTheBuild()
    {
        CFakePSVServer server;
        CPerformanceStatisticsViewApp app(server);
        CPerformanceStatisticsViewDoc doc(app);
        CPSVMainFrame frame(app, doc);
        app.SetFrame(&frame);
        // Queued before OnAppAbout, which blocks in the dialog's modal loop; the zero timer fires
        // inside that loop, when the box is the active modal widget.
        QTimer::singleShot(
            0,
            []
            {
                auto* about = dynamic_cast<zp::ui::CDialog*>(QApplication::activeModalWidget());
                QVERIFY(about);
                QCOMPARE(about->windowTitle(), QString("About Performance History"));
                auto* version = qobject_cast<QLabel*>(about->GetDlgItem(1029));
                auto* build = qobject_cast<QLabel*>(about->GetDlgItem(1006));
                QVERIFY(version && build);
                QCOMPARE(version->text(), QString("Version 2.7"));
                // Expects two spaces between date and time, a 12-hour clock with AM or PM, and two
                // digits for the day, so a one-digit day needs its leading zero.
                QVERIFY(QRegularExpression("^[A-Z][a-z]{2} \\d{2}, \\d{4}  \\d{2}:\\d{2}:\\d{2} [AP]M$")
                            .match(build->text())
                            .hasMatch());
                zp::ui::testing::SaveScreenshot(about, "KestlingAboutBox");
                // Ends the modal loop, which lets OnAppAbout return to the test.
                about->EndDialog(zp::ui::IDOK);
            });
        app.OnAppAbout();
        // The frame was declared after the application and is destroyed first, so the application
        // must let go of the pointer before that.
        app.SetFrame(nullptr);
    }
};

ZP_QTEST_MAIN(KestlingGraphs1Document)
#include "KestlingGraphs1Document.moc"
