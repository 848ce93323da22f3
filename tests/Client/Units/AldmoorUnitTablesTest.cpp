// The control units' plain rules: the processor's enable table, the icon table, the wizard's address check,
// the Advanced page's tables and the report's texts. No servers, no windows.
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Units/QnbRecords.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitRules.h"
#include "UiTesting.h"

#include <QTest>

#include <set>

namespace
{
// Checks functions that turn plain values into an answer, so nothing has to be started first.
// Where a test has a partner with the _data suffix, QTest runs the partner once and then the test
// once for each row it added, and the test reads the row back by column name. The command rows
// pass through UnitState, which packs them into the record IsQnbCommandEnabled takes; its defaults
// describe one enabled QNB4 with every privilege, so a caller names just what differs. The
// remaining tests call table, address and report functions directly and share no state.
CQnbCommandState UnitState(size_t n, std::string model = "QNB4", long enabled = 1, BOOL modem = FALSE,
                           BOOL restore = TRUE, std::set<long> denied = {})
{
    CQnbCommandState state;
    state.nSelected = n;
    state.strModel = std::move(model);
    state.lEnabledState = enabled;
    state.bMarkedWithModem = modem;
    state.bHaveRestore = restore;
    // The set is copied into the callback, because the state is returned and asked after this
    // parameter is gone. With denied = {4096}, hasPrivilege(4096) gives FALSE and any other bit
    // TRUE.
    state.hasPrivilege = [denied](long bit) { return denied.count(bit) == 0 ? TRUE : FALSE; };
    return state;
}
} // namespace

class AldmoorUnitTablesTest : public QObject
{
    Q_OBJECT

private slots:
    // No unit selected: every unknown id, Update Firmware, 32793 and 32805 are allowed; the table's own
    // rows that need a unit are not.
    void EnableTableWithoutSelection()
    {
        // Everything except the selection keeps its permissive default, so a refusal below can
        // come from the missing unit alone.
        const CQnbCommandState none = UnitState(0);
        // The id serves as the failure text, since a bare check in a loop would not tell which id
        // failed.
        for (const UINT nID : {32784u, 32790u, 40000u, ID_UPDATE_FIRMWARE, ID_CONFIG_REPORT, ID_SNAPSHOTS})
            QVERIFY2(IsQnbCommandEnabled(nID, none), qPrintable(QString::number(nID)));
        for (const UINT nID : {ID_PROPERTIES, ID_REBOOT, ID_NEW_JBN, ID_NEW_ZDA, ID_RESTORE_QNB})
            QVERIFY2(!IsQnbCommandEnabled(nID, none), qPrintable(QString::number(nID)));
    }

