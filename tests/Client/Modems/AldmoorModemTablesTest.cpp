// The modems' plain rules: the icon table, the enable table, the delete walk, the report's alarm-state
// text, the stored telemetry level and the level spin, the broadcast lists' comparisons. No servers, no
// windows.
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ModemRules.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Common/UnitsOfMeasure.h"
#include "UiTesting.h"

#include <QTest>

#include <set>

namespace
{
// Builds the selection state that the enable tests pass to IsZdaCommandEnabled. The default set
// grants the five privilege bits these tests use, so in EnableTable only the id, the count and the
// enabled flag vary; the privilege test passes smaller sets instead.
CZdaCommandState ModemState(size_t n, long enabled = 1, std::set<long> granted = {1, 2, 8, 2048, 4096})
{
    CZdaCommandState state;
    state.nSelected = n;
    state.lEnabled = enabled;
    // The set is captured by value because the callback runs after this function has returned; a
    // reference to the parameter would dangle by then.
    state.hasPrivilege = [granted](long bit) { return granted.count(bit) != 0 ? TRUE : FALSE; };
    return state;
}
} // namespace

// Qt Test pairs a slot with the slot of the same name plus _data and runs it once for each row.
// The column names and types must therefore match the QFETCH lines, and row values are streamed in
// column order.
class AldmoorModemTablesTest : public QObject
{
    Q_OBJECT

private slots:
    // For a virtual modem the rows give icon 10 when it is online, enabled and broadcasting with
    // firmware 0; changing one of these gives 11. Severity 5 in the icon 10 row does not lead to a
    // severity icon.
    void Icons_data()
    {
        QTest::addColumn<int>("severity");
        QTest::addColumn<int>("online");
        QTest::addColumn<int>("enabled");
        QTest::addColumn<int>("broadcast");
        QTest::addColumn<int>("firmware");
        QTest::addColumn<bool>("isVirtual");
        QTest::addColumn<int>("expected");
        QTest::newRow("virtual, firmware 1") << 0 << 1 << 1 << 1 << 1 << true << 11;
        QTest::newRow("virtual, offline") << 0 << 0 << 1 << 1 << 0 << true << 11;
        QTest::newRow("virtual, disabled") << 0 << 1 << 0 << 1 << 0 << true << 11;
        QTest::newRow("virtual, broadcasting") << 5 << 1 << 1 << 1 << 0 << true << 10;
        QTest::newRow("virtual, not broadcasting") << 0 << 1 << 1 << 0 << 0 << true << 11;
        // The firmware flag outranks severity: without it this live modem with severity 5 would
        // get icon 0, as the loop below expects.
        QTest::newRow("physical, firmware 1") << 5 << 1 << 1 << 1 << 1 << false << 8;
        // Each tuple holds a severity, its icon while broadcasting and its icon while not
        // broadcasting. The second icon is the first plus 5, as in 4, 1, 6. The icons do not
        // follow severity order: severity 0 has icon 3 and severity 2 has icon 4.
        for (const auto& [severity, live, grey] :
             {std::tuple{5, 0, 5}, {4, 1, 6}, {3, 2, 7}, {0, 3, 8}, {2, 4, 9}})
        {
            QTest::addRow("physical live, severity %d", severity)
                << severity << 1 << 1 << 1 << 0 << false << live;
            QTest::addRow("physical not broadcasting, severity %d", severity)
                << severity << 1 << 1 << 0 << 0 << false << grey;
        }
        // Severity 1 has no icon of its own and shares icon 3 with severity 0.
        QTest::newRow("physical live, severity 1") << 1 << 1 << 1 << 1 << 0 << false << 3;
        // A severity beyond the table also ends at icon 3. Being offline does not give the not
        // broadcasting icon 8 here, since the broadcast flag is still 1.
        QTest::newRow("physical offline, severity 7") << 7 << 0 << 1 << 1 << 0 << false << 3;
    }
    void Icons()
    {
        QFETCH(int, severity);
        QFETCH(int, online);
        QFETCH(int, enabled);
        QFETCH(int, broadcast);
        QFETCH(int, firmware);
        QFETCH(bool, isVirtual);
        QFETCH(int, expected);
        QCOMPARE(ZdaImageIndex(severity, online, enabled, broadcast, firmware, isVirtual ? TRUE : FALSE),
                 expected);
    }

