// The alarm table's rules and the list control's row texts, without servers.
#include "Client/Aldmoor/Alarms/AlarmTable.h"
#include "Client/Aldmoor/Alarms/AlarmListCtrlEx.h"
#include "Common/ListCtrlSettings.h"
#include "Registry/RegistryKey.h"
#include "UiTesting.h"

#include <QFontMetrics>

namespace
{
// The current and the highest severity start out equal, and the source text follows from the
// element: UID 10 gives "Port 10". The default event 24 is not one of those GetThresholdAlarmIds
// reports.
CAlarmNode TableNode(long lId, long lUid, int nSeverity, int nEvent = 24)
{
    CAlarmNode node;
    node.m_lAlarmId = lId;
    node.m_lUID = lUid;
    node.m_nCurrentType = nSeverity;
    node.m_nHighestType = nSeverity;
    node.m_nEvent = nEvent;
    node.m_strSource = "Port " + std::to_string(lUid);
    return node;
}
} // namespace

class AlarmTableTest : public QObject
{
    Q_OBJECT

private slots:
    // The pair of id and element is the key: a second Add with the same pair returns false, even
    // when severity and source differ.
    void duplicateIdIsRefusedAndChangesNothing()
    {
        CAlarmTable table;
        QVERIFY(table.Add(TableNode(1, 10, 3)));
        CAlarmNode again = TableNode(1, 10, 5);
        again.m_strSource = "changed";
        QVERIFY(!table.Add(again));
        QCOMPARE(table.GetAlarmCount(10), 1);
        // FindAlarm hands out the stored record, so the old severity 3 and source show that the
        // refused copy did not overwrite it.
        CAlarmNode* found = nullptr;
        QVERIFY(table.FindAlarm(1, 10, &found));
        QCOMPARE(found->m_nCurrentType, 3);
        QCOMPARE(found->m_strSource, std::string("Port 10"));
    }

    // An element lives in the table only as long as it has an alarm. Two elements are added so
    // that the removal can be seen to leave the other one alone.
    void lastAlarmRemovesTheElement()
    {
        CAlarmTable table;
        QVERIFY(table.Add(TableNode(1, 10, 3)));
        QVERIFY(table.Add(TableNode(2, 20, 4)));
        QCOMPARE(table.GetCount(), 2);
        const CAlarmNode removed = table.Remove(1, 10);
        QCOMPARE(removed.m_lAlarmId, 1L);
        // An element that is gone counts as -1, not 0, while an unknown alarm id gives element 0.
        QCOMPARE(table.GetAlarmCount(10), -1);
        QCOMPARE(table.GetCount(), 1);
        QCOMPARE(table.GetElementOfAlarm(1), 0L);
        QCOMPARE(table.GetElementOfAlarm(2), 20L);
    }

    // Remove needs the id and the element to match together. When they don't, it returns a record
    // with id 0 and leaves the table as it was.
    void unknownIdGivesAnEmptyRecord()
    {
        CAlarmTable table;
        QVERIFY(table.Add(TableNode(1, 10, 3)));
        const CAlarmNode removed = table.Remove(99, 10);
        QCOMPARE(removed.m_lAlarmId, 0L);
        QCOMPARE(removed.m_nCurrentType, 0);
        QVERIFY(removed.m_strSource.empty());
        QCOMPARE(table.GetAlarmCount(10), 1);
        // Mended: a removal naming the wrong element keeps the alarm findable by its id.
        QCOMPARE(table.Remove(1, 77).m_lAlarmId, 0L);
        QCOMPARE(table.GetAlarmCount(10), 1);
        QCOMPARE(table.GetElementOfAlarm(1), 10L);
        // The same id under a second element: the map keeps the first, and the second's removal leaves it.
        QVERIFY(table.Add(TableNode(1, 20, 4)));
        QCOMPARE(table.GetElementOfAlarm(1), 10L);
        // The UID of the returned record tells which of the two alarms with id 1 was taken out.
        QCOMPARE(table.Remove(1, 20).m_lUID, 20L);
        QCOMPARE(table.GetElementOfAlarm(1), 10L);
        QCOMPARE(table.Remove(1, 10).m_lUID, 10L);
        QCOMPARE(table.GetElementOfAlarm(1), 0L);
    }

    // With severities 4, 3 and 4 in order of arrival, alarm 3 is shown: it ties with alarm 1 and
    // came later.
    void equalSeveritiesShowTheLaterOne()
    {
        CAlarmTable table;
        QVERIFY(table.Add(TableNode(1, 10, 4)));
        QVERIFY(table.Add(TableNode(2, 10, 3)));
        QVERIFY(table.Add(TableNode(3, 10, 4)));
        CAlarmNode* shown = nullptr;
        QVERIFY(table.PickShownAlarm(10, &shown));
        QCOMPARE(shown->m_lAlarmId, 3L);
        QCOMPARE(table.GetShownAlarm(10).m_lAlarmId, 3L);
        // The candidates with id 4 are not in the table. A tie with the highest severity 4 counts
        // as most severe, a 3 does not, which matches the rule that the later of equals is shown.
        QVERIFY(table.IsMostSevere(TableNode(4, 10, 4)));
        QVERIFY(!table.IsMostSevere(TableNode(4, 10, 3)));
        QVERIFY(!table.PickShownAlarm(77, &shown));
    }

