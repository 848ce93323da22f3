// The alarm view fed with the alarm server's notifications over a device tree without servers, and the
// audible alarm with the New Alarm notice through the recording sound service.
#include "Client/Aldmoor/Alarms/AlarmFormListView.h"
#include "Client/Aldmoor/Alarms/AlarmListCtrlEx.h"
#include "Client/Aldmoor/Alarms/AudibleAlarm.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Registry/RegistryKey.h"
#include "Sound/RecordingSoundService.h"
#include "UiTesting.h"

#include <QAction>
#include <QPushButton>
#include <QTreeWidgetItem>

#include <map>
#include <memory>
#include <string>

namespace
{
// The UIDs of the small tree. Port A's is below port B's, which the rebuild test relies on for its
// order.
constexpr long kViewSystem = 1;
constexpr long kViewUnit = 100;
constexpr long kViewCard = 120;
constexpr long kViewPortA = 121;
constexpr long kViewPortB = 122;

// Answers the tree's server questions with fixed values that ignore the UID, so the tree can be
// built without a connection.
class CViewTreeCalls final : public CTreeServerCalls
{
public:
    HRESULT GetCardModel(long, std::string& strModel) override
    {
        strModel = "JBN1";
        return S_OK;
    }
    HRESULT GetSlotNumber(long, short& nSlot) override
    {
        nSlot = 2;
        return S_OK;
    }
    HRESULT GetUnitModel(long, std::string& strModel) override
    {
        strModel = "QNB";
        return S_OK;
    }
};

// A tree of one unit with a card and two ports, and an alarm view over it that records the counts.
struct AlarmViewRig
{
    std::unique_ptr<CCommandRouter> router;
    std::unique_ptr<CHierarchyFormView> tree;
    std::unique_ptr<CAlarmFormListView> view;
    // The last figures the view reported, in the order critical, major, minor, warning.
    int counts[4] = {};

