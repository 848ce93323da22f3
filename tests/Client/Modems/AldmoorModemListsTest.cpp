// The modem's broadcast lists on the offscreen platform, against the modem objects scripted in the test
// process: the whole list read past the 20 entries asked for (mended), the sort and its comparisons, the
// buttons' enabling, Remove, Remove All, the failed removal that closes the dialog at the next fill, the
// sheet's Local and All pages, and a screenshot of both forms.
#include "RunWhenShown.h"
#include "ScriptedModem.h"

#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ZdaBroadcastList.h"
#include "Client/Aldmoor/Modems/ZdaBroadcastListDlg.h"
#include "Client/Aldmoor/Modems/ZdaBroadcastListPage.h"
#include "Client/Aldmoor/Modems/ZDACmdProc.h"
#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Common/ClientVersion.h"
#include "Common/ListCtrlEx.h"
#include "Common/MessageBoxService.h"
#include "Common/ServerVersion.h"
#include "Common/UiMessageBoxService.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using zp::client::test::CScriptedModem;
using zp::client::test::RunWhenShown;

namespace
{
// The modem's uid: the key of its entries in the scripted lists and the uid given to the dialogs.
// It lies apart from the port ids used here, which start at 100 and 300.
constexpr long kListModem = 800;

// Reads the cells from the top row down as they are shown, so comparing the result with a literal
// list checks the sort order too.
QStringList Column(const CListCtrlEx* list, int nColumn)
{
    QStringList cells;
    for (int i = 0; i < list->GetItemCount(); ++i)
        cells << QString::fromStdString(list->GetItemText(i, nColumn));
    return cells;
}

// Null when the id belongs to no push button; the callers use the result unchecked.
QPushButton* Button(zp::ui::CDialog& dlg, int nID)
{
    return qobject_cast<QPushButton*>(dlg.GetDlgItem(nID));
}

// Name and uid are set before the dialog is shown, because the title and the list's contents come
// from them. The dialog lives only for this call, so act must not keep a reference to it. pResult,
// when given, receives the code the dialog ended with.
bool RunOnList(CScriptedModem& modem, const std::function<void(CZdaBroadcastListDlg&)>& act,
               int* pResult = nullptr)
{
    SetModemCallFactories(modem.Factories());
    CZdaBroadcastListDlg dialog;
    dialog.SetName("ZDA 1");
    dialog.SetUid(kListModem);
    return RunWhenShown(
        dialog, [&] { act(dialog); }, pResult);
}
} // namespace

