// The cards' road through the real servers: a headless simulated unit on 127.1.83.2 with cards in slots 2
// and 4, added through the control-unit processor's manager. The main window through CAldmoorHarness
// (offscreen): Delete frees slot 4 (the simulator then shows a detected card there), New JBN Card in it and
// Finish, the card's Properties, another client's change, Enable All Ports, Cancel after an add, and the
// unit's Restore. (A slot made detected only through the simulator's "slot N detected T" has no device id
// the card driver can read, so the slot is freed through Delete instead.)
#include "AldmoorRoadSite.h"
#include "RunWhenShown.h"
#include "Simulator/CBrackwaterDoc.h"
#include "TakenUnitSite.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Cards/CardCalls.h"
#include "Client/Aldmoor/Cards/CardIds.h"
#include "Client/Aldmoor/Cards/CardRecords.h"
#include "Client/Aldmoor/Cards/JbnAddPropertySheetDlg.h"
#include "Client/Aldmoor/Cards/JBNCmdProc.h"
#include "Client/Aldmoor/Cards/JbnHardwarePropertiesDlg.h"
#include "Client/Aldmoor/Cards/JbnPropertySheetDlg.h"
#include "Client/Aldmoor/Cards/JbnStatusPropertiesDlg.h"
#include "Client/Aldmoor/Cards/RestoreQnbAnimate.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Units/QnbCalls.h"
#include "Client/Aldmoor/Units/QNBCmdProc.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Common/ListCtrlEx.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Ui/CmdTarget.h"
#include "Ui/DialogCodes.h"
#include "UiTesting.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibRecords.h"

#include <Ice/Proxy.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

using namespace zp::client::test;

namespace
{
constexpr const char* kCardsAddress = "127.1.83.2";
// The card windows are polled for 60 s.
constexpr int kCardWindowTicks = 3000;

// Compares the whole cell text, so "4" does not match the row of slot 14. Returns the row index,
// which is not the slot number, or -1 when no row has that slot.
int SlotRow(CListCtrlEx& list, const std::string& slot)
{
    for (int i = 0; i < list.GetItemCount(); ++i)
        if (list.GetItemText(i, 0) == slot)
            return i;
    return -1;
}
} // namespace

