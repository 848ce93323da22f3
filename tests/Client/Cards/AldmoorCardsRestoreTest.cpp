// The restore of a control unit without servers: the sink's notifications against the tree's table, the
// progress against a scripted IQNBRestore (the report, the two mismatches, another refusal), the report
// dialog.
#include "RunWhenShown.h"
#include "ScriptedCard.h"

#include "Client/Aldmoor/Cards/CardIds.h"
#include "Client/Aldmoor/Cards/CardStrings.h"
#include "Client/Aldmoor/Cards/RestoreQnbAnimate.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Common/MessageBoxService.h"
#include "Common/UiMessageBoxService.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QPlainTextEdit>
#include <QTest>

using zp::client::test::CScriptedCard;
using zp::client::test::RunWhenShown;

namespace
{
// The unit that RunRestore restores and the default parent in PutNode. A task notification with
// this uid gives the report its unit name.
constexpr long kRestoredUnit = 61;

// Erases before inserting, so putting the same uid twice replaces the node. The table is shared by
// the whole process, which is why cleanupTestCase clears it.
void PutNode(long lUid, long lType, const std::string& name, long lParent = kRestoredUnit)
{
    CHierarchyNode node;
    node.m_lUID = lUid;
    node.m_lParentUID = lParent;
    node.m_lType = lType;
    node.m_strName = name;
    GetHierarchyTable().Erase(lUid);
    GetHierarchyTable().Insert(node);
}

// What is left of a run once its progress and message recorder are gone. bReported tells a report
// that never came from one with empty text.
struct CRestoreRun
{
    int nCode = 0;
    std::string report;
    bool bReported = false;
    std::vector<std::string> messages;
    std::vector<std::string> statusLines;
};

// One restore, the scripted server sending the notifications during its Restore.
CRestoreRun RunRestore(CScriptedCard& server, const std::function<void(CQNBRestoreSink&)>& notify)
{
    // Lives until the function returns, as the boxes shown during Run are read back from it
    // afterwards.
    zp::ui::CRecordingUiService ui;
    CRestoreQnbAnimate restore;
    // The notifications come as direct calls from duringRestore below, so the sink needs no
    // connection to the server.
    restore.SetConnectSink(false);
    restore.SetRestoreTarget(&server, kRestoredUnit);
    CQNBRestoreSink* pSink = nullptr;
    // Keeps the sink's address for duringRestore, which uses it only while Restore is being called
    // inside Run.
    restore.SetSinkHook([&](CQNBRestoreSink& sink) { pSink = &sink; });
    CRestoreRun run;
    // Captures locals by reference while the server outlives this function, so a later Restore on
    // the same server needs a new RunRestore, which replaces the callback.
    server.duringRestore = [&]
    {
        if (pSink != nullptr)
            notify(*pSink);
    };
    // Takes the report text in place of a dialog, so no click is needed to finish the run.
    restore.SetReportRunner(
        [&](const std::string& text)
        {
            run.report = text;
            run.bReported = true;
        });
    run.nCode = restore.Run(209, "QNB Restore", 2, FALSE, FALSE);
    for (const auto& box : ui.messageBoxes)
        run.messages.push_back(box.text);
    return run;
}
} // namespace