    // Event 25 fills entry 0 and event 27 entry 2, while event 24 fills none.
    void thresholdIdsOneAndThree()
    {
        CAlarmTable table;
        QVERIFY(table.Add(TableNode(11, 10, 5, 25)));
        QVERIFY(table.Add(TableNode(13, 10, 5, 27)));
        QVERIFY(table.Add(TableNode(14, 10, 5, 24)));
        // Filled with 7 so that a 0 in entries 1 and 3 proves the call wrote it, rather than
        // leaving the array untouched.
        long ids[4] = {7, 7, 7, 7};
        table.GetThresholdAlarmIds(10, ids);
        QCOMPARE(ids[0], 11L);
        QCOMPARE(ids[1], 0L);
        QCOMPARE(ids[2], 13L);
        QCOMPARE(ids[3], 0L);
    }

    // GetCount counts elements and GetAlarmCount the alarms of one element, so three alarms on UID
    // 10 give 1 and 3.
    void threeAlarmsOnOnePortCountAsOneElement()
    {
        CAlarmTable table;
        for (long id = 1; id <= 3; ++id)
            QVERIFY(table.Add(TableNode(id, 10, 3)));
        QCOMPARE(table.GetCount(), 1);
        QCOMPARE(table.GetAlarmCount(10), 3);
        QVERIFY(!table.HasAtMostOneAlarm(10));
        // The caller supplies the room, one entry for each alarm of the element; the ids come in
        // order of arrival.
        long ids[3] = {};
        table.GetAlarmIds(10, ids);
        QCOMPARE(ids[0], 1L);
        QCOMPARE(ids[2], 3L);
    }

    // QtTest runs the function of the same name without "_data" once for each row. The last row
    // shows that an alarm needing no acknowledgement says so even if it is marked as acknowledged.
    void ackTexts_data()
    {
        QTest::addColumn<long>("ackRequired");
        QTest::addColumn<long>("ack");
        QTest::addColumn<QString>("text");
        QTest::newRow("latched, acknowledged") << 1L << 1L << "Acked";
        QTest::newRow("latched, not acknowledged") << 1L << 0L << "Required";
        QTest::newRow("not latched") << 0L << 0L << "Not Required";
        QTest::newRow("not latched, acknowledged") << 0L << 1L << "Not Required";
    }
    void ackTexts()
    {
        QFETCH(long, ackRequired);
        QFETCH(long, ack);
        QFETCH(QString, text);
        CAlarmListCtrlEx list;
        CAlarmNode node = TableNode(1, 10, 5);
        node.m_lAckRequired = ackRequired;
        node.m_lAck = ack;
        list.InsertAlarmRow(node, 0);
        QCOMPARE(QString::fromStdString(list.GetItemText(0, 1)), text);
    }