// The tests put entries into the scripted modem, run a dialog or sheet on them and check both the
// rows shown and the calls the modem recorded. Message box service, unit session, call factories
// and hierarchy table are shared by the whole process, so the set-up and clean-up slots put them
// in place and take them back.
class AldmoorModemListsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetMessageBoxService(&m_boxes); }
    void init()
    {
        // Every unit counts as having a session, with "admin" as the user, so these tests need no
        // login of their own.
        SetUnitSessionOverride([](long) { return TRUE; }, "admin");
    }
    void cleanup()
    {
        SetModemCallFactories({});
        // The nodes that SheetPages inserts would otherwise stay in the table and could give a
        // unit name to port 300 in ContextMenu, which uses the same id.
        GetHierarchyTable().Clear();
    }
    void cleanupTestCase()
    {
        SetUnitSessionOverride({}, {});
        SetMessageBoxService(nullptr);
    }

    // Mended: a list of 21 ports (the manager answers 0x80044014 to the 20 asked for) is read whole.
    void LongListShownWhole()
    {
        CScriptedModem modem;
        // The ids count up from 100, so this list runs from 100 to 120: one entry more than the
        // first request has room for.
        modem.lists[kListModem] = CScriptedModem::MakeList(21, 100);
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnList(modem,
                          [&](CZdaBroadcastListDlg& dialog)
                          {
                              QCOMPARE(dialog.windowTitle(), QString("Broadcast List - ZDA 1"));
                              QCOMPARE(dialog.ListCtrl()->GetItemCount(), 21);
                              // The blanks at the end belong to the header text and are compared
                              // too.
                              QCOMPARE(QString::fromStdString(
                                           dialog.ListCtrl()->headerItem()->text(2).toStdString()),
                                       QString("Device ID          "));
                              zp::ui::testing::SaveScreenshot(&dialog, "modem-broadcast-list");
                          }));
        // Only the first request is fixed at 20. That 21 rows appeared shows that a larger one
        // followed.
        QCOMPARE(modem.roomsAsked.front(), 20);
        // The answer that the room is too small is handled without telling the user.
        QVERIFY(ui.messageBoxes.empty());
    }

    // Device ID as numbers (9 before 10), Port without case; the same header twice reverses, a new one
    // ascends.
    void Sorting()
    {
        CScriptedModem modem;
        // The ids are chosen so that a sort by text would fail: it gives 10, 11, 9, while the
        // numeric order is 9, 10, 11. The frequencies rise in the order of the entries, which is
        // no other column's order.
        modem.lists[kListModem] = {
            {"port b", 45000.0, 10, ""}, {"Port A", 45001.0, 9, ""}, {"port a", 45002.0, 11, ""}};
        zp::ui::CRecordingUiService ui;
        QVERIFY(
            RunOnList(modem,
                      [&](CZdaBroadcastListDlg& dialog)
                      {
                          CZdaBroadcastList& list = dialog.List();
                          list.Sort(2, true);
                          QCOMPARE(Column(dialog.ListCtrl(), 2), (QStringList{"9", "10", "11"}));
                          // Emits the header's own signal, as a click of the user on that column
                          // would.
                          dialog.ListCtrl()->header()->sectionClicked(2);
                          QCOMPARE(Column(dialog.ListCtrl(), 2), (QStringList{"11", "10", "9"}));
                          QVERIFY(!list.SortAscending());
                          // The rows now stand as 11, 10, 9, that is "port a", "port b", "Port A".
                          // The result for the two equal names depends on this starting order; a
                          // sort that minded case would put "Port A" first.
                          list.Sort(0, true);
                          QVERIFY(list.SortAscending());
                          // "Port A" and "port a" are equal: the exchange sort keeps their order.
                          QCOMPARE(Column(dialog.ListCtrl(), 0), (QStringList{"port a", "Port A", "port b"}));
                          // By frequency: 45000 is "port b", 45001 "Port A", 45002 "port a".
                          list.Sort(1, true);
                          QCOMPARE(Column(dialog.ListCtrl(), 0), (QStringList{"port b", "Port A", "port a"}));
                      }));
    }

    // Two rows selected: Edit off, Remove on; Remove takes the first selected row only.
    void SelectionAndRemove()
    {
        CScriptedModem modem;
        modem.lists[kListModem] = CScriptedModem::MakeList(3, 100);
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnList(modem,
                          [&](CZdaBroadcastListDlg& dialog)
                          {
                              CListCtrlEx* list = dialog.ListCtrl();
                              // A selection the fill may have left is dropped, so that exactly
                              // rows 1 and 2 are selected.
                              list->clearSelection();
                              list->topLevelItem(1)->setSelected(true);
                              list->topLevelItem(2)->setSelected(true);
                              QVERIFY(!Button(dialog, IDC_ZDA_DLG_EDIT)->isEnabled());
                              QVERIFY(Button(dialog, IDC_ZDA_DLG_REMOVE)->isEnabled());
                              Button(dialog, IDC_ZDA_DLG_REMOVE)->click();
                              QCOMPARE(list->GetItemCount(), 2);
                              // Searching from -1 starts at the top row: after the removal the
                              // selection is on row 0, not on the place of the removed row.
                              QCOMPARE(list->GetNextSelectedItem(-1), 0);
                          }));
        // Row 1 of the ids 100, 101, 102 is 101; the other selected row, 102, was never sent to
        // the modem.
        QCOMPARE(modem.removedPorts, std::vector<long>{101});
    }

    // Edit opens the port's broadcast properties with the row's device id and port; a change fills the list
    // again with the same row selected.
    void EditOpensThePortsDialog()
    {
        CScriptedModem modem;
        modem.lists[kListModem] = CScriptedModem::MakeList(3, 100);
        long lSeenUid = 0;
        std::string seenLabel;
        // Takes the place of the real properties dialog. It records what it was called with and
        // changes the modem's entry, not the row, so the new notes can appear only if the list is
        // read again; TRUE reports that something was changed.
        SetZdaBroadcastEditor(
            [&](QWidget*, long lUid, const std::string& label)
            {
                lSeenUid = lUid;
                seenLabel = label;
                modem.lists[kListModem][1].notes = "changed";
                return TRUE;
            });
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnList(modem,
                          [&](CZdaBroadcastListDlg& dialog)
                          {
                              CListCtrlEx* list = dialog.ListCtrl();
                              list->clearSelection();
                              (void)list->SelectItem(1);
                              Button(dialog, IDC_ZDA_DLG_EDIT)->click();
                              // Column 3 holds the notes.
                              QCOMPARE(list->GetItemText(1, 3), std::string("changed"));
                              QCOMPARE(list->GetNextSelectedItem(-1), 1);
                          }));
        // The editor refers to this test's locals, so it is taken back before they go.
        SetZdaBroadcastEditor({});
        // Row 1 of a list from 100 has the id 101, while the names count from 1, hence "Port 2".
        QCOMPARE(lSeenUid, 101L);
        QCOMPARE(seenLabel, std::string("Port 2"));
    }

    // Remove All answered No still fills the dialog again; Yes empties the list and the modem's.
    void RemoveAll()
    {
        CScriptedModem modem;
        modem.lists[kListModem] = CScriptedModem::MakeList(3, 100);
        zp::ui::CRecordingUiService ui;
        // The answers are used in the order queued: No for the first click on Remove All, Yes for
        // the second.
        ui.QueueAnswer(zp::ui::IDNO);
        ui.QueueAnswer(zp::ui::IDYES);
        QVERIFY(RunOnList(modem,
                          [&](CZdaBroadcastListDlg& dialog)
                          {
                              // The fills made while opening are counted first, so that the check
                              // below sees only the one caused by the click. Three ports fit the
                              // first request, so one fill is one request.
                              const size_t asked = modem.roomsAsked.size();
                              Button(dialog, IDC_ZDA_DLG_REMOVE_ALL)->click();
                              QCOMPARE(modem.roomsAsked.size(), asked + 1);
                              QCOMPARE(dialog.ListCtrl()->GetItemCount(), 3);
                              Button(dialog, IDC_ZDA_DLG_REMOVE_ALL)->click();
                              QCOMPARE(dialog.ListCtrl()->GetItemCount(), 0);
                              // With no row left nothing can be selected, and Remove depends on a
                              // selection.
                              QVERIFY(!Button(dialog, IDC_ZDA_DLG_REMOVE)->isEnabled());
                          }));
        QVERIFY(modem.lists[kListModem].empty());
    }

    // A failed removal shows its text and closes the dialog at the fill after it.
    void FailedRemovalCloses()
    {
        CScriptedModem modem;
        modem.lists[kListModem] = CScriptedModem::MakeList(2, 100);
        // Every removal in this test fails with this code; reading the list still works, so the
        // closing comes from the removal alone.
        modem.removeResult = static_cast<HRESULT>(0x80044401);
        zp::ui::CRecordingUiService ui;
        int nResult = 0;
        QVERIFY(RunOnList(
            modem,
            [&](CZdaBroadcastListDlg& dialog)
            {
                (void)dialog.ListCtrl()->SelectItem(0);
                Button(dialog, IDC_ZDA_DLG_REMOVE)->click();
                // Checked inside the callback, right after the click, so the removal itself must
                // have closed the dialog.
                QVERIFY(!dialog.isVisible());
            },
            &nResult));
        // The closing is reported as a cancel, not as an OK.
        QCOMPARE(nResult, int(zp::ui::IDCANCEL));
        // The text names the port by the label of the selected row and ends with a line break,
        // which is part of the comparison.
        QCOMPARE(ui.messageBoxes.front().text,
                 std::string("Could not communicate with the specified port(s). Port: Port 1\n"));
    }

    // The sheet: Local lists the modem's own 21, All adds the 25 of its virtual modems with their unit's
    // name in the QNB column and offers no Edit.
    void SheetPages()
    {
        CScriptedModem modem;
        modem.lists[kListModem] = CScriptedModem::MakeList(21, 100);
        modem.virtualLists[kListModem] = CScriptedModem::MakeList(25, 300, "Far ");
        // The first virtual entry's port under a card of the unit "Unit B".
        CHierarchyNode card, port;
        // The unit's name is found in two steps: the virtual entry's id 300 leads to the port
        // node, whose parent uid 290 leads to the card, and the card carries the name of its
        // parent, "Unit B".
        card.m_lUID = 290;
        card.m_lType = ELEMENT_JBN;
        card.m_strParentName = "Unit B";
        port.m_lUID = 300;
        port.m_lType = ELEMENT_JBN_PORT;
        port.m_lParentUID = 290;
        GetHierarchyTable().Insert(card);
        GetHierarchyTable().Insert(port);
        SetModemCallFactories(modem.Factories());
        zp::ui::CRecordingUiService ui;
        // The sheet puts its name in place of %1, which gives the title checked below.
        CZdaEditBroadcastPropertySheetDlg sheet("Broadcast List - %1");
        sheet.SetName("ZDA 1");
        sheet.SetUid(kListModem);
        QVERIFY(RunWhenShown(sheet,
                             [&]
                             {
                                 QCOMPARE(sheet.windowTitle(), QString("Broadcast List - ZDA 1"));
                                 QCOMPARE(sheet.LocalPage().ListCtrl()->GetItemCount(), 21);
                                 zp::ui::testing::SaveScreenshot(&sheet, "modem-broadcast-sheet-local");
                                 // The All page must be the current one before its button is
                                 // tested: on a page that is not shown isVisible is false for
                                 // every child, and the check would prove nothing.
                                 QVERIFY(sheet.SetActivePage(1));
                                 CListCtrlEx* all = sheet.AllPage().ListCtrl();
                                 // 21 entries of the modem and 25 of its virtual modems make 46.
                                 QCOMPARE(all->GetItemCount(), 46);
                                 // The modem's own entries fill rows 0 to 20, so row 21 is the
                                 // first virtual one, id 300. On this page the unit's name is
                                 // column 0, which moves the port to column 1.
                                 QCOMPARE(all->GetItemText(21, 0), std::string("Unit B"));
                                 QCOMPARE(all->GetItemText(21, 1), std::string("Far 1"));
                                 QVERIFY(!sheet.AllPage().GetDlgItem(IDC_ZDA_PAGE_EDIT)->isVisible());
                                 QVERIFY(!sheet.AllPage().CanEdit());
                                 zp::ui::testing::SaveScreenshot(&sheet, "modem-broadcast-sheet-all");
                             }));
        QVERIFY(ui.messageBoxes.empty());
    }

    // The context menu (251): Edit and Remove; on the All page Edit is grayed; Remove removes the row.
    void ContextMenu()
    {
        CScriptedModem modem;
        modem.lists[kListModem] = CScriptedModem::MakeList(2, 100);
        modem.virtualLists[kListModem] = CScriptedModem::MakeList(1, 300);
        SetModemCallFactories(modem.Factories());
        zp::ui::CRecordingUiService ui;
        CZdaEditBroadcastPropertySheetDlg sheet("Broadcast List - %1");
        sheet.SetName("ZDA 1");
        sheet.SetUid(kListModem);
        QStringList localItems, allItems;
        // Starts as true, so the test fails at the end if the second menu never came up.
        bool bAllEditEnabled = true;
        // ShowContextMenu does not return while the menu is open, so the answer is scheduled
        // beforehand and runs from the menu's event loop. act is captured by value because this
        // lambda has returned by then. When no menu is up after 100 ms nothing is recorded, and
        // the comparison of the item texts fails.
        const auto answerMenu = [](const std::function<void(QMenu&)>& act)
        {
            QTimer::singleShot(100,
                               [act]
                               {
                                   if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                                       act(*menu);
                               });
        };
        QVERIFY(RunWhenShown(sheet,
                             [&]
                             {
                                 CListCtrlEx* local = sheet.LocalPage().ListCtrl();
                                 (void)local->SelectItem(0);
                                 answerMenu(
                                     [&](QMenu& menu)
                                     {
                                         for (QAction* action : menu.actions())
                                             localItems << action->text();
                                         // Item 1 is Remove. Triggering an action from code does
                                         // not close the menu, so it is closed by hand to let
                                         // ShowContextMenu return.
                                         menu.actions().at(1)->trigger();
                                         menu.close();
                                     });
                                 // The position is given in screen coordinates, hence the mapping
                                 // from the list.
                                 sheet.LocalPage().List().ShowContextMenu(local->mapToGlobal(QPoint(10, 10)));
                                 QVERIFY(sheet.SetActivePage(1));
                                 CListCtrlEx* all = sheet.AllPage().ListCtrl();
                                 (void)all->SelectItem(0);
                                 answerMenu(
                                     [&](QMenu& menu)
                                     {
                                         for (QAction* action : menu.actions())
                                             allItems << action->text();
                                         // Taken while the menu is open; item 0 is Edit.
                                         bAllEditEnabled = menu.actions().at(0)->isEnabled();
                                         menu.close();
                                     });
                                 sheet.AllPage().List().ShowContextMenu(all->mapToGlobal(QPoint(10, 10)));
                             }));
        QCOMPARE(localItems, (QStringList{"&Edit", "&Remove"}));
        QCOMPARE(allItems, (QStringList{"&Edit", "&Remove"}));
        QVERIFY(!bAllEditEnabled);
        // Only the Local page's Remove reached the modem, for its first row; the second menu was
        // just looked at.
        QCOMPARE(modem.removedPorts, std::vector<long>{100});
    }

    // Broadcast List opens the sheet for a physical modem of a "QNB2" unit on a 2.7.0 server, else the dialog
    // (an older server, another model, "qnb2" in other case, a virtual modem).
    void BroadcastListForm_data()
    {
        // The column names must match the variables that QFETCH reads in the test.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("sheet");
        // The one case that opens the sheet; each row after it changes a single condition and must
        // fall back to the dialog.
        QTest::newRow("QNB2 on 2.7") << int(ELEMENT_ZDA) << "QNB2" << 7 << true;
        QTest::newRow("QNB2 on 2.6") << int(ELEMENT_ZDA) << "QNB2" << 6 << false;
        QTest::newRow("QNB4 on 2.7") << int(ELEMENT_ZDA) << "QNB4" << 7 << false;
        QTest::newRow("qnb2 on 2.7") << int(ELEMENT_ZDA) << "qnb2" << 7 << false;
        QTest::newRow("virtual on 2.7") << int(ELEMENT_VIRTUAL_ZDA) << "QNB2" << 7 << false;
    }
    // Runs the menu command itself on a made-up selection and sees which of the two forms comes
    // up. Type, parent model and server version come from the data row; all else stays the same.
    void BroadcastListForm()
    {
        QFETCH(int, type);
        QFETCH(QString, model);
        QFETCH(int, minor);
        QFETCH(bool, sheet);
        CScriptedModem modem;
        SetModemCallFactories(modem.Factories());
        zp::ui::CRecordingUiService ui;
        ZPServerVersion version;
        version.sMajor = 2;
        version.sMinor = static_cast<SHORT>(minor);
        // The override is given a pointer to the local version, so it is taken back below before
        // the test ends.
        SetServerVersionOverride(&version);
        CZDACmdProc::Options options;
        options.bConnect = false;
        // Every right is granted, so that only type, model and version can decide the form.
        options.hasPrivilege = [](long) { return TRUE; };
        CZDACmdProc processor(std::move(options));
        // The command takes its modem from the selection, which holds one element; the model set
        // here is that of the unit the modem belongs to.
        CHierarchyElementArray selection(1);
        selection[0].SetType(type);
        selection[0].SetUid(kListModem);
        selection[0].SetEnabledState(1);
        selection[0].SetParentModel(model.toStdString());
        selection[0].SetName("ZDA 1");
        processor.SetSelection(selection);
        bool bSheet = false, bDialog = false;
        QTimer poll;
        // OnBroadcastList returns only when its form has closed, so the forms are looked for from
        // a timer that fires while the form is open. Ending the form found lets the command
        // return.
        QObject::connect(&poll, &QTimer::timeout,
                         [&]
                         {
                             for (QWidget* widget : QApplication::topLevelWidgets())
                             {
                                 // Hidden top-level widgets are passed over, so only a form really
                                 // on screen counts.
                                 if (auto* s = dynamic_cast<CZdaEditBroadcastPropertySheetDlg*>(widget);
                                     s != nullptr && s->isVisible())
                                 {
                                     bSheet = true;
                                     s->EndDialog(zp::ui::IDOK);
                                 }
                                 if (auto* d = dynamic_cast<CZdaBroadcastListDlg*>(widget);
                                     d != nullptr && d->isVisible())
                                 {
                                     bDialog = true;
                                     d->EndDialog(zp::ui::IDOK);
                                 }
                             }
                         });
        poll.start(20);
        processor.OnBroadcastList();
        // Stopped once the command is back, so that no later tick ends a dialog of something else.
        poll.stop();
        SetServerVersionOverride(nullptr);
        // Both flags are compared, so opening both forms, or neither, fails as well.
        QCOMPARE(bSheet, sheet);
        QCOMPARE(bDialog, !sheet);
    }

private:
    // Must outlive the tests, as the service is set by pointer once and taken back only in
    // cleanupTestCase.
    CUiMessageBoxService m_boxes;
};

ZP_QTEST_SUITE(AldmoorModemLists, AldmoorModemListsTest)
#include "AldmoorModemListsTest.moc"