    void EnableTable_data()
    {
        // The ids are cast to uint in the rows because Qt Test checks the type of each streamed
        // value against its column.
        QTest::addColumn<uint>("id");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("enabled");
        QTest::addColumn<bool>("expected");
        // Two modems: Properties and Broadcast List off, Delete and the report on.
        QTest::newRow("two: properties") << uint(ID_PROPERTIES) << 2 << 1 << false;
        QTest::newRow("two: broadcast list") << uint(ID_ZDA_BROADCAST_LIST) << 2 << 1 << false;
        QTest::newRow("two: delete") << uint(ID_DELETE) << 2 << 1 << true;
        QTest::newRow("two: report") << uint(ID_CONFIG_REPORT) << 2 << 1 << true;
        QTest::newRow("one: properties") << uint(ID_PROPERTIES) << 1 << 1 << true;
        QTest::newRow("one: broadcast list") << uint(ID_ZDA_BROADCAST_LIST) << 1 << 1 << true;
        // A disabled modem has no Broadcast List.
        QTest::newRow("disabled: broadcast list") << uint(ID_ZDA_BROADCAST_LIST) << 1 << 0 << false;
        QTest::newRow("one: event log") << uint(ID_EVENT_LOG) << 1 << 1 << true;
        QTest::newRow("one: firmware") << uint(ID_UPDATE_FIRMWARE) << 1 << 1 << false;
        // Together with the row above, this shows that the firmware command depends on no modem
        // being selected: one modem turns it off, none leaves it on.
        QTest::newRow("none: firmware") << uint(ID_UPDATE_FIRMWARE) << 0 << 1 << true;
        // A modem with a port: the commands whose rule is "no modem selected" are off (the plan's, the
        // viewers').
        QTest::newRow("with a port: monitoring plan") << 32827u << 1 << 1 << false;
        QTest::newRow("with a port: add to broadcast") << 32846u << 1 << 1 << false;
        QTest::newRow("with a port: outside the range") << 40000u << 1 << 1 << false;
        // The same id as in the first row with a port, now enabled, so the selection count and not
        // the id turned it off there.
        QTest::newRow("none: monitoring plan") << 32827u << 0 << 1 << true;
    }
    void EnableTable()
    {
        QFETCH(uint, id);
        QFETCH(int, selected);
        QFETCH(int, enabled);
        QFETCH(bool, expected);
        QCOMPARE(IsZdaCommandEnabled(id, ModemState(static_cast<size_t>(selected), enabled)) != FALSE,
                 expected);
    }

    // Each privilege decides its command alone.
    void EnableTablePrivileges()
    {
        const CZdaCommandState none = ModemState(1, 1, {});
        for (const UINT nID : {ID_DELETE, ID_PROPERTIES, ID_EVENT_LOG, ID_ZDA_BROADCAST_LIST})
            QVERIFY2(!IsZdaCommandEnabled(nID, none), qPrintable(QString::number(nID)));
        // The configuration report needs no privilege, so it stays on with an empty set.
        QVERIFY(IsZdaCommandEnabled(ID_CONFIG_REPORT, none));
        QVERIFY(IsZdaCommandEnabled(ID_DELETE, ModemState(2, 1, {2})));
        // Bits 1 and 2 are not enough for the broadcast list, though the full default set enables
        // it in the table above.
        QVERIFY(!IsZdaCommandEnabled(ID_ZDA_BROADCAST_LIST, ModemState(1, 1, {1, 2})));
        // With nothing selected the count rule is met, so the missing privilege alone keeps the
        // command off.
        QVERIFY(!IsZdaCommandEnabled(ID_UPDATE_FIRMWARE, ModemState(0, 1, {1})));
    }

    // The first of three refused: the second (same unit) skipped, the third (another unit) tried; a later
    // success is recorded.
    void DeleteWalk()
    {
        const std::vector<CZdaDeleteTarget> targets = {{10, 101}, {10, 102}, {20, 201}, {20, 202}};
        std::vector<long> tried, done;
        std::vector<HRESULT> shown;
        DeleteZdaWalk(
            targets,
            [&](const CZdaDeleteTarget& t)
            {
                // Recorded before the result is chosen, so a refused target counts as tried too.
                tried.push_back(t.lUid);
                return t.lUid == 101 ? static_cast<HRESULT>(0x80044000) : S_OK;
            },
            [&](HRESULT hr) { shown.push_back(hr); },
            [&](const CZdaDeleteTarget& t) { done.push_back(t.lUid); });
        // 101 fails and 102 shares its unit 10, so 102 is never tried; 201 and 202 both succeed in
        // unit 20.
        QCOMPARE(tried, (std::vector<long>{101, 201, 202}));
        QCOMPARE(done, (std::vector<long>{201, 202}));
        // A skipped target reports no error of its own: one refusal gives one message.
        QCOMPARE(shown.size(), size_t(1));
        // A refused one skips only the ones that follow it directly with its unit.
        tried.clear();
        DeleteZdaWalk(
            {{10, 1}, {20, 2}, {10, 3}},
            [&](const CZdaDeleteTarget& t)
            {
                tried.push_back(t.lUid);
                return t.lUid == 1 ? E_FAIL : S_OK;
            },
            [](HRESULT) {}, [](const CZdaDeleteTarget&) {});
        // Unit 10 fails at 1, but 2 belongs to unit 20 and ends the skipping, so 3 is tried
        // although it is in unit 10 again.
        QCOMPARE(tried, (std::vector<long>{1, 2, 3}));
    }