// Qt Test runs the private slots in declaration order, and these tests build on each other through
// m_lUnit, m_lCard and the simulator's state. DeleteYes frees slot 4, CancelAfterTheAdd fills it
// and frees it again, NewCardFinish puts a new card there, and the next three tests work on that
// card. Restore changes slot 2. RestoreOtherModel leaves the simulator with another model's
// document, so it has to stay last.
class AldmoorCardsRoadTest : public QObject, public CAldmoorRoadSite
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The order matters: the site must exist before a unit can be prepared on it, and the
        // simulated unit is there before the client harness starts and the unit is added by
        // address.
        QVERIFY(StartRoadSite());
        QVERIFY2(m_site->PrepareUnit(kCardsAddress, {2, 4}), "the simulated unit");
        QVERIFY(StartRoadHarness("cards-road"));
        // Both accessors return null when the router or the expected processor type is absent, so
        // the pointers are proved here once and the tests below dereference them without asking
        // again.
        QVERIFY(UnitProcessor() != nullptr && UnitProcessor()->GetQnbManagement() != nullptr);
        QVERIFY(CardProcessor() != nullptr && CardProcessor()->GetCardProperties() != nullptr);
        // The braces value-initialise the record, so no numeric field left unset below goes to the
        // server with an indeterminate value.
        Zephrin::Brenmarsh::QNBCOMMPROP comm{};
        comm.connectionType = 3;
        comm.IPAddress = kCardsAddress;
        long lUid = 0;
        QVERIFY(SUCCEEDED(UnitProcessor()->GetQnbManagement()->AddQNB(Token(), comm, lUid)));
        m_lUnit = lUid;
        QVERIFY(m_lUnit != 0);
        // AddQNB returns before the tree is complete, so the cards and ports are polled for. The
        // size test comes first because the two index accesses after it need exactly two cards.
        QVERIFY(EventuallyWithEvents(
            [&] {
                return CardsOfUnit().size() == 2 && PortsOf(CardsOfUnit()[0]) == 8 &&
                       PortsOf(CardsOfUnit()[1]) == 8;
            },
            std::chrono::seconds(90)));
        // The unit's own connection settled (the card calls need it), as the unit wizard waits for it.
        QVERIFY(EventuallyWithEvents(
            [&] { return UnitProcessor()->GetQnbManagement()->IsInitialized(m_lUnit) == S_OK; },
            std::chrono::seconds(90)));
        // The tree gives the cards in table order, which says nothing about slots, so each card is
        // asked for its slot. If none reports slot 4, m_lCard stays 0 and the check after the loop
        // fails.
        for (const long lCard : CardsOfUnit())
        {
            std::string label, location;
            short slot = 0;
            QCOMPARE(
                CardProcessor()->GetCardProperties()->GetReportData(Token(), lCard, label, location, slot),
                S_OK);
            if (slot == 4)
                m_lCard = lCard;
        }
        QVERIFY(m_lCard != 0);
    }
    void cleanupTestCase()
    {
        // Reverse of the start order: the client goes down while the servers it is connected to
        // are still running.
        StopRoadHarness();
        StopRoadSite();
    }

    // Delete, Yes: 46272 asked; the card and its ports leave the tree; the slot is free on the simulator.
    void DeleteYes()
    {
        // Deletes the card that initTestCase found in slot 4. Afterwards m_lCard still holds the
        // deleted id until NewCardFinish overwrites it, so no test placed between the two may use
        // it.
        QVERIFY(m_lCard != 0);
        CAldmoorApp& app = m_harness->App();
        // The command is sent without arguments, so the selection is what tells it which element
        // to act on. Each test therefore selects its element right before the command.
        QVERIFY(app.GetDocument()->SelectElement(m_lCard));
        // The harness keeps its messages across tests, so a test compares against the count taken
        // before its command and not against zero.
        const size_t nBefore = m_harness->Messages().size();
        // The answer has to be queued before the command, because the question is asked and
        // answered inside OnCmdMsg.
        m_harness->Ui().QueueAnswer(zp::ui::IDYES);
        (void)app.GetCommandRouter()->OnCmdMsg(ID_DELETE, zp::ui::CN_COMMAND, nullptr, nullptr);
        const auto messages = m_harness->Messages();
        QCOMPARE(messages.size(), nBefore + 1);
        QCOMPARE(messages.back(), std::string("Are you sure you want to delete this JBN?"));
        QVERIFY(EventuallyWithEvents([&] { return GetHierarchyTable().Find(m_lCard) == nullptr; },
                                     std::chrono::seconds(60)));
        // The space before the 4 is part of the match: a line for slot 14 has a 1 in that place
        // and is not taken for slot 4. The next two tests need this free, detected slot.
        QVERIFY(EventuallyWithEvents(
            [&] { return m_site->SimulatorCommand("slots").find(" 4;JBN Detected;") != std::string::npos; },
            std::chrono::seconds(30)));
    }

    // The wizard cancelled on the Hardware page after the add deletes the card; slot 4 is free again.
    void CancelAfterTheAdd()
    {
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_lUnit));
        // Lives outside the act because the checks follow after the wizard has closed. A failed
        // check inside the act leaves just the lambda, so a value still 0 here shows that the act
        // did not get through.
        long lAdded = 0;
        const bool bShown = WhenWindowShows<CJbnAddPropertySheetDlg>(
            [&] { (void)app.GetCommandRouter()->OnCmdMsg(ID_NEW_JBN, zp::ui::CN_COMMAND, nullptr, nullptr); },
            [&](CJbnAddPropertySheetDlg& wizard)
            {
                QTest::keyClicks(PageItem<QLineEdit>(wizard.GeneralPage(), IDC_GENERAL_LABEL), "Short lived");
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                CListCtrlEx& list = wizard.SlotPage().List();
                list.SelectItem(SlotRow(list, "4"));
                // The first Next leaves the slot page and adds the card, the other two pass Status
                // and Notes: page index 1 becomes 2, 3 and then 4, the Hardware page.
                for (int i = 0; i < 3; ++i)
                    wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                QCOMPARE(wizard.GetActiveIndex(), 4);
                // Read before Cancel ends the wizard; this id is the one handle the checks below
                // have on the deleted card.
                lAdded = wizard.GetNewUid();
                wizard.GetButton(zp::ui::IDCANCEL)->click();
            },
            kCardWindowTicks);
        QVERIFY(bShown);
        QVERIFY(lAdded != 0);
        // Needed just as an output argument. The check waits for GetAll to fail, which shows that
        // the server no longer has the card; the tree and the simulator are then checked
        // separately, as each follows in its own time.
        CCardRecords gone;
        QVERIFY(EventuallyWithEvents(
            [&] { return FAILED(CardProcessor()->GetCardProperties()->GetAll(Token(), lAdded, gone)); },
            std::chrono::seconds(60)));
        QVERIFY(EventuallyWithEvents([&] { return GetHierarchyTable().Find(lAdded) == nullptr; },
                                     std::chrono::seconds(60)));
        QVERIFY(EventuallyWithEvents(
            [&] { return m_site->SimulatorCommand("slots").find(" 4;JBN Detected;") != std::string::npos; },
            std::chrono::seconds(30)));
    }

    // New JBN Card: label, slot 4, Next: the card added ("Adding JBN"), Status, Notes and Hardware filled,
    // Query disabled; Finish: the card under the unit with eight ports, slot 4 assigned on the simulator.
    void NewCardFinish()
    {
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_lUnit));
        const size_t nBefore = m_harness->Messages().size();
        const bool bShown = WhenWindowShows<CJbnAddPropertySheetDlg>(
            [&] { (void)app.GetCommandRouter()->OnCmdMsg(ID_NEW_JBN, zp::ui::CN_COMMAND, nullptr, nullptr); },
            [&](CJbnAddPropertySheetDlg& wizard)
            {
                // PropertiesTrimmedLabel expects to find exactly this label on the card, so the
                // two texts must change together.
                QTest::keyClicks(PageItem<QLineEdit>(wizard.GeneralPage(), IDC_GENERAL_LABEL), "Road card");
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                QCOMPARE(wizard.GetActiveIndex(), 1);
                CListCtrlEx& list = wizard.SlotPage().List();
                const int row = SlotRow(list, "4");
                // Rules out -1 before the row is used to read cells and to select.
                QVERIFY(row >= 0);
                // Column 1 is the detected model and column 2 the assigned one. A slot that can
                // take a new card shows a model in the first and "Empty" in the second.
                QCOMPARE(list.GetItemText(row, 1), std::string("JBN1"));
                QCOMPARE(list.GetItemText(row, 2), std::string("Empty"));
                // Lets pending paint and layout events run, so that the screenshot shows the
                // filled table.
                QCoreApplication::processEvents();
                zp::ui::testing::SaveScreenshot(&wizard, "cards-road-slot-table");
                list.SelectItem(row);
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                QCOMPARE(wizard.GetActiveIndex(), 2);
                // The id exists from this page on, since leaving the slot page added the card. It
                // replaces the id deleted in DeleteYes and is the card that the following tests
                // use.
                m_lCard = wizard.GetNewUid();
                QVERIFY(m_lCard != 0);
                QVERIFY(PageItem<QCheckBox>(wizard.StatusPage(), IDC_JBN_ENABLE_DEVICE)->isChecked());
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                QCOMPARE(wizard.GetActiveIndex(), 4);
                // A lower bound, so additional hardware rows do not break the test.
                QVERIFY(wizard.HardwarePage().List()->topLevelItemCount() >= 7);
                QVERIFY(!PageItem<QPushButton>(wizard.HardwarePage(), IDC_HARDWARE_QUERY)->isEnabled());
                zp::ui::testing::SaveScreenshot(&wizard, "cards-road-hardware");
                // Hardware, index 4, is not the last page: one more Next comes before Finish.
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                wizard.GetButton(zp::ui::ID_WIZFINISH)->click();
            },
            kCardWindowTicks);
        QVERIFY(bShown);
        // The conditional keeps back() from being called when no message was added, as the list
        // may then be empty. If one was added, its text becomes the failure description.
        QVERIFY2(m_harness->Messages().size() == nBefore,
                 m_harness->Messages().size() == nBefore ? "" : m_harness->Messages().back().c_str());
        QVERIFY(EventuallyWithEvents(
            [&]
            {
                // Looked up anew on each poll and tested for null first, because the node may not
                // have arrived yet. The parent and the eight ports are required together, as the
                // ports can follow the card later.
                const CHierarchyNode* node = GetHierarchyTable().Find(m_lCard);
                return node != nullptr && node->m_lParentUID == m_lUnit && PortsOf(m_lCard) == 8;
            },
            std::chrono::seconds(90)));
        const std::string slotRows = m_site->SimulatorCommand("slots");
        // Either wording counts as assigned. The semicolon right after "JBN" matters: the earlier
        // state " 4;JBN Detected;" has a space there and so matches neither text.
        QVERIFY2(slotRows.find(" 4;JBN;") != std::string::npos ||
                     slotRows.find(" 4;JBN Assigned;") != std::string::npos,
                 slotRows.c_str());
        zp::ui::testing::SaveScreenshot(app.GetMainFrame(), "cards-road-tree");
    }

    // Properties: label " Rack 2 ", OK: stored "Rack 2".
    void PropertiesTrimmedLabel()
    {
        QVERIFY(m_lCard != 0);
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_lCard));
        const bool bShown = WhenWindowShows<CJbnPropertySheetDlg>(
            [&]
            { (void)app.GetCommandRouter()->OnCmdMsg(ID_PROPERTIES, zp::ui::CN_COMMAND, nullptr, nullptr); },
            [&](CJbnPropertySheetDlg& sheet)
            {
                // The General page has index 1 in this sheet, whereas in the add wizard it is page
                // 0.
                QVERIFY(sheet.SetActivePage(1));
                auto* label = PageItem<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL);
                QCOMPARE(label->text(), QString("Road card"));
                // Selects the old text so that typing replaces it; otherwise the keys would be
                // inserted into "Road card".
                label->selectAll();
                QTest::keyClicks(label, " Rack 2 ");
                zp::ui::testing::SaveScreenshot(&sheet, "cards-road-sheet-general");
                sheet.GetButton(zp::ui::IDOK)->click();
                // A closed sheet shows that OK was accepted. The stored label is then read back
                // from the server and not from the sheet: the outer spaces are gone, the inner one
                // in "Rack 2" is kept.
                QVERIFY(!sheet.isVisible());
            },
            kCardWindowTicks);
        QVERIFY(bShown);
        CCardRecords stored;
        QCOMPARE(CardProcessor()->GetCardProperties()->GetAll(Token(), m_lCard, stored), S_OK);
        QCOMPARE(stored.general.label, std::string("Rack 2"));
    }

    // Another client saves the card while the sheet is open: OK asks 46049 naming that user.
    void AnotherUserMeanwhile()
    {
        QVERIFY(m_lCard != 0);
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_lCard));
        const size_t nBefore = m_harness->Messages().size();
        // No is the answer to the question about the other user's change: the sheet's own edit is
        // dropped, which the last check confirms.
        m_harness->Ui().QueueAnswer(zp::ui::IDNO);
        const bool bShown = WhenWindowShows<CJbnPropertySheetDlg>(
            [&]
            { (void)app.GetCommandRouter()->OnCmdMsg(ID_PROPERTIES, zp::ui::CN_COMMAND, nullptr, nullptr); },
            [&](CJbnPropertySheetDlg& sheet)
            {
                ICardPropertiesCalls* calls = CardProcessor()->GetCardProperties();
                CCardRecords theirs;
                // Runs while the sheet is already open, so the sheet's copy is older than what is
                // stored. The admin token makes this a different session from the client's own
                // Token(). The full record is read first because SetAll takes all of it back; just
                // the label and the last user are changed.
                QCOMPARE(calls->GetAll(m_admin.token, m_lCard, theirs), S_OK);
                theirs.general.label = "Theirs";
                theirs.general.lastUser = "night shift";
                QCOMPARE(calls->SetAll(m_admin.token, m_lCard, theirs), S_OK);
                QVERIFY(sheet.SetActivePage(1));
                auto* label = PageItem<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL);
                label->selectAll();
                QTest::keyClicks(label, "Mine");
                sheet.GetButton(zp::ui::IDOK)->click();
            },
            kCardWindowTicks);
        QVERIFY(bShown);
        const auto messages = m_harness->Messages();
        QCOMPARE(messages.size(), nBefore + 1);
        // rfind with position 0 is a starts-with test: the text must begin with the user's name as
        // saved above, while the rest of the wording stays free.
        QVERIFY2(messages.back().rfind("The user night shift has altered the properties", 0) == 0,
                 messages.back().c_str());
        CCardRecords now;
        QCOMPARE(CardProcessor()->GetCardProperties()->GetAll(Token(), m_lCard, now), S_OK);
        // "Mine" was typed but not stored; the other session's "Theirs" has replaced "Rack 2" and
        // stays.
        QCOMPARE(now.general.label, std::string("Theirs"));
    }

    // One port of the card disabled through the port manager, then Enable All Ports: every port of the card
    // enabled in the tree and on the server, every port of the simulated card in port state 1; no message.
    void EnableAllPorts()
    {
        QVERIFY(m_lCard != 0);
        CAldmoorApp& app = m_harness->App();
        long lPort = 0;
        // Takes the first port of the card in table order; the test on lPort == 0 keeps later
        // ports from replacing it. Which of the eight it is does not matter.
        for (const auto& [uid, node] : GetHierarchyTable())
            if (node.m_lParentUID == m_lCard && node.m_lType == ELEMENT_JBN_PORT && lPort == 0)
                lPort = uid;
        QVERIFY(lPort != 0);
        // Starts with a null interface and a failure code, so the entry reads as not obtained
        // until CreateInstanceEx fills it in.
        zp::remote::RemoteQI qi{"IJBNPortProperties", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        QCOMPARE(zp::remote::CreateInstanceEx(zp::server::CLSID_JBNPortManager, "localhost", 1, &qi, &object),
                 S_OK);
        // uncheckedCast does not ask the server for the type; the interface was requested by name
        // just above, so the proxy is taken as that type.
        const auto ports = Ice::uncheckedCast<Zephrin::Brenmarsh::IJBNPortPropertiesPrx>(qi.itf);
        QVERIFY(ports != nullptr);
        // Reads the enable flag from the server on each call. A failed read gives -1, which equals
        // neither 0 nor 1, so it fails the comparisons below and cannot pass for a disabled port.
        const auto portEnabled = [&]
        {
            Zephrin::Brenmarsh::GENERALPROP general;
            Zephrin::Brenmarsh::PORTHARDWAREPROP hardware;
            Zephrin::Brenmarsh::NOTESPROP notes;
            Zephrin::Brenmarsh::JBNSTATUSPROP status;
            int psv = 0, version = 0;
            const HRESULT hr = zp::remote::Modal(
                [&]
                {
                    return ports->GetAll(m_admin.token, static_cast<int>(lPort), general, hardware, notes,
                                         status, psv, version);
                });
            return SUCCEEDED(hr) ? status.JBNEnable : -1;
        };
        {
            // Read, change one field, write back: SetAll takes the complete set of records, so the
            // others go back as they were read. The general record returned by SetAll goes to a
            // separate variable.
            Zephrin::Brenmarsh::GENERALPROP general, generalOut;
            Zephrin::Brenmarsh::PORTHARDWAREPROP hardware;
            Zephrin::Brenmarsh::NOTESPROP notes;
            Zephrin::Brenmarsh::JBNSTATUSPROP status;
            int psv = 0, version = 0;
            QCOMPARE(zp::remote::Modal(
                         [&]
                         {
                             return ports->GetAll(m_admin.token, static_cast<int>(lPort), general, hardware,
                                                  notes, status, psv, version);
                         }),
                     S_OK);
            status.JBNEnable = 0;
            QCOMPARE(zp::remote::Modal(
                         [&]
                         {
                             return ports->SetAll(m_admin.token, static_cast<int>(lPort), general, hardware,
                                                  notes, status, generalOut);
                         }),
                     S_OK);
        }
        // Proves that the port really is off, so the 1 read after the command comes from the
        // command.
        QCOMPARE(portEnabled(), 0);
        QVERIFY(app.GetDocument()->SelectElement(m_lCard));
        const size_t nBefore = m_harness->Messages().size();
        (void)app.GetCommandRouter()->OnCmdMsg(ID_ENABLE_ALL_PORTS, zp::ui::CN_COMMAND, nullptr, nullptr);
        QCOMPARE(m_harness->Messages().size(), nBefore);
        // The server is compared at once because the command has finished its work there when it
        // returns. The tree below is polled, since it catches up later.
        QCOMPARE(portEnabled(), 1);
        QVERIFY(EventuallyWithEvents(
            [&]
            {
                int enabled = 0;
                // The conditional covers the whole && expression, so each enabled child of the
                // card adds 1 and each other node 0; all eight ports give 8.
                for (const auto& [uid, node] : GetHierarchyTable())
                    enabled += node.m_lParentUID == m_lCard && node.m_lEnabledState != 0 ? 1 : 0;
                return enabled == 8;
            },
            std::chrono::seconds(60)));
        // The simulated card's ports, read from the simulator's document.
        const std::filesystem::path saved = m_site->Path() / "cards-enabled.qnb";
        // The simulator's state is reached through a file: it saves its document, and the test
        // opens that copy in a document of its own. The reply must start with "ok" before the file
        // is read.
        QVERIFY(m_site->SimulatorCommand("save " + saved.string()).rfind("ok", 0) == 0);
        CBrackwaterDoc doc(kCardsAddress, "127.0.0.1", m_site->Path() / "cards-firmware");
        std::string error;
        QVERIFY2(SUCCEEDED(doc.Open(saved, error)), error.c_str());
        // Held until the end of the test, since card points into the document and is read under
        // this lock.
        std::lock_guard guard(doc.m_lock);
        const CJbn* card = doc.m_jbnMgr.GetCard(4);
        QVERIFY(card != nullptr);
        // Ports count from 0, so the card's eight ports are 0 to 7, while GetCard above takes the
        // slot number.
        for (std::uint16_t port = 0; port < 8; ++port)
        {
            QVERIFY(card->GetPort(port) != nullptr);
            // QCOMPARE wants both sides of one type, hence the cast to int.
            QCOMPARE(int(card->GetPort(port)->m_usPortState), 1);
        }
    }

    // The card of slot 2 replaced by a JBN3 on the simulator, then Restore after both questions: the report
    // with "QNB Restore Successful", the unit's line and the migration of slot 2's card; the tree's card
    // turns to the JBN3 icons.
    void Restore()
    {
        CAldmoorApp& app = m_harness->App();
        QVERIFY(app.GetDocument()->SelectElement(m_lUnit));
        long lSlot2 = 0;
        std::string slot2Label;
        for (const long lCard : CardsOfUnit())
        {
            std::string label, location;
            short slot = 0;
            // The result is tested before the slot, so a failed call does not count as a match. If
            // no card reports slot 2, the check after the loop stops the test.
            if (SUCCEEDED(CardProcessor()->GetCardProperties()->GetReportData(Token(), lCard, label, location,
                                                                              slot)) &&
                slot == 2)
                lSlot2 = lCard;
        }
        QVERIFY(lSlot2 != 0);
        // The name is taken before the restore, because the report's migration line is searched
        // for by it.
        slot2Label = GetHierarchyTable().Find(lSlot2)->m_strName;
        // Type 8 is the one the client shows as JBN3, so the unit now detects another model than
        // the JBN1 on record, which is what makes the restore migrate the card.
        QVERIFY(m_site->SimulatorCommand("slot 2 detected 8").rfind("ok", 0) == 0);
        // Answers are used in the order in which the questions come: Yes to the first, OK to the
        // second.
        m_harness->Ui().QueueAnswer(zp::ui::IDYES);
        m_harness->Ui().QueueAnswer(zp::ui::IDOK);
        std::string report;
        const bool bShown = WhenWindowShows<CQNBRestoreReport>(
            [&]
            { (void)app.GetCommandRouter()->OnCmdMsg(ID_RESTORE_QNB, zp::ui::CN_COMMAND, nullptr, nullptr); },
            [&](CQNBRestoreReport& dialog)
            {
                // The text is copied out while the dialog exists; the checks run after it has
                // closed.
                report = dialog.GetText();
                zp::ui::testing::SaveScreenshot(&dialog, "cards-road-restore-report");
                dialog.EndDialog(zp::ui::IDOK);
            },
            kCardWindowTicks);
        QVERIFY2(bShown, m_harness->Messages().empty() ? "no report" : m_harness->Messages().back().c_str());
        QVERIFY2(report.rfind("QNB Restore Successful\r\n", 0) == 0, report.c_str());
        const std::string unitName = GetHierarchyTable().Find(m_lUnit)->m_strName;
        QVERIFY2(report.find(unitName + " Restored\r\n") != std::string::npos, report.c_str());
        QVERIFY2(report.find(slot2Label + ": Migrated JBN1 to JBN3\r\n") != std::string::npos,
                 report.c_str());
        // The node is searched for under the old id, so this also proves that the migrated card
        // keeps its id and that just its model changes.
        QVERIFY(EventuallyWithEvents(
            [&]
            {
                const CHierarchyNode* node = GetHierarchyTable().Find(lSlot2);
                return node != nullptr && node->m_strModel == "JBN3";
            },
            std::chrono::seconds(30)));
        zp::ui::testing::SaveScreenshot(app.GetMainFrame(), "cards-road-restored-tree");
    }

    // The simulated unit given a document of another model (written with the simulator's model library):
    // Restore shows 61472 only, no report.
    void RestoreOtherModel()
    {
        CAldmoorApp& app = m_harness->App();
        const std::filesystem::path saved = m_site->Path() / "cards-unit.qnb";
        const std::filesystem::path other = m_site->Path() / "cards-other-model.qnb";
        QVERIFY(m_site->SimulatorCommand("save " + saved.string()).rfind("ok", 0) == 0);
        {
            // The block ends before the simulator is told to open the file, so the test's own
            // document is gone by then.
            CBrackwaterDoc doc(kCardsAddress, "127.0.0.1", m_site->Path() / "cards-firmware");
            std::string error;
            QVERIFY2(SUCCEEDED(doc.Open(saved, error)), error.c_str());
            {
                // This inner block releases the lock before Save is called on the same document.
                std::lock_guard guard(doc.m_lock);
                // Gives a model that differs whatever the unit had: QNB4 becomes QNB5, and QNB5 or
                // another model becomes QNB4.
                doc.m_qnb.m_strModel = doc.m_qnb.m_strModel == "QNB4" ? "QNB5" : "QNB4";
            }
            QVERIFY2(SUCCEEDED(doc.Save(other, error)), error.c_str());
        }
        QVERIFY(m_site->SimulatorCommand("open " + other.string()).rfind("ok", 0) == 0);
        QVERIFY(app.GetDocument()->SelectElement(m_lUnit));
        const size_t nBefore = m_harness->Messages().size();
        m_harness->Ui().QueueAnswer(zp::ui::IDYES);
        m_harness->Ui().QueueAnswer(zp::ui::IDOK);
        const bool bReport = WhenWindowShows<CQNBRestoreReport>(
            [&]
            { (void)app.GetCommandRouter()->OnCmdMsg(ID_RESTORE_QNB, zp::ui::CN_COMMAND, nullptr, nullptr); },
            [&](CQNBRestoreReport&) {}, kCardWindowTicks);
        // Unlike in the other tests, a window that shows is the failure here, which is why the act
        // above is empty.
        QVERIFY(!bReport);
        const auto messages = m_harness->Messages();
        // Three messages: the two questions answered from the queue and then the refusal, which
        // must be the last one.
        QCOMPARE(messages.size(), nBefore + 3);
        QVERIFY2(messages.back().rfind("The model number of this QNB does not match", 0) == 0,
                 messages.back().c_str());
    }

private:
    // The client's own session, asked for on each call. Calls that are to come from somebody else
    // use m_admin.token instead.
    long Token() const { return m_harness->App().GetSecurityToken(); }
    // Null when the harness is not started, the application has no router, or the router's
    // processor is of another type: a dynamic_cast on a pointer gives null where one on a
    // reference would throw.
    CQNBCmdProc* UnitProcessor() const
    {
        CCommandRouter* router = m_harness ? m_harness->App().GetCommandRouter() : nullptr;
        return router != nullptr ? dynamic_cast<CQNBCmdProc*>(&router->GetQnbCmdProc()) : nullptr;
    }
    CJBNCmdProc* CardProcessor() const
    {
        CCommandRouter* router = m_harness ? m_harness->App().GetCommandRouter() : nullptr;
        return router != nullptr ? dynamic_cast<CJBNCmdProc*>(&router->GetProcessor(CCommandRouter::PROC_JBN))
                                 : nullptr;
    }
    // Collects the direct children of the unit that are cards, in the table's order and not by
    // slot. Empty while the unit has none in the tree, so callers check the size before indexing.
    std::vector<long> CardsOfUnit() const
    {
        std::vector<long> cards;
        for (const auto& [uid, node] : GetHierarchyTable())
            if (node.m_lParentUID == m_lUnit && node.m_lType == ELEMENT_JBN)
                cards.push_back(uid);
        return cards;
    }
    // Counts just the direct children of type port, so 0 can mean a card without ports yet as well
    // as an id that is not in the tree.
    static int PortsOf(long lCard)
    {
        int ports = 0;
        for (const auto& [uid, node] : GetHierarchyTable())
            ports += node.m_lParentUID == lCard && node.m_lType == ELEMENT_JBN_PORT ? 1 : 0;
        return ports;
    }

    long m_lUnit = 0;
    // Changes during the run: first the card found in slot 4, then from NewCardFinish on the card
    // added in its place.
    long m_lCard = 0;
};

ZP_QTEST_SUITE(AldmoorCardsRoad, AldmoorCardsRoadTest)
#include "AldmoorCardsRoadTest.moc"