    // nAllAlarms chooses the list mode: 0 shows one row per element, 1 a row for each alarm.
    explicit AlarmViewRig(int nAllAlarms)
    {
        // The hierarchy table is shared by the whole process, so what an earlier test left in it
        // must go before this tree is built.
        GetHierarchyTable().Clear();
        CCommandRouter::Services services;
        services.hasPrivilege = [](long) { return TRUE; };
        // Copied before services is moved into the router below; both checks grant everything.
        services.checkPrivilegeNow = services.hasPrivilege;
        services.securityToken = [] { return 7L; };
        // The factory returns null for each processor, so the router here has no processors to
        // pass commands to.
        router = std::make_unique<CCommandRouter>(std::move(services),
                                                  [](CCommandRouter::Processor) { return nullptr; });
        CHierarchyFormView::Options treeOptions;
        treeOptions.bConnect = false;
        treeOptions.calls = std::make_unique<CViewTreeCalls>();
        // The tree is given a plain pointer, so the router is declared first in the struct and
        // outlives the tree.
        treeOptions.router = router.get();
        treeOptions.version = {2, 7, 0};
        tree = std::make_unique<CHierarchyFormView>(nullptr, std::move(treeOptions));
        tree->OnInitialUpdate();
        // Nodes go in from the top down, so each parent is already there when its child arrives.
        // The system names itself as its parent.
        tree->NotifyAdd(kViewSystem, kViewSystem, ELEMENT_SYSTEM, 1, 1, 1, 0, 0, "System");
        tree->NotifyAdd(kViewUnit, kViewSystem, ELEMENT_QNB, 1, 1, 1, 0, 0, "Unit");
        tree->NotifyAdd(kViewCard, kViewUnit, ELEMENT_JBN, 1, 1, 1, 0, 0, "JBN 2");
        tree->NotifyAdd(kViewPortA, kViewCard, ELEMENT_JBN_PORT, 1, 1, 1, 0, 0, "JBN 2 Port 1");
        tree->NotifyAdd(kViewPortB, kViewCard, ELEMENT_JBN_PORT, 1, 1, 1, 0, 0, "JBN 2 Port 2");
        CAlarmFormListView::Options options;
        options.bConnect = false;
        options.tree = tree.get();
        options.nAllAlarms = nAllAlarms;
        // The callback holds this, so the rig has to stay where it was built while the view lives.
        // Its destructor and unique_ptr members already rule out copying and moving it.
        options.counts = [this](int c, int ma, int mi, int w)
        {
            counts[0] = c;
            counts[1] = ma;
            counts[2] = mi;
            counts[3] = w;
        };
        view = std::make_unique<CAlarmFormListView>(nullptr, std::move(options));
        view->OnInitialUpdate();
    }
    ~AlarmViewRig()
    {
        // The view goes before the tree because its options point to it, and the shared table is
        // cleared only after both are gone.
        view.reset();
        tree.reset();
        GetHierarchyTable().Clear();
    }
    CAlarmListCtrlEx& List() { return view->List(); }
    // Reads the severity the tree would show from the node's total counts: 0 without alarms, -1
    // when the UID is not in the tree.
    long Severity(long lUid) const
    {
        const CHierarchyNode* node = GetHierarchyTable().Find(lUid);
        return node != nullptr ? SeverityOfCounts(node->m_nTotalAlarms) : -1;
    }
};

// The severity indexes the name array, so it must lie in 0 to 5. Source and event number are the
// same for each alarm, whatever the port or the event text.
CAlarmNode ViewAlarm(long lId, long lUid, int nSeverity, const char* event = "Threshold 1 Violation")
{
    static const char* names[6] = {"None", "Cleared", "Warning", "Minor", "Major", "Critical"};
    CAlarmNode node;
    node.m_lAlarmId = lId;
    node.m_lUID = lUid;
    node.m_nCurrentType = nSeverity;
    node.m_nHighestType = nSeverity;
    node.m_strCurrentType = names[nSeverity];
    node.m_strHighestType = names[nSeverity];
    node.m_strSource = "JBN 2 Port 1";
    node.m_strEvent = event;
    node.m_nEvent = 25;
    node.m_lAckRequired = 1;
    // 46000.25 is six in the morning, and each id adds one second (a day has 86400), so alarm 3 is
    // stamped 06:00:03 and a higher id is a later alarm.
    node.m_AlarmTime.SetOleDate(46000.25 + lId / 86400.0);
    return node;
}
} // namespace

class AlarmViewTest : public QObject
{
    Q_OBJECT

private slots:
    // Port B holds a warning in row 0 and port A a minor in row 1. The major on port A then takes
    // over row 1 instead of adding a third.
    void oneRowModeReplacesInPlace()
    {
        AlarmViewRig rig(0);
        rig.view->NewAlarm(ViewAlarm(1, kViewPortB, 2));
        rig.view->NewAlarm(ViewAlarm(2, kViewPortA, 3));
        QCOMPARE(rig.List().GetItemCount(), 2);
        rig.view->NewAlarm(ViewAlarm(3, kViewPortA, 4, "Threshold 2 Violation"));
        QCOMPARE(rig.List().GetItemCount(), 2);
        QCOMPARE(rig.List().GetItemData(1), 3L); // the port's row keeps its place
        QCOMPARE(rig.List().GetItemImage(1), CAlarmFormListView::GetSeverityImage(4));
        QCOMPARE(rig.List().GetItemText(1, 2), std::string("Major"));
        QCOMPARE(rig.List().GetItemText(1, 6), std::string("3"));
        // The counts cover the alarms in the table, not the rows: the minor hidden behind the
        // major is still counted.
        QCOMPARE(rig.counts[1], 1);
        QCOMPARE(rig.counts[2], 1);
        QCOMPARE(rig.Severity(kViewPortA), 4L);
        // The unit has no alarm of its own; its 4 is the highest severity among the ports below
        // it.
        QCOMPARE(rig.Severity(kViewUnit), 4L);

        rig.view->DeleteAlarm(3, kViewPortA); // the minor comes back into the same row
        QCOMPARE(rig.List().GetItemCount(), 2);
        QCOMPARE(rig.List().GetItemData(1), 2L);
        QCOMPARE(rig.List().GetItemText(1, 2), std::string("Minor"));
        QCOMPARE(rig.Severity(kViewPortA), 3L);
        // Port A's last alarm takes its row along. Only port B's warning is left, in the list and
        // in the counts.
        rig.view->DeleteAlarm(2, kViewPortA);
        QCOMPARE(rig.List().GetItemCount(), 1);
        QCOMPARE(rig.Severity(kViewPortA), 0L);
        QCOMPARE(rig.counts[1] + rig.counts[2], 0);
        QCOMPARE(rig.counts[3], 1);
        zp::ui::testing::SaveScreenshot(rig.view.get(), "AldmoorAlarmListView_OneRow");
    }