// The tests share the table filled in initTestCase and do not write to it themselves; each run
// gets a scripted server of its own, so they do not depend on their order.
class AldmoorCardsRestoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AddCardStrings();
        // Only the pointer is handed over; cleanupTestCase takes it back before m_boxes is
        // destroyed with the test object.
        SetMessageBoxService(&m_boxes);
        PutNode(kRestoredUnit, ELEMENT_QNB, "Unit East", 0);
        // The node type chooses the wording: 6 to 8 reads "Migrated JBN2 to JBN3" for slot 63 but
        // "Restored ZDA" for 65.
        PutNode(62, ELEMENT_JBN, "Slot 2");
        PutNode(63, ELEMENT_JBN, "Slot 3");
        PutNode(64, ELEMENT_JBN, "Slot 4");
        PutNode(65, ELEMENT_ZDA, "Modem");
        PutNode(66, ELEMENT_VIRTUAL_ZDA, "Virtual");
    }
    void cleanupTestCase()
    {
        SetMessageBoxService(nullptr);
        GetHierarchyTable().Clear();
    }

    // The lines in arrival order; an element not in the tree leaves no line; the unit's name from its
    // task; the progress shows "Restoring <label>".
    void ReportLines()
    {
        CScriptedCard server;
        const CRestoreRun run = RunRestore(server,
                                           [](CQNBRestoreSink& sink)
                                           {
                                               sink.QNBRestoreTaskBegin(1, kRestoredUnit);
                                               // The last two arguments are the type before and
                                               // after: 6 to 8 is a migration, 0 to 2 an added
                                               // JBN1, and 8 to 8 a plain "Restored JBN3".
                                               sink.QNBRestoreJBNStatus(1, 63, 6, 8);
                                               sink.QNBRestoreJBNStatus(1, 62, 0, 2);
                                               sink.QNBRestoreJBNStatus(1, 64, 8, 8);
                                               sink.QNBRestoreJBNStatus(1, 65, 6, 8);
                                               sink.QNBRestoreJBNStatus(1, 66, 0, 0);
                                               sink.QNBRestoreJBNStatus(1, 999, 6, 8);
                                               // A task for a slot after the unit's own must not
                                               // replace the name: the report still says "Unit East
                                               // Restored", not "Slot 3 Restored".
                                               sink.QNBRestoreTaskBegin(1, 63);
                                           });
        QCOMPARE(run.nCode, int(zp::ui::IDOK));
        QVERIFY(run.bReported);
        QCOMPARE(QString::fromStdString(run.report),
                 QString("QNB Restore Successful\r\nUnit East Restored\r\nSlot 3: Migrated JBN2 to JBN3\r\n"
                         "Slot 2: Added JBN1\r\nSlot 4: Restored JBN3\r\nModem: Restored ZDA\r\n"
                         "Virtual: Restored Virtual ZDA\r\n"));
        QVERIFY(run.messages.empty());
        // Exactly one Restore call, with the unit's uid.
        QCOMPARE(server.restored, std::vector<long>{kRestoredUnit});
    }

    // The sink's status line and the unit's name.
    void SinkStatus()
    {
        // Declared before the sink, which is given its address, so the sink is destroyed first.
        CRestoreQnbAnimate progress;
        CQNBRestoreSink sink(false);
        sink.SetUnit(kRestoredUnit);
        sink.SetTable(&GetHierarchyTable());
        sink.SetProgress(&progress);
        // Uid 63 is in the table, yet the status stays empty because it is not the unit set above.
        sink.QNBRestoreTaskBegin(1, 63);
        QCOMPARE(sink.GetStatusText(), std::string());
        sink.QNBRestoreTaskBegin(1, kRestoredUnit);
        QCOMPARE(sink.GetStatusText(), std::string("Unit East"));
        // Without a unit nothing is recorded.
        CQNBRestoreSink idle(false);
        // With the table set and 63 known in it, the lack of a unit is the sole reason that no
        // record is made.
        idle.SetTable(&GetHierarchyTable());
        idle.QNBRestoreJBNStatus(1, 63, 6, 8);
        QVERIFY(idle.GetRecords().empty());
    }

    // A sink that heard nothing: the report has no card lines and an empty unit name.
    void SilentSink()
    {
        CScriptedCard server;
        const CRestoreRun run = RunRestore(server, [](CQNBRestoreSink&) {});
        // Unit 61 is in the table, but its name is taken only from a task notification, hence the
        // bare space before "Restored".
        QCOMPARE(QString::fromStdString(run.report), QString("QNB Restore Successful\r\n Restored\r\n"));
    }

    void Refusals_data()
    {
        QTest::addColumn<uint>("result");
        QTest::addColumn<QString>("message");
        // Held as unsigned because the value has its top bit set; the cast to HRESULT in the test
        // makes it negative, a failure code.
        QTest::newRow("model") << 0x80044140u
                               << "The model number of this QNB does not match the model number of the QNB "
                                  "configuration being restored.  Restore is unable to continue.";
        QTest::newRow("slots") << 0x80044141u
                               << "The number of slots on this QNB does not match the number of slots on the "
                                  "QNB configuration being restored.  Restore is unable to continue.";
    }
    // A mismatch shows its message only, no report, and closes the progress.
    void Refusals()
    {
        QFETCH(uint, result);
        QFETCH(QString, message);
        CScriptedCard server;
        server.restoreResult = static_cast<HRESULT>(result);
        const CRestoreRun run = RunRestore(server, [](CQNBRestoreSink&) {});
        // A refused restore ends with IDOK just as a successful one does, so only the report and
        // the messages tell them apart.
        QCOMPARE(run.nCode, int(zp::ui::IDOK));
        QVERIFY(!run.bReported);
        // QCOMPARE returns on a mismatch, so messages[0] is read only when it exists.
        QCOMPARE(run.messages.size(), size_t(1));
        QCOMPARE(QString::fromStdString(run.messages[0]), message);
    }

    void OtherRefusal()
    {
        CScriptedCard server;
        // Neither of the two mismatch codes, so the general error text is expected; only its
        // "HRESULT" part is checked.
        server.restoreResult = static_cast<HRESULT>(0x80047777);
        const CRestoreRun run = RunRestore(server, [](CQNBRestoreSink&) {});
        QVERIFY(!run.bReported);
        QCOMPARE(run.messages.size(), size_t(1));
        QVERIFY(QString::fromStdString(run.messages[0]).contains("HRESULT"));
    }

    void ReportDialog()
    {
        CQNBRestoreReport dialog;
        dialog.SetText("QNB Restore Successful\r\nUnit East Restored\r\nSlot 3: Migrated JBN2 to JBN3\r\n");
        QVERIFY(RunWhenShown(dialog,
                             [&]
                             {
                                 // The cast gives null if the control is missing or of another
                                 // class, so the pointer is checked before it is used.
                                 auto* edit =
                                     qobject_cast<QPlainTextEdit*>(dialog.GetDlgItem(IDC_RESTORE_REPORT));
                                 QVERIFY(edit != nullptr && edit->isReadOnly());
                                 // Looks for one line rather than the whole text, since
                                 // toPlainText returns line breaks as \n and not as the \r\n put
                                 // in.
                                 QVERIFY(edit->toPlainText().contains("Migrated JBN2 to JBN3"));
                                 zp::ui::testing::SaveScreenshot(&dialog, "cards-restore-report");
                             }));
    }

private:
    CUiMessageBoxService m_boxes;
};

ZP_QTEST_SUITE(AldmoorCardsRestore, AldmoorCardsRestoreTest)
#include "AldmoorCardsRestoreTest.moc"