    void EnableTable_data()
    {
        // Names and types here must agree with the QFETCH lines of EnableTable, because QTest
        // looks a value up by name and stops on a type mismatch. That is why ids are cast to uint
        // and the denied bit is written as 0L, not 0.
        QTest::addColumn<uint>("id");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("enabledState");
        QTest::addColumn<bool>("modem");
        QTest::addColumn<bool>("restore");
        QTest::addColumn<long>("denied");
        QTest::addColumn<bool>("expected");
        // The same id passes with no unit selected, so this row pins down that a selection turns
        // the answer for unknown ids round.
        QTest::newRow("unknown id, one unit") << 32784u << 1 << "QNB4" << 1 << false << true << 0L << false;
        QTest::newRow("properties") << uint(ID_PROPERTIES) << 1 << "QNB4" << 1 << false << true << 0L << true;
        QTest::newRow("properties, two units")
            << uint(ID_PROPERTIES) << 2 << "QNB4" << 1 << false << true << 0L << false;
        QTest::newRow("properties without 1")
            << uint(ID_PROPERTIES) << 1 << "QNB4" << 1 << false << true << 1L << false;
        // Update Firmware needs no unit, but once one is selected that unit counts: it must be
        // enabled, it must be the single one, and bit 4096 must be granted. Each of the next three
        // rows breaks one of these.
        QTest::newRow("firmware") << uint(ID_UPDATE_FIRMWARE) << 1 << "QNB4" << 1 << false << true << 0L
                                  << true;
        QTest::newRow("firmware, disabled unit")
            << uint(ID_UPDATE_FIRMWARE) << 1 << "QNB4" << 0 << false << true << 0L << false;
        QTest::newRow("firmware, two units")
            << uint(ID_UPDATE_FIRMWARE) << 2 << "QNB4" << 1 << false << true << 0L << false;
        QTest::newRow("firmware without 4096")
            << uint(ID_UPDATE_FIRMWARE) << 1 << "QNB4" << 1 << false << true << 4096L << false;
        QTest::newRow("reboot, two units")
            << uint(ID_REBOOT) << 2 << "QNB4" << 1 << false << true << 0L << false;
        QTest::newRow("restore, two units")
            << uint(ID_RESTORE_QNB) << 2 << "QNB4" << 1 << false << true << 0L << false;
        QTest::newRow("restore without interface")
            << uint(ID_RESTORE_QNB) << 1 << "QNB4" << 1 << false << false << 0L << false;
        QTest::newRow("restore") << uint(ID_RESTORE_QNB) << 1 << "QNB4" << 1 << false << true << 0L << true;
        // The model decides here: the same selection and privileges give TRUE for QNB4 and FALSE
        // for QNB2.
        QTest::newRow("new card, QNB4")
            << uint(ID_NEW_JBN) << 1 << "QNB4" << 1 << false << true << 0L << true;
        QTest::newRow("new card, QNB2")
            << uint(ID_NEW_JBN) << 1 << "QNB2" << 1 << false << true << 0L << false;
        // The virtual modem goes the other way round from the new card: QNB2 is accepted and QNB4
        // refused. The comparison is case-sensitive, so "qnb2" is refused too, and a unit already
        // marked with a modem is refused even when its model fits.
        QTest::newRow("virtual modem, QNB2")
            << uint(ID_NEW_VIRTUAL_ZDA) << 1 << "QNB2" << 1 << false << true << 0L << true;
        QTest::newRow("virtual modem, qnb2 lower case")
            << uint(ID_NEW_VIRTUAL_ZDA) << 1 << "qnb2" << 1 << false << true << 0L << false;
        QTest::newRow("virtual modem, QNB4")
            << uint(ID_NEW_VIRTUAL_ZDA) << 1 << "QNB4" << 1 << false << true << 0L << false;
        QTest::newRow("virtual modem, marked")
            << uint(ID_NEW_VIRTUAL_ZDA) << 1 << "QNB2" << 1 << true << true << 0L << false;
        QTest::newRow("modem") << uint(ID_NEW_ZDA) << 1 << "QNB4" << 1 << false << true << 0L << true;
        QTest::newRow("modem, marked") << uint(ID_NEW_ZDA) << 1 << "QNB4" << 1 << true << true << 0L << false;
        QTest::newRow("delete without 2")
            << uint(ID_DELETE) << 1 << "QNB4" << 1 << false << true << 2L << false;
        // The one row with two units that expects TRUE; the other commands tried with two units
        // are refused.
        QTest::newRow("event log") << uint(ID_EVENT_LOG) << 2 << "QNB4" << 1 << false << true << 0L << true;
    }
    // One unit selected: FALSE for every id not in the table; each row of the table by its rule.
    void EnableTable()
    {
        QFETCH(uint, id);
        QFETCH(int, selected);
        QFETCH(QString, model);
        QFETCH(int, enabledState);
        QFETCH(bool, modem);
        QFETCH(bool, restore);
        QFETCH(long, denied);
        QFETCH(bool, expected);
        std::set<long> deniedBits;
        // 0 in the column means nothing is denied. Put into the set, it would make hasPrivilege(0)
        // answer FALSE.
        if (denied != 0)
            deniedBits.insert(denied);
        const CQnbCommandState state =
            UnitState(static_cast<size_t>(selected), model.toStdString(), enabledState, modem ? TRUE : FALSE,
                      restore ? TRUE : FALSE, deniedBits);
        // BOOL is an integer and any nonzero value means true, so it is reduced to bool before the
        // comparison; QCOMPARE also wants both sides of one type.
        QCOMPARE(IsQnbCommandEnabled(id, state) != FALSE, expected);
    }