    // Follows three alarms through sorting, both rebuild modes and a deletion.
    void allAlarmsModeAndRebuildInTableOrder()
    {
        AlarmViewRig rig(1);
        rig.view->NewAlarm(ViewAlarm(5, kViewPortB, 3));
        rig.view->NewAlarm(ViewAlarm(6, kViewPortA, 4));
        rig.view->NewAlarm(ViewAlarm(7, kViewPortA, 5));
        QCOMPARE(rig.List().GetItemCount(), 3);
        // Column 6 holds the alarm id. The first click sorts it and the second turns the order
        // round.
        rig.view->OnColumnClick(6);
        rig.view->OnColumnClick(6); // descending ids
        QCOMPARE(rig.List().GetItemData(0), 7L);
        rig.view->RebuildAlarmList(TRUE); // ascending UID, arrival order, unsorted
        // The rebuild drops the sort: port A (121) comes first with 6 and 7 as they arrived, then
        // port B (122) with 5.
        QCOMPARE(rig.List().GetItemData(0), 6L);
        QCOMPARE(rig.List().GetItemData(1), 7L);
        QCOMPARE(rig.List().GetItemData(2), 5L);
        // FALSE switches to one row per element while the view is running: port A shows its
        // critical 7 and the major 6 is hidden.
        rig.view->RebuildAlarmList(FALSE);
        QCOMPARE(rig.List().GetItemCount(), 2);
        QCOMPARE(rig.List().GetItemData(0), 7L);
        rig.view->RebuildAlarmList(TRUE);
        rig.view->DeleteAlarm(6, kViewPortA);
        QCOMPARE(rig.List().GetItemCount(), 2);
        QCOMPARE(rig.List().FindAlarmRow(6), -1);
        QCOMPARE(rig.counts[0], 1);
        QCOMPARE(rig.counts[1], 0);
    }

    // An alarm for an element the tree doesn't hold must leave neither a row nor a count, or the
    // totals would include something the user can't reach.
    void elementNotInTheTreeIsIgnored()
    {
        AlarmViewRig rig(1);
        QVERIFY(rig.view->AddAlarm(ViewAlarm(1, 999, 5)) == CAlarmFormListView::AddResult::Ignored);
        QCOMPARE(rig.List().GetItemCount(), 0);
        QCOMPARE(rig.counts[0], 0);
        rig.view->DeleteAlarm(1, 999); // unknown: nothing changes
        QCOMPARE(rig.counts[0], 0);
    }

    // An alarm at severity 0 adds nothing to the tree's counts, so deleting it must take nothing
    // away. Otherwise the port would lose the critical alarm it still has.
    void clearedAlarmLeavesTheTreeCounts()
    {
        AlarmViewRig rig(1);
        rig.view->ActiveAlarm(ViewAlarm(1, kViewPortA, 5));
        rig.view->ActiveAlarm(ViewAlarm(2, kViewPortA, 0)); // de-escalated: current Clear
        QCOMPARE(rig.Severity(kViewPortA), 5L);
        QCOMPARE(rig.Severity(kViewUnit), 5L);
        rig.view->DeleteAlarm(2, kViewPortA);
        QCOMPARE(rig.Severity(kViewPortA), 5L);
        QCOMPARE(rig.counts[0], 1);
    }

