// The cards' plain tables: the icon index, the enable table, the walk of a multiple delete, the card's
// configuration report, the Hardware page's rows and the restore report's lines.
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Cards/CardIds.h"
#include "Client/Aldmoor/Cards/CardRecords.h"
#include "Client/Aldmoor/Cards/CardRules.h"
#include "Client/Aldmoor/Cards/CardStrings.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "ScriptedCard.h"
#include "UiTesting.h"

#include <QTest>

using zp::client::test::CScriptedCard;

namespace
{
// Makes the state that IsCardCommandEnabled judges from a list of cards and a bit mask of
// privileges. The default of -1 has all bits set, so it grants every non-zero privilege; 0 grants
// none, and 2 grants only those with bit 2.
CCardCommandState CardsOf(std::vector<CCardCommandState::Card> cards, long lGranted = -1)
{
    CCardCommandState state;
    state.cards = std::move(cards);
    // The mask is captured by value because the callback is called after this function has
    // returned.
    state.hasPrivilege = [lGranted](long lPrivilege) { return (lGranted & lPrivilege) != 0 ? TRUE : FALSE; };
    return state;
}

// Builds the report from fixed inputs, so that a test varies only the card, the extended record,
// the answer of GetReportData and the title. A null ex stands for a card without an extended
// record. The input holds only pointers to records and ex, so both must live until BuildCardReport
// returns.
CCardReportContent ReportOf(const CCardRecords& records, const Zephrin::Brenmarsh::JBNHARDWAREEXTPROP* ex,
                            bool bReportData = true, const std::string& title = {})
{
    CCardReportInput input;
    input.lUid = 812;
    input.records = &records;
    input.hardwareEx = ex;
    input.bReportData = bReportData;
    input.unitLabel = "Unit 1";
    input.unitLocation = "Headend";
    input.nSlot = 4;
    input.now = "1/2/2026 10:00:00";
    input.deviceTitle = title;
    // Both date callbacks ignore their argument, so no expected text depends on a locale or time
    // zone.
    input.date = [](double) { return std::string("D"); };
    input.dateTime = [](double) { return std::string("D T"); };
    return BuildCardReport(input);
}

// Keeps the first text of each row in order, so that a test can compare which rows there are
// without repeating their values.
QStringList Captions(const std::vector<std::pair<std::string, std::string>>& rows)
{
    QStringList captions;
    for (const auto& row : rows)
        captions << QString::fromStdString(row.first);
    return captions;
}
} // namespace