    void AlarmStateNames()
    {
        QCOMPARE(ZdaAlarmStateName(1), std::string("UNKNOWN"));
        QCOMPARE(ZdaAlarmStateName(9), std::string("UNKNOWN"));
        QCOMPARE(ZdaAlarmStateName(0), std::string("No Alarm"));
        QCOMPARE(ZdaAlarmStateName(5), std::string("Critical"));
        // The status text differs from the report's name for the same state: state 1 is empty here
        // and "UNKNOWN" there.
        QCOMPARE(ZdaStatusAlarmText(1), std::string());
        QCOMPARE(ZdaStatusAlarmText(2), std::string("Warning"));
    }

    // The level the modem stores: an even whole number of dBmV.
    void StoredLevel_data()
    {
        QTest::addColumn<double>("typed");
        QTest::addColumn<uint>("stored");
        // The rows fit the nearest even number, with the midway 21 going up to 22. For example,
        // 20.9 is 0.9 from 20 but 1.1 from 22, so it is stored as 20.
        QTest::newRow("21") << 21.0 << 22u;
        QTest::newRow("20.4") << 20.4 << 20u;
        QTest::newRow("20.9") << 20.9 << 20u;
        QTest::newRow("21.75") << 21.75 << 22u;
        QTest::newRow("50") << 50.0 << 50u;
        QTest::newRow("49.5") << 49.5 << 50u;
    }
    void StoredLevel()
    {
        QFETCH(double, typed);
        QFETCH(uint, stored);
        QCOMPARE(static_cast<uint>(ZdaStoredLevel(typed)), stored);
    }

    // The level spin: 2 dB steps, even whole dBmV in the click's direction, the bounds held.
    void LevelSpin_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("units");
        QTest::addColumn<bool>("up");
        QTest::addColumn<double>("expected");
        QTest::newRow("30 up") << 30.0 << 0 << true << 32.0;
        QTest::newRow("30 down") << 30.0 << 0 << false << 28.0;
        // An odd level moves only to the next even one, so 31 gives 32 and not 33.
        QTest::newRow("31 up") << 31.0 << 0 << true << 32.0;
        QTest::newRow("31 down") << 31.0 << 0 << false << 30.0;
        QTest::newRow("20 down") << 20.0 << 0 << false << 20.0;
        QTest::newRow("50 up") << 50.0 << 0 << true << 50.0;
        QTest::newRow("49 up") << 49.0 << 0 << true << 50.0;
        // dBm: 22 dBmV is -26.75 dBm.
        QTest::newRow("dBm -26.75 up") << -26.75 << int(CUnitsOfMeasure::UNITS_DBM) << true << -24.75;
        // -27 dBm is 21.75 dBmV, so the step up ends at 22 dBmV, which is -26.75 dBm. The evenness
        // is judged in dBmV, not in the unit shown.
        QTest::newRow("dBm -27 up") << -27.0 << int(CUnitsOfMeasure::UNITS_DBM) << true << -26.75;
        // -28.75 dBm is 20 dBmV, the lower bound, so the level stays.
        QTest::newRow("dBm lowest down") << -28.75 << int(CUnitsOfMeasure::UNITS_DBM) << false << -28.75;
        // dBuV lies 60 above dBmV: 100 is 40 dBmV, which steps to 42 and comes back as 102.
        QTest::newRow("dBuV 100 up") << 100.0 << int(CUnitsOfMeasure::UNITS_DBUV) << true << 102.0;
    }
    void LevelSpin()
    {
        QFETCH(double, level);
        QFETCH(int, units);
        QFETCH(bool, up);
        QFETCH(double, expected);
        // QCOMPARE compares doubles with a small relative tolerance, so rounding in the unit
        // conversion does not fail a row.
        QCOMPARE(ZdaSpinLevel(level, units, up), expected);
    }

    void ListComparisons()
    {
        // Compared as text, "9" would sort after "10"; the Number kind must compare values.
        QVERIFY(CompareZdaCells(ZdaColumnKind::Number, "9", "10", 0, 0) < 0);
        QCOMPARE(CompareZdaCells(ZdaColumnKind::Text, "port", "Port", 0, 0), 0);
        QVERIFY(CompareZdaCells(ZdaColumnKind::Text, "b", "A", 0, 0) > 0);
        // Date cells are ordered by the two numeric arguments, 1.0 before 2.0; their texts would
        // give the opposite order.
        QVERIFY(CompareZdaCells(ZdaColumnKind::Date, "z", "a", 1.0, 2.0) < 0);
    }
};

ZP_QTEST_SUITE(AldmoorModemTables, AldmoorModemTablesTest)
#include "AldmoorModemTablesTest.moc"