    // The label tag has to be switched on before the unit's text can carry the severity, which
    // comes up from the port.
    void renameAndUnitLabel()
    {
        AlarmViewRig rig(1);
        rig.tree->SetDeviceAlarmTags(TRUE);
        rig.view->NewAlarm(ViewAlarm(1, kViewPortA, 5));
        // Changes the source text of rows already shown, without a new alarm.
        rig.view->UpdateSource(kViewPortA, "Renamed");
        QCOMPARE(rig.List().GetItemText(0, 3), std::string("Renamed"));
        QTreeWidgetItem* unit = rig.tree->Item(kViewUnit);
        QVERIFY(unit != nullptr);
        QCOMPARE(unit->text(0), QStringLiteral("Unit (Critical Alarm)"));
    }

    // A list that loses the focus drops its selection, and with nothing selected the context menu
    // is refused.
    void focusLossDeselectsAndNoMenuWithoutSelection()
    {
        AlarmViewRig rig(1);
        rig.view->NewAlarm(ViewAlarm(1, kViewPortA, 5));
        rig.view->show();
        rig.List().setFocus();
        rig.List().selectionModel()->select(rig.List().model()->index(0, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(rig.List().SelectedRows().size(), size_t{1});
        // Sent by hand, so the test doesn't depend on the window system moving the focus.
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(&rig.List(), &out);
        QVERIFY(rig.List().SelectedRows().empty());
        QVERIFY(!rig.view->OnContextMenu(QPoint(10, 10)));
    }
};

class AudibleAlarmTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
    std::unique_ptr<CAldmoorApp> m_app;
    std::unique_ptr<zp::sound::CScopedRecordingSound> m_sound;

    CAudibleAlarm& Audible() { return m_app->GetAudibleAlarm(); }
    // Runs the application's own update of the command. A new QAction is enabled, so a false
    // result can only come from that update.
    bool SilenceEnabled()
    {
        QAction action;
        action.setData(ID_SILENCE_ALARMS);
        zp::ui::CCmdUI ui(&action);
        ui.DoUpdate(*m_app);
        return action.isEnabled();
    }

private slots:
    // The hives and the recording sound service must stand before the application is made, since
    // its audible alarm reads its settings as it is built. The folder and file are then set by
    // hand.
    void init()
    {
        m_hives = std::make_unique<zp::ui::testing::CScratchHives>();
        m_sound = std::make_unique<zp::sound::CScopedRecordingSound>();
        m_app = std::make_unique<CAldmoorApp>();
        Audible().m_strSoundDir = "/site/Client/Sounds";
        Audible().m_strSoundFile = "tone.wav";
    }
    void cleanup()
    {
        // The application goes first: its audible alarm writes its settings back as it goes, and
        // that must still land in the scratch hives.
        m_app.reset();
        m_sound.reset();
        m_hives.reset();
    }

    // In the mode column 0 never plays, 1 plays once and 2 loops until silenced. The notice
    // doesn't depend on the sound: it opens with mode 0 and with no sound file. An unchecked
    // severity or severity 1 gives neither.
    void severityFlagPlayModeAndNotify_data()
    {
        QTest::addColumn<int>("severity");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("notify");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("plays");
        QTest::addColumn<bool>("looping");
        QTest::addColumn<bool>("notice");
        QTest::newRow("warning unchecked") << 2 << false << 2 << true << "tone.wav" << 0 << false << false;
        QTest::newRow("critical, mode never") << 5 << true << 0 << true << "tone.wav" << 0 << false << true;
        QTest::newRow("until silenced") << 5 << true << 2 << false << "tone.wav" << 1 << true << false;
        QTest::newRow("once") << 4 << true << 1 << true << "tone.wav" << 1 << false << true;
        QTest::newRow("empty sound file") << 3 << true << 2 << true << "" << 0 << false << true;
        QTest::newRow("severity cleared") << 1 << true << 2 << true << "tone.wav" << 0 << false << false;
    }
    void severityFlagPlayModeAndNotify()
    {
        QFETCH(int, severity);
        QFETCH(bool, flag);
        QFETCH(int, mode);
        QFETCH(bool, notify);
        QFETCH(QString, file);
        QFETCH(int, plays);
        QFETCH(bool, looping);
        QFETCH(bool, notice);
        AlarmViewRig rig(0);
        Audible().m_bCritical = Audible().m_bMajor = Audible().m_bMinor = Audible().m_bWarning = TRUE;
        // The unchecked row has severity 2, so it is the warning flag that is cleared here after
        // all four were set.
        if (severity >= 2 && severity <= 5 && !flag)
            (severity == 2 ? Audible().m_bWarning : Audible().m_bCritical) = FALSE;
        Audible().m_nPlayMode = mode;
        Audible().m_strSoundFile = file.toStdString();
        m_app->m_bAlarmNotify = notify ? TRUE : FALSE;
        rig.view->NewAlarm(ViewAlarm(1, kViewPortA, severity));
        const auto played = m_sound->Service().Plays();
        QCOMPARE(static_cast<int>(played.size()), plays);
        if (plays > 0)
        {
            // The path is the folder and the file name joined by a slash.
            QCOMPARE(played[0].path, std::string("/site/Client/Sounds/tone.wav"));
            QCOMPARE(played[0].mode == zp::sound::PlayMode::Looping, looping);
        }
        QCOMPARE(m_app->GetAlarmNotice() != nullptr, notice);
        // Silence is offered only while a looping sound runs; a sound played once leaves the
        // command greyed.
        QCOMPARE(SilenceEnabled(), looping);
        if (looping)
        {
            QVERIFY(m_app->RouteCommand(ID_SILENCE_ALARMS));
            // The command must end in a stop request to the sound service, after which it is
            // greyed again.
            QVERIFY(m_sound->Service().Requests().back().bStop);
            QVERIFY(!SilenceEnabled());
        }
        // Closed so that no notice stays open when the next row starts.
        if (QWidget* open = m_app->GetAlarmNotice())
            open->close();
    }

    // ActiveAlarm fills the list without a signal, even with settings under which NewAlarm would
    // play and open the notice.
    void activeAlarmsNeverSound()
    {
        AlarmViewRig rig(1);
        Audible().m_bCritical = TRUE;
        Audible().m_nPlayMode = 1;
        m_app->m_bAlarmNotify = TRUE;
        rig.view->ActiveAlarm(ViewAlarm(1, kViewPortA, 5));
        QCOMPARE(rig.List().GetItemCount(), 1);
        // Requests holds the stops as well as the plays, so the sound service was not called at
        // all.
        QVERIFY(m_sound->Service().Requests().empty());
        QVERIFY(m_app->GetAlarmNotice() == nullptr);
    }

    // Only one notice is open at a time, but each new alarm plays its sound.
    void secondAlarmFocusesTheOpenNoticeAndOkOpensAFreshOne()
    {
        AlarmViewRig rig(1);
        Audible().m_bCritical = TRUE;
        Audible().m_nPlayMode = 1;
        m_app->m_bAlarmNotify = TRUE;
        rig.view->NewAlarm(ViewAlarm(1, kViewPortA, 5));
        // A QPointer turns null when the widget is destroyed, which is how the test sees the
        // notice go after OK.
        QPointer<QWidget> first = m_app->GetAlarmNotice();
        QVERIFY(first);
        zp::ui::testing::SaveScreenshot(first, "AldmoorAlarmListAudible_Notice");
        rig.view->NewAlarm(ViewAlarm(2, kViewPortA, 5));
        QCOMPARE(m_app->GetAlarmNotice(), first.data());
        QCOMPARE(m_sound->Service().Plays().size(), size_t{2});
        auto* ok = first->findChild<QPushButton*>();
        QVERIFY(ok != nullptr);
        ok->click();
        // Waits with the event loop running, because the notice need not be destroyed within the
        // click itself.
        QTRY_VERIFY(first.isNull());
        QVERIFY(m_app->GetAlarmNotice() == nullptr);
        rig.view->NewAlarm(ViewAlarm(3, kViewPortA, 5));
        QVERIFY(m_app->GetAlarmNotice() != nullptr);
        QVERIFY(m_app->GetAlarmNotice() != first.data());
        m_app->GetAlarmNotice()->close();
    }

    // Mended: a repeated NewAlarm of an alarm the element holds neither sounds nor opens the notice.
    void sameNewAlarmTwiceSoundsOnce()
    {
        AlarmViewRig rig(1);
        Audible().m_bCritical = TRUE;
        Audible().m_nPlayMode = 1;
        m_app->m_bAlarmNotify = TRUE;
        rig.view->NewAlarm(ViewAlarm(1, kViewPortA, 5));
        m_app->GetAlarmNotice()->close();
        // The first notice must be gone before the repeat, or an open one would hide whether the
        // repeat opened another.
        QTRY_VERIFY(m_app->GetAlarmNotice() == nullptr);
        rig.view->NewAlarm(ViewAlarm(1, kViewPortA, 5));
        QCOMPARE(m_sound->Service().Plays().size(), size_t{1});
        QVERIFY(m_app->GetAlarmNotice() == nullptr);
        QCOMPARE(rig.List().GetItemCount(), 1);
    }

    // The settings come from the user's section and the machine's folder, and go back (never the folder)
    // when the audible alarm goes.
    void settingsReadAndWrittenBack()
    {
        // Both keys are filled before the alarm object exists, because it reads them in its
        // constructor.
        zp::reg::CRegistryKey machine;
        QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE,
                                               "SOFTWARE\\Kestrow\\YD\\Client\\AudibleAlarms", KEY_ALL_ACCESS,
                                               machine),
                 static_cast<LONG>(ERROR_SUCCESS));
        (void)machine.WriteString("SoundFileDir", "/sounds");
        zp::reg::CRegistryKey section;
        QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, "Software\\Test\\AudibleAlarms",
                                               KEY_ALL_ACCESS, section),
                 static_cast<LONG>(ERROR_SUCCESS));
        (void)section.WriteDword("Major", 1);
        (void)section.WriteDword("Continuous", 2);
        (void)section.WriteString("SoundFile", "bell.wav");
        auto opener = [](zp::reg::CRegistryKey& key)
        {
            return zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, "Software\\Test\\AudibleAlarms",
                                                 KEY_ALL_ACCESS, key);
        };
        {
            // The inner block ends the object's life, and its destructor does the writing that the
            // checks below read.
            CAudibleAlarm alarm(opener);
            QCOMPARE(alarm.m_strSoundDir, std::string("/sounds"));
            QCOMPARE(alarm.m_strSoundFile, std::string("bell.wav"));
            QVERIFY(alarm.m_bMajor && !alarm.m_bCritical);
            QCOMPARE(alarm.m_nPlayMode, 2);
            alarm.m_bCritical = TRUE;
            alarm.m_nPlayMode = 1;
            // Changed on purpose: the folder belongs to the machine's key, so this value must turn
            // up in neither the user's section nor the machine's.
            alarm.m_strSoundDir = "/elsewhere";
        }
        // A missing value reads as 0 here and so fails the check, just as an unwritten change
        // would.
        QCOMPARE(section.ReadDword("Critical").value_or(0), DWORD{1});
        QCOMPARE(section.ReadDword("Continuous").value_or(0), DWORD{1});
        QCOMPARE(section.ReadString("SoundFile").value_or(""), std::string("bell.wav"));
        QVERIFY(!section.ReadString("SoundFileDir").has_value());
        QCOMPARE(machine.ReadString("SoundFileDir").value_or(""), std::string("/sounds"));
    }
};

ZP_QTEST_SUITE(AldmoorAlarmListView, AlarmViewTest)
ZP_QTEST_SUITE(AldmoorAlarmListAudible, AudibleAlarmTest)
#include "AlarmViewTest.moc"