// Qt Test runs each _data slot first and then the slot of the same name once per row. QFETCH finds
// a column by its name and type, so both must agree with addColumn. The class is defined in a
// .cpp, so the .moc include at the end is needed for Q_OBJECT.
class AldmoorCardsTablesTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all the tests, so the card strings are in place before a report or a row is
    // built.
    void initTestCase() { AddCardStrings(); }

    // The rows fix which input wins. Firmware 1 gives 8 for an online critical JBN3 as well as for
    // an offline JBN2. Severity 7 comes before the offline and disabled icons: an offline,
    // disabled JBN2 still gives 3, where other rows give 8 for offline and 7 for disabled.
    void Icons_data()
    {
        QTest::addColumn<int>("severity");
        QTest::addColumn<int>("online");
        QTest::addColumn<int>("enabled");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("firmware");
        QTest::addColumn<int>("index");
        QTest::newRow("firmware 1, critical JBN3") << 5 << 1 << 1 << "JBN3" << 1 << 8;
        QTest::newRow("firmware 1, warning JBN2 offline") << 2 << 0 << 1 << "JBN2" << 1 << 8;
        QTest::newRow("JBN3 warning online enabled") << 2 << 1 << 1 << "JBN3" << 0 << 14;
        QTest::newRow("JBN2 critical online") << 5 << 1 << 1 << "JBN2" << 0 << 0;
        QTest::newRow("JBN1 minor disabled") << 3 << 1 << 0 << "JBN1" << 0 << 7;
        QTest::newRow("JBN2 none offline") << 0 << 0 << 1 << "JBN2" << 0 << 8;
        QTest::newRow("JBN3 major offline") << 4 << 0 << 1 << "JBN3" << 0 << 16;
        QTest::newRow("severity 7") << 7 << 0 << 0 << "JBN2" << 0 << 3;
        QTest::newRow("severity 7 JBN3") << 7 << 1 << 1 << "JBN3" << 0 << 13;
        // The model is compared with its case: the same online warning gives 14 for "JBN3" and 4
        // for "jbn3".
        QTest::newRow("jbn3 in lower case is no JBN3") << 2 << 1 << 1 << "jbn3" << 0 << 4;
    }
    void Icons()
    {
        QFETCH(int, severity);
        QFETCH(int, online);
        QFETCH(int, enabled);
        QFETCH(QString, model);
        QFETCH(int, firmware);
        QFETCH(int, index);
        QCOMPARE(CardImageIndex(severity, online, enabled, model.toStdString(), firmware), index);
    }

    // The granted column is the privilege mask for CardsOf, and -1 grants everything. A row that
    // expects false with -1 therefore shows that the selection, not a privilege, turns the command
    // off.
    void EnableTable_data()
    {
        QTest::addColumn<uint>("command");
        QTest::addColumn<int>("cards"); // 0 none, 1 one enabled, 2 two enabled, 3 one of two disabled, 4 QNB2
        QTest::addColumn<int>("granted");
        QTest::addColumn<bool>("expected");
        QTest::newRow("enable all, two enabled") << ID_ENABLE_ALL_PORTS << 2 << -1 << true;
        QTest::newRow("enable all, one disabled") << ID_ENABLE_ALL_PORTS << 3 << -1 << false;
        QTest::newRow("enable all, no privilege 1") << ID_ENABLE_ALL_PORTS << 2 << 2 << false;
        // With no card selected no card is disabled, so the command stays on as long as privilege
        // 1 is granted.
        QTest::newRow("enable all, no card") << ID_ENABLE_ALL_PORTS << 0 << 1 << true;
        QTest::newRow("delete, other units") << ID_DELETE << 2 << 2 << true;
        QTest::newRow("delete, without privilege 2") << ID_DELETE << 2 << 1 << false;
        // One card of a QNB2 unit is enough to refuse the whole selection; the first card here
        // belongs to a QNB4 unit.
        QTest::newRow("delete, QNB2 unit's card") << ID_DELETE << 4 << -1 << false;
        QTest::newRow("properties, one") << ID_PROPERTIES << 1 << 1 << true;
        QTest::newRow("properties, two") << ID_PROPERTIES << 2 << -1 << false;
        QTest::newRow("update firmware with a card") << ID_UPDATE_FIRMWARE << 1 << -1 << false;
        QTest::newRow("event log") << ID_EVENT_LOG << 1 << 2048 << true;
        // The mask is 0, so the report needs no privilege, and it accepts more than one card.
        QTest::newRow("report") << ID_CONFIG_REPORT << 2 << 0 << true;
        // A command the table does not name depends only on the selection: off with a card, on
        // without one.
        QTest::newRow("another command with cards") << 32816u << 1 << -1 << false;
        QTest::newRow("another command without") << 32816u << 0 << -1 << true;
    }
    void EnableTable()
    {
        QFETCH(uint, command);
        QFETCH(int, cards);
        QFETCH(int, granted);
        QFETCH(bool, expected);
        std::vector<CCardCommandState::Card> selection;
        // Each entry is the card's enabled switch and the model of its unit. The value 0 matches
        // no branch and leaves the selection empty.
        if (cards == 1)
            selection = {{1, "QNB4"}};
        else if (cards == 2)
            selection = {{1, "QNB4"}, {1, "QNB5"}};
        else if (cards == 3)
            selection = {{1, "QNB4"}, {0, "QNB4"}};
        else if (cards == 4)
            selection = {{1, "QNB4"}, {1, "QNB2"}};
        // Comparing with FALSE makes a bool of the result, as QCOMPARE wants both sides of one
        // type.
        QCOMPARE(IsCardCommandEnabled(command, CardsOf(selection, granted)) != FALSE, expected);
    }

    // Three cards of unit 1, the first refused: one message, no further card of unit 1; the card of unit 2
    // after them is tried, and a card of unit 1 after that again; "not found" counts as done.
    void DeleteWalk()
    {
        // The two lists log what the callbacks were given: each card the walk tried and each error
        // it showed.
        std::vector<std::pair<long, long>> tried;
        std::vector<HRESULT> shown;
        WalkCardDeletes(
            {{1, 11}, {1, 12}, {1, 13}, {2, 21}, {1, 14}},
            [&](long lUnit, long lCard)
            {
                tried.emplace_back(lUnit, lCard);
                return lCard == 11 ? static_cast<HRESULT>(0x80044005) : S_OK;
            },
            [&](HRESULT hr) { shown.push_back(hr); });
        // Cards 12 and 13 are skipped because they follow the refused 11 in the same unit. Card 21
        // ends that run, so 14 is tried although unit 1 refused before.
        QCOMPARE(tried, (std::vector<std::pair<long, long>>{{1, 11}, {2, 21}, {1, 14}}));
        QCOMPARE(shown.size(), size_t(1));

        tried.clear();
        shown.clear();
        // Here each delete answers with the code for "not found". It neither skips the rest of the
        // unit nor shows a message, so both cards are tried.
        WalkCardDeletes(
            {{1, 11}, {1, 12}},
            [&](long lUnit, long lCard)
            {
                tried.emplace_back(lUnit, lCard);
                return static_cast<HRESULT>(0x80044020);
            },
            [&](HRESULT hr) { shown.push_back(hr); });
        QCOMPARE(tried.size(), size_t(2));
        QVERIFY(shown.empty());
    }

    // A JBN3 before 2.3.7 (no extended record): one "Firmware Rev:" row; with it the four rows.
    void ReportFirmwareRows()
    {
        const CCardRecords card = CScriptedCard::MakeCard("Rack 2", "JBN3");
        const CCardReportContent old = ReportOf(card, nullptr);
        QCOMPARE(old.tables.size(), size_t(4));
        QCOMPARE(Captions(old.tables[1]),
                 (QStringList{"Model Number:", "Serial No:", "Calibration Date:", "Calibration Due:",
                              "Firmware Rev:", "Frequency Range:"}));
        Zephrin::Brenmarsh::JBNHARDWAREEXTPROP ex;
        ex.firmwareDSPRev = "d";
        ex.firmwareDEMODRev = "m";
        ex.firmwareFPGARev = "f";
        const CCardReportContent current = ReportOf(card, &ex);
        QCOMPARE(Captions(current.tables[1]),
                 (QStringList{"Model Number:", "Serial No:", "Calibration Date:", "Calibration Due:",
                              "Card Firmware Rev:", "DSP Firmware Rev:", "DEMOD Firmware Rev:",
                              "FPGA Firmware Rev:", "Frequency Range:"}));
        // Row 6 is the DEMOD row, counted from 0 with the card's own firmware at 4 and DSP at 5. A
        // different letter in each field would reveal two swapped rows.
        QCOMPARE(current.tables[1][6].second, std::string("m"));
        // The report puts both limits in one row with three decimals and the unit, while the
        // Hardware page has a row for each limit.
        QCOMPARE(current.tables[1][8].second, std::string("5.000 - 65.000 MHz"));
        // A JBN2 with an extended record keeps the one row.
        QCOMPARE(ReportOf(CScriptedCard::MakeCard("x", "JBN2"), &ex).tables[1].size(), size_t(6));
    }

    void ReportTexts()
    {
        // Only the device switch is cleared here, yet the last table shows alarms and threshold
        // checking as disabled too: a disabled card reports all three as off.
        CCardRecords card = CScriptedCard::MakeCard("Rack 2");
        card.status.JBNEnable = 0;
        card.status.alarmState = 4;
        const CCardReportContent report = ReportOf(card, nullptr);
        QCOMPARE(report.title, std::string("Device/Port Configuration Report"));
        QCOMPARE(report.header, std::string("1/2/2026 10:00:00  Device Report:JBN Card"));
        QCOMPARE(report.label, std::string("Rack 2"));
        QCOMPARE(report.notes, std::string("a\n b"));
        // The location takes three rows, and the two that continue it have a single blank as
        // caption, not an empty one.
        QCOMPARE(report.tables[0],
                 (std::vector<std::pair<std::string, std::string>>{
                     {"Location:", "Unit 1"}, {" ", "Headend"}, {" ", "Slot 4"}, {"ID Number:", "812"}}));
        QCOMPARE(report.tables[3],
                 (std::vector<std::pair<std::string, std::string>>{{"Alarm State:", "Major"},
                                                                   {"Device:", "Disabled"},
                                                                   {"Alarms:", "Disabled"},
                                                                   {"Threshold Checking:", "Disabled"}}));
        // A device title replaces the whole "Device Report:JBN Card" part of the header, not only
        // the card's name.
        QCOMPARE(ReportOf(card, nullptr, true, "Our Site").header,
                 std::string("1/2/2026 10:00:00  Our Site"));
        // A failed GetReportData: the one "Location:" row with the card's own location.
        QCOMPARE(
            ReportOf(card, nullptr, false).tables[0],
            (std::vector<std::pair<std::string, std::string>>{{"Location:", "Rack"}, {"ID Number:", "812"}}));
    }

    void HardwareRows()
    {
        const CCardRecords card = CScriptedCard::MakeCard("x", "JBN3");
        QCOMPARE(Captions(CardHardwareRows(card.hardware, nullptr)),
                 (QStringList{"Model Number", "Serial Number", "Firmware Revision", "Calibration Date",
                              "Calibration Due Date", "Minimum Frequency", "Maximum Frequency"}));
        // The record is left unset on purpose: its presence adds the three rows, not its contents.
        Zephrin::Brenmarsh::JBNHARDWAREEXTPROP ex;
        QCOMPARE(CardHardwareRows(card.hardware, &ex).size(), size_t(10));
        QCOMPARE(CardHardwareRows(card.hardware, &ex)[2].first, std::string("Card Firmware Revision"));
        // The three added rows stand before the frequencies, so the minimum frequency moves from
        // index 5 to 8.
        QCOMPARE(CardHardwareRows(card.hardware, &ex)[8].second, std::string("5.000"));
    }

    // Start and end are model codes, of which 2, 6 and 8 give JBN1, JBN2 and JBN3. Equal codes
    // read as restored, a start of 0 as added, and different codes as migrated.
    void RestoreLines_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("modem");
        QTest::addColumn<bool>("virtualModem");
        QTest::addColumn<QString>("line");
        QTest::newRow("JBN2 to JBN3") << 6 << 8 << false << false << "Slot 3: Migrated JBN2 to JBN3\r\n";
        QTest::newRow("nothing to JBN1") << 0 << 2 << false << false << "Slot 3: Added JBN1\r\n";
        QTest::newRow("JBN3 kept") << 8 << 8 << false << false << "Slot 3: Restored JBN3\r\n";
        // The codes 6 and 8 would read as a migration, but the modem flag is looked at first.
        QTest::newRow("a modem whatever its models") << 6 << 8 << true << false << "Slot 3: Restored ZDA\r\n";
        QTest::newRow("a virtual modem") << 0 << 2 << false << true << "Slot 3: Restored Virtual ZDA\r\n";
        // A code without a name leaves an empty text, hence the two blanks after "Migrated".
        QTest::newRow("unknown model") << 5 << 8 << false << false << "Slot 3: Migrated  to JBN3\r\n";
    }
    void RestoreLines()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, modem);
        QFETCH(bool, virtualModem);
        QFETCH(QString, line);
        // The casts are required, as brace initialisation does not allow an int variable to narrow
        // to 16 bits.
        const JBN_STATUS record{"Slot 3", static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end),
                                modem, virtualModem};
        QCOMPARE(QString::fromStdString(RestoreReportText("Unit 9", {record})),
                 "QNB Restore Successful\r\nUnit 9 Restored\r\n" + line);
    }
};

ZP_QTEST_SUITE(AldmoorCardsTables, AldmoorCardsTablesTest)
#include "AldmoorCardsTablesTest.moc"