    void IconTable_data()
    {
        QTest::addColumn<int>("severity");
        QTest::addColumn<int>("online");
        QTest::addColumn<int>("enabled");
        QTest::addColumn<int>("firmware");
        QTest::addColumn<int>("expected");
        // Firmware state 1 goes before everything else: a critical online unit and an offline one
        // without alarms both get 10. Other values do not, as the row with 2 shows by falling
        // through to 3.
        QTest::newRow("firmware 1, critical") << 5 << 1 << 1 << 1 << 10;
        QTest::newRow("firmware 1, offline") << 0 << 0 << 1 << 1 << 10;
        QTest::newRow("firmware 2 counts as none") << 0 << 1 << 1 << 2 << 3;
        // For an online, enabled unit the severities 5, 4, 3, 0 and 2 give 0 to 4. Being offline
        // or disabled adds 5 to that: critical goes from 0 to 5, major from 1 to 6, warning from 4
        // to 9. Either condition is enough, and both together still add 5 once.
        QTest::newRow("critical") << 5 << 1 << 1 << 0 << 0;
        QTest::newRow("major") << 4 << 1 << 1 << 0 << 1;
        QTest::newRow("minor") << 3 << 1 << 1 << 0 << 2;
        QTest::newRow("none") << 0 << 1 << 1 << 0 << 3;
        QTest::newRow("warning") << 2 << 1 << 1 << 0 << 4;
        QTest::newRow("offline critical") << 5 << 0 << 1 << 0 << 5;
        QTest::newRow("disabled major") << 4 << 1 << 0 << 0 << 6;
        QTest::newRow("offline minor") << 3 << 0 << 1 << 0 << 7;
        QTest::newRow("offline none") << 0 << 0 << 0 << 0 << 8;
        QTest::newRow("offline warning") << 2 << 0 << 1 << 0 << 9;
        // Severity 1 shares index 3 with no alarm when online, but does not take the step of 5:
        // offline and disabled it stays at 3, where severity 0 gives 8.
        QTest::newRow("severity 1") << 1 << 1 << 1 << 0 << 3;
        QTest::newRow("severity 1, offline") << 1 << 0 << 0 << 0 << 3;
    }
    void IconTable()
    {
        QFETCH(int, severity);
        QFETCH(int, online);
        QFETCH(int, enabled);
        QFETCH(int, firmware);
        QFETCH(int, expected);
        QCOMPARE(QnbImageIndex(severity, online, enabled, firmware), expected);
        // The indexes expected above run from 0 to 10, so the resource list needs eleven entries
        // for each to have an icon.
        QCOMPARE(QnbIconResources().size(), size_t(11));
    }