    // The number in the event text picks the name: "Threshold 2" takes the second of the four,
    // "Threshold 4" the last. The interval text has no number after "Threshold" and stays as it
    // is.
    void eventTextsTakeTheCurrentThresholdName_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("shown");
        QTest::newRow("threshold 2") << "Threshold 2 Violation"
                                     << "Upper Violation";
        QTest::newRow("threshold 4") << "Threshold 4 Violation"
                                     << "Spare Violation";
        QTest::newRow("interval") << "Threshold Interval Violation"
                                  << "Threshold Interval Violation";
        QTest::newRow("other") << "Fan Failure"
                               << "Fan Failure";
    }
    void eventTextsTakeTheCurrentThresholdName()
    {
        QFETCH(QString, event);
        QFETCH(QString, shown);
        CAlarmListCtrlEx list;
        // Set before the row goes in, because the event text is checked right after the insertion
        // with no refresh between.
        list.SetThresholdViolationNames(
            {"Lower Violation", "Upper Violation", "Third Violation", "Spare Violation"});
        CAlarmNode node = TableNode(42, 10, 5);
        node.m_strEvent = event.toStdString();
        node.m_strHighestType = "Critical";
        node.m_AlarmTime.SetOleDate(46000.5); // 2025-12-10 12:00:00 UTC
        list.InsertAlarmRow(node, 0);
        QCOMPARE(QString::fromStdString(list.GetItemText(0, 4)), shown);
        QCOMPARE(list.GetItemText(0, 2), std::string("Critical"));
        QCOMPARE(list.GetItemText(0, 3), std::string("Port 10"));
        QCOMPARE(list.GetItemText(0, 6), std::string("42"));
        QCOMPARE(list.GetItemData(0), 42L);
        // The test runs in UTC with the C locale: the short date and the time with seconds.
        QVERIFY2(list.GetItemText(0, 5).find("12:00:00") != std::string::npos,
                 list.GetItemText(0, 5).c_str());
    }

    // A cell too narrow even for the dots still shows the first letter, so the column never turns
    // into bare dots.
    void narrowCellKeepsOneCharacter()
    {
        const QFontMetrics metrics(QFont("Sans", 9));
        const int dots = metrics.horizontalAdvance("...");
        QCOMPARE(CAlarmRowDelegate::CellText(metrics, "Critical", dots / 2), QStringLiteral("C..."));
        // Room for four times the dots: the result must end in them and be longer than 4, so more
        // than one letter of the text survives.
        const QString cut = CAlarmRowDelegate::CellText(metrics, "Threshold 1 Violation", dots * 4);
        QVERIFY(cut.endsWith("..."));
        QVERIFY(cut.size() > 4);
        QCOMPARE(CAlarmRowDelegate::CellText(metrics, "ID", 200), QStringLiteral("ID"));
    }

    // Runs on scratch registry hives, so the user's own settings are neither read nor changed.
    void columnWidthsOfTwoColumnsOnly()
    {
        zp::ui::testing::CScratchHives hives;
        zp::reg::CRegistryKey key;
        QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, "Software\\Test\\AlarmListCtrl",
                                               KEY_ALL_ACCESS, key),
                 static_cast<LONG>(ERROR_SUCCESS));
        (void)key.WriteDword("Column0", 77);
        (void)key.WriteDword("Column1", 0x10058); // the low 16 bits: 88
        CAlarmListCtrlEx list;
        // Widths start at 50 + i. Columns 0 and 1 take 77 and 88 from the registry, while columns
        // 2 and 6 have no stored value and keep 52 and 56. Column 7 does not exist, so its query
        // fails.
        for (int i = 0; i < 7; ++i)
            list.AddColumn("C" + std::to_string(i), i, 50 + i);
        list.LoadColumnWidths(key.Handle());
        int width = 0;
        QVERIFY(list.GetColumnWidth(0, width));
        QCOMPARE(width, 77);
        QVERIFY(list.GetColumnWidth(1, width));
        QCOMPARE(width, 88);
        QVERIFY(list.GetColumnWidth(2, width));
        QCOMPARE(width, 52);
        QVERIFY(list.GetColumnWidth(6, width));
        QCOMPARE(width, 56);
        QVERIFY(!list.GetColumnWidth(7, width));
    }

    // Guards the lookup from alarm id to row, which has to follow each deletion, replacement and
    // sort.
    void rowsAreFoundByIdAfterDeletionsAndSorting()
    {
        CAlarmListCtrlEx list;
        for (long id = 1; id <= 6; ++id)
            list.InsertAlarmRow(TableNode(id, id * 10, 3), 2);
        // Taking out 2 and 5 leaves 1, 3, 4, 6, so alarm 6 moves from row 5 to row 3.
        list.DeleteAlarmRow(2);
        list.DeleteAlarmRow(5);
        QCOMPARE(list.GetItemCount(), 4);
        QCOMPARE(list.FindAlarmRow(6), 3);
        QCOMPARE(list.FindAlarmRow(2), -1);
        // The new alarm takes over the row of the old one: 1, 30, 4, 6. The old id 3 is no longer
        // found.
        list.ReplaceAlarmRow(3, TableNode(30, 30, 5), 0);
        QCOMPARE(list.FindAlarmRow(30), 1);
        QCOMPARE(list.FindAlarmRow(3), -1);
        QCOMPARE(list.GetItemImage(1), 0);
        list.ReplaceAlarmRow(99, TableNode(31, 30, 5), 0); // no row shows 99: nothing changes
        QCOMPARE(list.FindAlarmRow(31), -1);
        // Descending by id, then an append lands last.
        list.Model().Sort([](const CAlarmListModel::Row& a, const CAlarmListModel::Row& b)
                          { return a.lAlarmId > b.lAlarmId; });
        // The order is now 30, 6, 4, 1.
        QCOMPARE(list.GetItemData(0), 30L);
        QCOMPARE(list.FindAlarmRow(1), 3);
        list.InsertAlarmRow(TableNode(7, 70, 3), 2);
        QCOMPARE(list.FindAlarmRow(7), 4);
        // Removing the top row moves the others up by one, leaving 6, 4, 1, 7.
        list.DeleteAlarmRow(30);
        QCOMPARE(list.FindAlarmRow(7), 3);
        QCOMPARE(list.FindAlarmRow(6), 0);
    }
};

// The include of the .moc below is needed because the Q_OBJECT class is declared in a .cpp file.
ZP_QTEST_SUITE(AldmoorAlarmListTable, AlarmTableTest)
#include "AlarmTableTest.moc"
