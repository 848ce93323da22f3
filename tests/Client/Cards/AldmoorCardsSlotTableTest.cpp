// The New card wizard's slot page against a scripted slot table, in a wizard of the test whose owner
// records the slot the card would be added in.
#include "RunWhenShown.h"
#include "ScriptedCard.h"

#include "Client/Aldmoor/Cards/CardStrings.h"
#include "Client/Aldmoor/Cards/SlotTableManagerPage.h"
#include "Common/ListCtrlEx.h"
#include "Common/MessageBoxService.h"
#include "Common/UiMessageBoxService.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertySheet.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTest>

using zp::client::test::CScriptedCard;
using zp::client::test::RunWhenShown;

namespace
{
// Plays the wizard's part towards the page. It reports that no card has been added yet, and
// AddCard notes the slot and returns TRUE so that Next may move on. An empty list of chosen slots
// therefore means that the page refused before asking its owner.
class CSlotOwner final : public ISlotTableOwner
{
public:
    std::string GetLabel() const override { return "Card A"; }
    BOOL IsCardAdded() const override { return FALSE; }
    BOOL AddCard(int nSlot) override
    {
        chosen.push_back(nSlot);
        return TRUE;
    }
    std::vector<int> chosen;
};

// A unit of 16 slots: 3 assigned and detected JBN2, 4 nothing, 7 a detected JBN3 not assigned, 9 a JBN1.
std::vector<Zephrin::Brenmarsh::SLOT_TABLE> SixteenSlots()
{
    // The index is the slot number, so 16 records are slots 0 to 15. In a record the first value
    // is the detected type (2, 6 and 8 show as JBN1, JBN2 and JBN3), the second the assigned type,
    // and the third the status, where 0, 1 and 2 show as OK, Comm Error and Config Error. The text
    // at the end is the device name.
    auto table = CScriptedCard::EmptySlots(16);
    table[3] = {6, 6, 0, 0, 803, "Rack 3"};
    table[7] = {8, 0, 0, 0, 0, "Slot Seven"};
    table[9] = {2, 0, 1, 0, 0, "Alpha"};
    table[12] = {6, 0, 2, 0, 0, "zulu"};
    return table;
}

// The page in a wizard of the test (a second page to move on to), act run once shown.
bool RunOnSlotPage(CScriptedCard& manager, CSlotOwner& owner,
                   const std::function<void(zp::ui::CPropertySheet&, CSlotTableManagerPage&)>& act)
{
    zp::ui::CPropertySheet wizard("Add JBN");
    auto* page = new CSlotTableManagerPage;
    // Manager and owner are set before the wizard runs, because the page reads the slot table from
    // the manager when it comes up.
    page->SetTarget(41, &manager);
    page->SetOwner(&owner);
    wizard.AddPage(page);
    wizard.AddPage(new zp::ui::CPropertyPage("Next"));
    wizard.SetWizardMode();
    // The result tells whether the act ran. Callers verify it, as otherwise a wizard that did not
    // show would skip the checks inside the act unnoticed.
    return RunWhenShown(wizard, [&] { act(wizard, *page); });
}

// Finds the row by its slot text, which stays right after sorting, when row and slot number no
// longer go together. Returns -1 for a slot that is not listed.
int RowOfSlot(CListCtrlEx& list, const std::string& slot)
{
    for (int i = 0; i < list.GetItemCount(); ++i)
        if (list.GetItemText(i, 0) == slot)
            return i;
    return -1;
}

// Returns the cells from top to bottom as displayed, so the sort tests can compare the order
// directly.
QStringList Column(CListCtrlEx& list, int nColumn)
{
    QStringList texts;
    for (int i = 0; i < list.GetItemCount(); ++i)
        texts << QString::fromStdString(list.GetItemText(i, nColumn));
    return texts;
}
} // namespace

class AldmoorCardsSlotTableTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Loads the card strings and routes message boxes to the UI service before a page runs, so
        // the tests can compare the exact texts in the recorder.
        AddCardStrings();
        SetMessageBoxService(&m_boxes);
    }
    // The service is a member of this object and was installed by pointer, so it is taken out
    // before the object goes away.
    void cleanupTestCase() { SetMessageBoxService(nullptr); }

    void Rows()
    {
        CScriptedCard manager;
        manager.slotTable = SixteenSlots();
        CSlotOwner owner;
        // Not handed to anyone, yet it is what collects the message boxes, so it has to be
        // constructed before the wizard runs.
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSlotPage(
            manager, owner,
            [&](zp::ui::CPropertySheet& wizard, CSlotTableManagerPage& page)
            {
                CListCtrlEx& list = page.List();
                // Slot 0 is not listed: 16 records give 15 rows, with slot 1 in row 0 and slot 15
                // in row 14.
                QCOMPARE(list.GetItemCount(), 15);
                QCOMPARE(list.GetItemText(0, 0), std::string("1"));
                QCOMPARE(list.GetItemText(14, 0), std::string("15"));
                QCOMPARE(RowOfSlot(list, "0"), -1);
                const int seven = RowOfSlot(list, "7");
                // From the record {8, 0, 0, ...}: detected type 8 gives "JBN3", assigned type 0
                // gives "Empty" and status 0 gives "OK".
                QCOMPARE(list.GetItemText(seven, 1), std::string("JBN3"));
                QCOMPARE(list.GetItemText(seven, 2), std::string("Empty"));
                QCOMPARE(list.GetItemText(seven, 3), std::string("OK"));
                QCOMPARE(list.GetItemText(seven, 4), std::string("Slot Seven"));
                QCOMPARE(list.GetItemText(RowOfSlot(list, "9"), 3), std::string("Comm Error"));
                QCOMPARE(list.GetItemText(RowOfSlot(list, "12"), 3), std::string("Config Error"));
                QCOMPARE(list.GetItemText(RowOfSlot(list, "5"), 4), std::string());
                QCOMPARE(list.GetColumnCount(), 5);
                auto* prompt = page.GetDlgItem(1327);
                QVERIFY(prompt != nullptr);
                zp::ui::testing::SaveScreenshot(&wizard, "cards-slot-table");
            }));
        // The table is read from the manager once for the whole life of the page.
        QCOMPARE(manager.nSlotCalls, 1);
    }

    void OneRecordListsNothing()
    {
        CScriptedCard manager;
        // The single record is slot 0, which is not listed, so the list stays empty.
        manager.slotTable = CScriptedCard::EmptySlots(1);
        CSlotOwner owner;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSlotPage(manager, owner,
                              [&](zp::ui::CPropertySheet&, CSlotTableManagerPage& page)
                              { QCOMPARE(page.List().GetItemCount(), 0); }));
    }

    // Slot 3 already has an assigned type and slot 4 has no detected one. An empty slot text means
    // that the test selects no row.
    void NextRefusals_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("message");
        QTest::newRow("assigned") << "3"
                                  << "Please select an empty slot";
        QTest::newRow("nothing detected") << "4"
                                          << "Please select a slot that contains a detected JBN.";
        QTest::newRow("no row selected") << ""
                                         << "Select an Empty Slot, then press Next.";
    }
    void NextRefusals()
    {
        QFETCH(QString, slot);
        QFETCH(QString, message);
        CScriptedCard manager;
        manager.slotTable = SixteenSlots();
        CSlotOwner owner;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSlotPage(manager, owner,
                              [&](zp::ui::CPropertySheet& wizard, CSlotTableManagerPage& page)
                              {
                                  if (!slot.isEmpty())
                                      page.List().SelectItem(RowOfSlot(page.List(), slot.toStdString()));
                                  wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                                  // The wizard stays on the slot page. With exactly one message
                                  // and no slot noted by the owner, this shows that the refusal
                                  // came before the add.
                                  QCOMPARE(wizard.GetActiveIndex(), 0);
                              }));
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(ui.messageBoxes[0].text), message);
        QVERIFY(owner.chosen.empty());
    }

    // Sorted by Device Name, the row of slot 7 chosen: the card goes to slot 7.
    void SortedRowKeepsItsSlot()
    {
        CScriptedCard manager;
        manager.slotTable = SixteenSlots();
        CSlotOwner owner;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSlotPage(
            manager, owner,
            [&](zp::ui::CPropertySheet& wizard, CSlotTableManagerPage& page)
            {
                // Emits the header's own signal, so the link from the header to the page is tested
                // too; HeaderClicks calls the page's handler directly.
                page.List().header()->sectionClicked(4);
                QCOMPARE(page.GetSortColumn(), 4);
                QVERIFY(page.IsSortAscending());
                const QStringList names = Column(page.List(), 4);
                // Eleven of the 15 rows have no name and sort first, so the four names fill rows
                // 11 to 14 and "Slot Seven" is in row 13. Unsorted, slot 7 would be in row 6, so a
                // slot worked out from the row number would be wrong here.
                QCOMPARE(names.mid(names.size() - 4), (QStringList{"Alpha", "Rack 3", "Slot Seven", "zulu"}));
                const int row = RowOfSlot(page.List(), "7");
                QCOMPARE(row, 13);
                page.List().SelectItem(row);
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                QCOMPARE(wizard.GetActiveIndex(), 1);
            }));
        QCOMPARE(owner.chosen, std::vector<int>{7});
        QVERIFY(ui.messageBoxes.empty());
    }

    // The same header twice sorts descending; another header sorts that one ascending. Slot numbers sort
    // as integers.
    void HeaderClicks()
    {
        CScriptedCard manager;
        manager.slotTable = SixteenSlots();
        CSlotOwner owner;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSlotPage(manager, owner,
                              [&](zp::ui::CPropertySheet&, CSlotTableManagerPage& page)
                              {
                                  // The page starts out sorted ascending by slot, so the very
                                  // first click on column 0 already turns the order round.
                                  page.OnColumnClick(0);
                                  QVERIFY(!page.IsSortAscending());
                                  QCOMPARE(Column(page.List(), 0).mid(0, 3), (QStringList{"15", "14", "13"}));
                                  page.OnColumnClick(0);
                                  QVERIFY(page.IsSortAscending());
                                  // Rows 8 to 10 hold slots 9, 10 and 11. Sorted as text, 10 and
                                  // 11 would come before 2.
                                  QCOMPARE(Column(page.List(), 0).mid(8, 3), (QStringList{"9", "10", "11"}));
                                  page.OnColumnClick(1);
                                  QCOMPARE(page.GetSortColumn(), 1);
                                  QVERIFY(page.IsSortAscending());
                                  QCOMPARE(Column(page.List(), 1).first(), QString("Empty"));
                                  QCOMPARE(Column(page.List(), 1).last(), QString("JBN3"));
                              }));
    }

    // A failed read is shown and ends the wizard.
    void FailedReadEndsTheWizard()
    {
        CScriptedCard manager;
        // The top bit makes this a failed HRESULT; the cast is needed because the literal does not
        // fit a signed 32-bit value.
        manager.slotResult = static_cast<HRESULT>(0x80044005);
        CSlotOwner owner;
        zp::ui::CRecordingUiService ui;
        zp::ui::CPropertySheet wizard("Add JBN");
        auto* page = new CSlotTableManagerPage;
        page->SetTarget(41, &manager);
        page->SetOwner(&owner);
        wizard.AddPage(page);
        wizard.SetWizardMode();
        // Run with DoModal directly, since there is no shown page to act on: the wizard has to
        // return by itself, with 0 and without a click.
        QCOMPARE(wizard.DoModal(), 0);
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
    }

private:
    // A member, so that it lives through all the tests while it is installed as the message box
    // service.
    CUiMessageBoxService m_boxes;
};

ZP_QTEST_SUITE(AldmoorCardsSlotTable, AldmoorCardsSlotTableTest)
#include "AldmoorCardsSlotTableTest.moc"