    void AddressCheck_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<uint>("expected");
        QTest::newRow("10.0.0.1") << "10.0.0.1" << 0u;
        QTest::newRow("300.1.1.1") << "300.1.1.1" << 0u;
        QTest::newRow("10.0.1.") << "10.0.1." << 0u;
        // This address has four dots, yet the leading dot decides the message, so that test comes
        // before the count.
        QTest::newRow(".10.0.0.1") << ".10.0.0.1" << uint(IDS_QNB_DOTS_BACK_TO_BACK);
        QTest::newRow("10..0.1") << "10..0.1" << uint(IDS_QNB_DOTS_BACK_TO_BACK);
        // One message covers any dot count other than three: two dots here, four in the next two
        // rows.
        QTest::newRow("10.0.1") << "10.0.1" << uint(IDS_QNB_TOO_MANY_DOTS);
        QTest::newRow("10.0.0.1.5") << "10.0.0.1.5" << uint(IDS_QNB_TOO_MANY_DOTS);
        QTest::newRow("10.0.0.1.") << "10.0.0.1." << uint(IDS_QNB_TOO_MANY_DOTS);
        QTest::newRow("10.0.0.a") << "10.0.0.a" << uint(IDS_QNB_INVALID_CHARS);
        QTest::newRow("empty") << "" << uint(IDS_QNB_ENTER_ADDRESS);
    }
    // The address check's messages: 42838, 42839, 42840 and 42772.
    void AddressCheck()
    {
        QFETCH(QString, address);
        QFETCH(uint, expected);
        QCOMPARE(CheckQnbAddress(address.toStdString()), expected);
    }

    // The Advanced page's tables: every listed value maps to its index, 120 to none.
    void AdvancedTables()
    {
        QCOMPARE(QnbTableIndexOf(QnbWatchdogTable(), 60), 0);
        QCOMPARE(QnbTableIndexOf(QnbWatchdogTable(), 28800), 8);
        // Only exact values are found. 120 lies between 60 and 28800, both listed, and still gives
        // -1 and no nearest index.
        QCOMPARE(QnbTableIndexOf(QnbWatchdogTable(), 120), -1);
        QCOMPARE(QnbTableIndexOf(QnbNotifyTable(), 1000), 4);
        QCOMPARE(QnbTableIndexOf(QnbNotifyTable(), 150), -1);
    }

    // The report's texts: notes with one blank after each line feed, severity and slot names, two disks
    // at most.
    void ReportTexts()
    {
        QCOMPARE(QnbNotesBlock("a\nb"), std::string("a\n b"));
        QCOMPARE(QnbNotesBlock(""), std::string());
        QCOMPARE(QnbSeverityName(1), std::string("UNKNOWN"));
        QCOMPARE(QnbSeverityName(5), std::string("Critical"));
        QCOMPARE(QnbSlotDeviceName(7), std::string("MVME5500"));
        QCOMPARE(QnbSlotDeviceName(8), std::string("JBN3"));
        QCOMPARE(QnbSlotDeviceName(3), std::string("Empty"));
        Zephrin::Brenmarsh::QNBHARDWAREPROP hw{};
        // The count says three disks while details exist for two, so the rows must follow the
        // details and not read past them.
        hw.hardDisks = 3;
        hw.hardDiskInfo = {{1, 2, 3}, {4, 5, 6}};
        QCOMPARE(QnbHardDiskRows(hw), 2);
        const auto rows = QnbHardwareRows(hw);
        // Model, SBC, serial, count, two disks of four rows, RAM, flash, package and firmware revisions.
        QCOMPARE(rows.size(), size_t(4 + 8 + 4));
        // The count row shows the reported 3, not the two disks that get rows of their own.
        QCOMPARE(rows[3].second, std::string("3"));
        QCOMPARE(rows[4].first, std::string("Hard Disk1"));
        // Four rows come before the disks and each disk takes four, so the first fills 4 to 7 and
        // the second 8 to 11. Row 9 is the first value under the second disk's heading, the 4 of
        // {4, 5, 6}.
        QCOMPARE(rows[9].second, std::string("4 KB"));
        // hardDisks is still 3 here; without details no disk row may appear.
        hw.hardDiskInfo.clear();
        QCOMPARE(QnbHardDiskRows(hw), 0);
    }
};

// The class uses Q_OBJECT inside a .cpp, so its moc output has to be included here, after the
// class definition.
ZP_QTEST_SUITE(AldmoorUnitTables, AldmoorUnitTablesTest)
#include "AldmoorUnitTablesTest.moc"
