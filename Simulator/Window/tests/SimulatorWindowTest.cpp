// The simulator's window on the live model, offscreen: the slot list and its refills from server threads,
// the frame's commands and document handling, the dialogs' read-only state and input checks, and the card
// dialog's limit events to a test host. Screenshots of the window and every dialog go to the build's
// screenshots folder.
#include "SimTestSupport.h"
#include "UiTesting.h"

#include "Simulator/CBrackwaterApp.h"
#include "Simulator/Window/CBrackwaterAboutDlg.h"
#include "Simulator/Window/CBrackwaterView.h"
#include "Simulator/Window/CConfigPropertiesDlg.h"
#include "Simulator/Window/CEventControlDlg.h"
#include "Simulator/Window/CJbnCardDlg.h"
#include "Simulator/Window/CMainFrame.h"
#include "Simulator/Window/CMonPlanViewDlg.h"
#include "Simulator/Window/CQnbCommDlg.h"
#include "Simulator/Window/CQnbHardwareDlg.h"
#include "Simulator/Window/CSimDocument.h"
#include "Simulator/Window/CStaticInfoDlg.h"
#include "Simulator/Window/CVmeSlotDlg.h"
#include "Simulator/Window/CZdaConfigDlg.h"

#include "Interfaces/Device/JBN1EVTSVR.h"
#include "Interfaces/Device/QNBEVTSVR.h"

#include "Ui/RecordingUiService.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

using zp::ui::CDialog;

namespace
{
// Null when the control is not of type T, which IsReadOnly uses to find out what kind of control
// it has.
template <typename T = QWidget> T* Control(CDialog& dialog, int nID)
{
    return qobject_cast<T*>(dialog.GetDlgItem(nID));
}

// A failed QVERIFY2 returns from this helper only: the test is marked as failed, but the caller
// goes on with its next line. The click is a simulated mouse click, so a disabled button does not
// react to it.
void Click(CDialog& dialog, int nID)
{
    auto* button = Control<QAbstractButton>(dialog, nID);
    QVERIFY2(button != nullptr, qPrintable(QStringLiteral("no control %1").arg(nID)));
    QTest::mouseClick(button, Qt::LeftButton);
}

// Edits answer with their read-only flag, and other controls count as read-only when disabled. An
// edit that is disabled but lacks the flag therefore counts as editable. The id must exist,
// because the last line uses the control without a check.
bool IsReadOnly(CDialog& dialog, int nID)
{
    if (auto* edit = Control<QLineEdit>(dialog, nID))
        return edit->isReadOnly();
    if (auto* multi = Control<QPlainTextEdit>(dialog, nID))
        return multi->isReadOnly();
    return !dialog.GetDlgItem(nID)->isEnabled();
}

// Connects the unit's event channel to the host and enables transfer, as the central server does.
bool ConnectEventHost(CSimUnderTest& sim, CFakeEventHost& host)
{
    CLIENT* unitEvt = sim.Client(QNBEVTSVR);
    if (unitEvt == nullptr)
        return false;
    QNBEventIfaceStc iface{};
    std::strcpy(iface.szIPAddr, "127.0.0.1");
    iface.usPort = host.Port();
    // Starts at 1, not 0, so that a reply that never fills it in cannot pass for success.
    u_int status = 1;
    const bool ok = qnbevtsvr_connect_1(&iface, &status, unitEvt) == RPC_SUCCESS && status == 0 &&
                    qnbevtsvr_enableeventtransfer_1(nullptr, &status, unitEvt) == RPC_SUCCESS;
    clnt_destroy(unitEvt);
    return ok;
}

// A modal dialog that the code under test opens: inspect it, then close it.
void WhenModalOpens(std::function<void(QWidget*)> inspect)
{
    // The zero timer fires once an event loop runs, and a modal dialog runs its own. This must
    // therefore be called before the code that opens the dialog, which then blocks until the
    // timer's function closes it.
    QTimer::singleShot(0,
                       [inspect = std::move(inspect)]
                       {
                           // Null when no modal dialog is open, so inspect has to cope with that.
                           // If inspect already closed the dialog, for example with OK, it is no
                           // longer visible and is not rejected on top.
                           QWidget* modal = QApplication::activeModalWidget();
                           inspect(modal);
                           if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
                               dialog->reject();
                       });
}
} // namespace

class SimulatorWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<CSimUnderTest> m_sim;
    // Built on the app inside m_sim, so it must be destroyed before it.
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<zp::ui::CRecordingUiService> m_ui; // no message box blocks; a test may install its own

    // Server threads use the same model, so tests hold its m_lock while they read or change it.
    // The reference is valid only between init and cleanup.
    CBrackwaterDoc& Doc() { return m_sim->Doc(); }
    CBrackwaterView& View() { return m_frame->View(); }
    std::string Cell(int row, int column) { return View().GetItemText(row, column); }

private slots:
    // Runs before each test and each data row, so changes to the model never carry over. The
    // recording service comes first to catch any message box from the steps after it. When a check
    // fails here, Qt Test skips the test function.
    void init()
    {
        m_ui = std::make_unique<zp::ui::CRecordingUiService>();
        m_sim = std::make_unique<CSimUnderTest>();
        QCOMPARE(m_sim->strBootError, std::string());
        m_frame = std::make_unique<CMainFrame>(m_sim->App());
        QVERIFY(m_frame->OnFileNew());
        m_frame->setGeometry(75, 75, 645, 400);
    }
    void cleanup()
    {
        // The reverse of the order in init: the frame goes before the simulator it works on, and
        // the message service goes last.
        m_frame.reset();
        m_sim.reset();
        m_ui.reset();
    }

    // A new document: 16 rows, the SBC in slot 0 and no device in 1 to 15; the title and the status panes.
    void newDocumentRows()
    {
        QCOMPARE(View().GetItemCount(), 16);
        QCOMPARE(View().GetColumnCount(), 6);
        const std::vector<std::string> sbc = {"0", "SBC", "MVME2700", "0", "N/A", ""};
        for (int c = 0; c < 6; ++c)
            QCOMPARE(Cell(0, c), sbc[static_cast<std::size_t>(c)]);
        for (int r = 1; r < 16; ++r)
        {
            QCOMPARE(Cell(r, 0), std::to_string(r));
            QCOMPARE(Cell(r, 1), std::string("No Device"));
            QCOMPARE(Cell(r, 2), std::string("----"));
            // The joined text is empty only if all three cells are.
            QCOMPARE(Cell(r, 3) + Cell(r, 4) + Cell(r, 5), std::string());
        }
        QCOMPARE(View().GetColumnFormat(3), LVCFMT_RIGHT);
        QCOMPARE(m_frame->windowTitle(), QStringLiteral("Kestrow.qnb - Brackwater"));
        QCOMPARE(m_frame->GetPaneCount(), 3);
        QCOMPARE(m_frame->GetPaneText(1), std::string("On Line  ")); // the test unit is booted
        // The test goes through the menu commands rather than the app, so that the command, the
        // app's state and the pane's text are checked together.
        m_frame->FindCommand(ID_SIM_OFFLINE)->trigger();
        QCOMPARE(m_frame->GetPaneText(1), std::string("Off Line"));
        QVERIFY(!m_sim->App().IsOnLine());
        m_frame->FindCommand(ID_SIM_BOOT)->trigger();
        QCOMPARE(m_frame->GetPaneText(1), std::string("On Line  "));
        QVERIFY(m_frame->OnFileNew()); // the pane keeps telling the real state
        QCOMPARE(m_frame->GetPaneText(1), std::string("On Line  "));
        // Commands without a handler stay disabled.
        for (UINT id : {ID_ALARMS_STOP, ID_EDIT_CUT, ID_FILE_PRINT, ID_SA_TRIGGER_RUN, ID_SA_TRIGGER_PAUSE})
            QVERIFY(!m_frame->FindCommand(id)->isEnabled());
        m_frame->show();
        QVERIFY(!zp::ui::testing::SaveScreenshot(m_frame.get(), "brackwater-main-window").empty());
    }

    // Slot types and routes changed on a server thread reach the list through the posted refill.
    void slotRows_data()
    {
        // Types 2 and 6 show as JBN1 and JBN2. The model, address and route cells follow the
        // assigned type: the "detected only" row stays blank there although the thread sets the
        // address 0x6000 for every row.
        QTest::addColumn<int>("detected");
        QTest::addColumn<int>("assigned");
        QTest::addColumn<bool>("route");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("vme");
        QTest::addColumn<QString>("routed");
        QTest::newRow("detected only") << 2 << 0 << false << "JBN Detected"
                                       << "----"
                                       << ""
                                       << "";
        QTest::newRow("assigned only") << 0 << 6 << false << "JBN Assigned"
                                       << "JBN2"
                                       << "6000"
                                       << "-- None --";
        QTest::newRow("both, ports 1 and 5 routed") << 2 << 2 << true << "JBN"
                                                    << "JBN1"
                                                    << "6000"
                                                    << "1, 5";
    }
    void slotRows()
    {
        QFETCH(int, detected);
        QFETCH(int, assigned);
        QFETCH(bool, route);
        // A separate thread stands for a server thread: it changes the model under the lock and
        // never touches the window.
        std::thread server(
            [&]
            {
                std::lock_guard guard(Doc().m_lock);
                Doc().m_qnb.m_slots[3].ulVMEAddr = 0x6000;
                Doc().m_qnb.m_slots[3].usDevId = 3;
                // Routed as 5 and then 1 while the cell is expected to read "1, 5", so the row
                // must list ports in number order, not in the order they were routed.
                for (std::uint16_t port : {5, 1})
                    if (route)
                    {
                        ZdaRouteParms parms;
                        parms.usJbnId = 3;
                        parms.usPortId = port;
                        // Another thread: no QVERIFY here; the rows checked below show what took.
                        (void)Doc().m_qnb.m_zda.Route(parms, Doc().m_jbnMgr);
                    }
                (void)Doc().m_qnb.SetSlotTypes(3, static_cast<std::uint16_t>(detected),
                                               static_cast<std::uint16_t>(assigned));
            });
        // After the join the model has its final values, so only the refill of the list is still
        // pending.
        server.join();
        QFETCH(QString, type);
        QFETCH(QString, model);
        QFETCH(QString, vme);
        QFETCH(QString, routed);
        // A posted refill arrives only when this thread runs its event loop, which QTRY_COMPARE
        // does until the text matches or time runs out. The thread had finished with the model
        // before this, so the other cells can be compared at once.
        QTRY_COMPARE(QString::fromStdString(Cell(3, 1)), type);
        QCOMPARE(QString::fromStdString(Cell(3, 2)), model);
        QCOMPARE(QString::fromStdString(Cell(3, 4)), vme);
        QCOMPARE(QString::fromStdString(Cell(3, 5)), routed);
    }

    // The host disconnecting from the event program marks the document modified; New then asks to save,
    // and a refused file leaves model and title as they were.
    void documentCommands()
    {
        // Takes over from the fixture's service, so that the test can queue its own answers and
        // read only its own messages.
        zp::ui::CRecordingUiService ui;
        CFakeEventHost host;
        QVERIFY(ConnectEventHost(*m_sim, host));
        CLIENT* unitEvt = m_sim->Client(QNBEVTSVR);
        QVERIFY(unitEvt != nullptr);
        u_int status = 1;
        // The RPC call blocks this thread until a server thread has answered. The modified mark
        // may come later, so it is waited for below.
        QCOMPARE(qnbevtsvr_disconnect_1(nullptr, &status, unitEvt), RPC_SUCCESS);
        clnt_destroy(unitEvt);
        QTRY_VERIFY(m_frame->Document().IsModified());

        // The answer has to be queued before the command, because the recorded box returns at
        // once. With Cancel, OnFileNew gives up and returns false.
        ui.QueueAnswer(zp::ui::IDCANCEL);
        QVERIFY(!m_frame->OnFileNew());
        QCOMPARE(ui.messageBoxes.back().text, std::string("Save changes to Kestrow.qnb?"));

        zp::testing::ScratchDir dir;
        const std::string bad = (dir / "short.qnb").string();
        // Writes four bytes, 0x05 and the letters QNB; the hex escape ends at Q, which is not a
        // hex digit. The temporary stream closes at the end of the statement, so the file is
        // complete before it is opened.
        std::ofstream(bad, std::ios::binary) << "\x05QNB";
        {
            // The inner block releases the lock before the frame's command runs.
            std::lock_guard guard(Doc().m_lock);
            Doc().m_qnb.m_strLabel = "Kept";
        }
        QVERIFY(!m_frame->OpenDocumentFile(bad));
        QCOMPARE(ui.messageBoxes.back().text, std::string("Unexpected file format."));
        QCOMPARE(m_frame->windowTitle(), QStringLiteral("Kestrow.qnb - Brackwater"));
        {
            std::lock_guard guard(Doc().m_lock);
            QCOMPARE(Doc().m_qnb.m_strLabel, std::string("Kept"));
        }

        const std::string saved = (dir / "unit.qnb").string();
        // Answers the file dialog that Save As opens, so it must be queued first.
        ui.QueueFileName(saved);
        QVERIFY(m_frame->OnFileSaveAs());
        QVERIFY(!m_frame->Document().IsModified());
        QCOMPARE(m_frame->windowTitle(), QStringLiteral("unit.qnb - Brackwater"));
        {
            std::lock_guard guard(Doc().m_lock);
            // Changes only the model in memory. Reading "Kept" after the reopening proves that the
            // label was written to the file and loaded back.
            Doc().m_qnb.m_strLabel = "Changed";
        }
        QVERIFY(m_frame->OpenDocumentFile(saved));
        std::lock_guard guard(Doc().m_lock);
        QCOMPARE(Doc().m_qnb.m_strLabel, std::string("Kept"));
    }

    // A Boot whose servers cannot start says why and leaves the unit off line; the window stays.
    void bootFailureIsShown()
    {
        zp::ui::CRecordingUiService ui;
        zp::testing::ScratchDir dir;
        SimSettings settings;
        settings.strAddress = "192.0.2.1"; // not an address of this machine: the port mapper cannot bind
        // Port 0 lets the system pick a free port, so a port in use cannot cause the failure and
        // the address alone does.
        settings.usPortMapperPort = 0;
        settings.firmwareFolder = dir / "Firmware";
        // The test needs its own settings, so it builds a second app and frame beside those of the
        // fixture.
        CBrackwaterApp app(settings);
        CMainFrame frame(app);
        QVERIFY(frame.OnFileNew());
        frame.FindCommand(ID_TOOL_BOOT)->trigger();
        QCOMPARE(ui.messageBoxes.size(), std::size_t(1));
        // rfind with position 0 tests for a prefix; the text after it may vary, such as a reason
        // from the system.
        QVERIFY(ui.messageBoxes[0].text.rfind("The unit could not go on line: cannot start the port mapper",
                                              0) == 0);
        QVERIFY(!app.IsOnLine());
        QCOMPARE(frame.GetPaneText(1), std::string("Off Line"));
    }

    // On line the unit dialogs show every field read-only and the modem dialog disables Detected and
    // Assigned; off line they are editable (but the number of disks).
    void readOnlyOnLine_data()
    {
        QTest::addColumn<bool>("onLine");
        QTest::newRow("on line") << true;
        QTest::newRow("off line") << false;
    }
    void readOnlyOnLine()
    {
        QFETCH(bool, onLine);
        // A failed check leaves only this lambda, so the calls for the other dialogs still run and
        // report their own controls.
        auto expect = [onLine](CDialog& dialog, std::initializer_list<int> ids)
        {
            // Runs the exchange from the members to the controls, so the states are read after the
            // dialog has set them.
            dialog.UpdateData(FALSE);
            for (int id : ids)
                QVERIFY2(IsReadOnly(dialog, id) == onLine, qPrintable(QStringLiteral("control %1").arg(id)));
        };
        // Each dialog gets the state as an argument. The unit itself stays booted in both rows, so
        // the flag alone makes the difference.
        CStaticInfoDlg info(Doc(), onLine);
        CConfigPropertiesDlg properties(Doc(), onLine);
        CQnbCommDlg comm(Doc(), onLine);
        CQnbHardwareDlg hardware(Doc(), onLine);
        CZdaConfigDlg modem(Doc(), onLine);
        // Create returns without waiting for the user, so all five dialogs can be open together.
        for (CDialog* d : std::initializer_list<CDialog*>{&info, &properties, &comm, &hardware, &modem})
            d->Create(false);
        expect(info, {1007, 1008, 1009, 1010, 1011, 1012, 1013});
        expect(properties, {1018, 1019, 1020, 1021});
        expect(comm, {1026, 1027, 1028, 1029, 1031, 1032, 1033, 1148, 1035});
        expect(hardware, {1039, 1040, 1041, 1043});
        // The number of disks is read-only in both rows, so it is checked outside the lambda,
        // which expects the state to follow onLine.
        QVERIFY(IsReadOnly(hardware, 1038));
        QCOMPARE(Control<QLineEdit>(hardware, 1038)->text(), QStringLiteral("1"));
        QCOMPARE(Control<QComboBox>(modem, 1087)->isEnabled(), !onLine);
        QCOMPARE(Control<QComboBox>(modem, 1153)->isEnabled(), !onLine);
        for (CDialog* d : std::initializer_list<CDialog*>{&info, &properties, &comm, &hardware, &modem})
            d->DestroyWindow();
    }

    // A refused field keeps the dialog open with the class library's message and saves nothing; a line
    // edit takes no more than its maximum.
    void refusedInput()
    {
        m_sim->App().OffLine();
        zp::ui::CRecordingUiService ui;
        {
            CConfigPropertiesDlg dialog(Doc(), false);
            dialog.Create(false);
            // Types 41 characters, of which the last must be dropped.
            QTest::keyClicks(Control<QLineEdit>(dialog, 1020), QString(41, QLatin1Char('L')));
            QCOMPARE(Control<QLineEdit>(dialog, 1020)->text().size(), 40);
            // QPlainTextEdit has no maximum length of its own, so 1025 characters fit in and the
            // limit of 1024 is applied only when OK runs the exchange.
            Control<QPlainTextEdit>(dialog, 1021)->setPlainText(QString(1025, QLatin1Char('n')));
            Click(dialog, zp::ui::IDOK);
            QCOMPARE(ui.messageBoxes.size(), std::size_t(1));
            QCOMPARE(ui.messageBoxes[0].text, std::string("Please enter no more than 1024 characters."));
            QVERIFY(dialog.isVisible());
            // Offscreen there may be no active window and so no focus widget at all; that is
            // accepted too.
            QVERIFY(Control<QPlainTextEdit>(dialog, 1021)->hasFocus() || !QApplication::focusWidget());
            std::lock_guard guard(Doc().m_lock);
            // The refused notes field must stop the whole save, so the label is still that of the
            // new document.
            QCOMPARE(Doc().m_qnb.m_strLabel, std::string("Brackwater"));
        }
        // One bad text per row, typed into nID and submitted with nButton. The numbers lie just
        // outside their ranges: 6 for at most 5, 17 for at most 16, 99.5 for at most 99. The
        // dialogs come from functions, so each is built only when its row runs, against the model
        // as it is then.
        const struct
        {
            const char* name;
            std::function<std::unique_ptr<CDialog>()> make;
            int nID;
            const char* text;
            int nButton;
            const char* message;
        } rows[] = {
            {"event length above 5", [this] { return std::make_unique<CEventControlDlg>(Doc()); }, 1053, "6",
             zp::ui::IDOK, "Please enter an integer between 0 and 5."},
            {"seventeen slots", [this] { return std::make_unique<CQnbHardwareDlg>(Doc(), false); }, 1043,
             "17", zp::ui::IDOK, "Please enter an integer between 0 and 16."},
            {"test point beyond 99",
             [this]
             {
                 auto card = std::make_unique<CJbnCardDlg>(Doc(), 2);
                 // Loads the card's values into the dialog's members, which the test does before
                 // Create puts them into the controls.
                 card->FillFromCard();
                 return std::unique_ptr<CDialog>(std::move(card));
             },
             1081, "99.5", 1090, "Please enter a number between -99 and 99."},
            {"max input power not a number",
             [this]
             {
                 auto card = std::make_unique<CJbnCardDlg>(Doc(), 2);
                 card->FillFromCard();
                 return std::unique_ptr<CDialog>(std::move(card));
             },
             1133, "lots", 1090, "Please enter a number."},
        };
        for (const auto& row : rows)
        {
            // Emptied for each row, so that exactly one message can be required below.
            ui.messageBoxes.clear();
            std::unique_ptr<CDialog> dialog = row.make();
            dialog->Create(false);
            // setText does not consult a validator, so even "lots" gets into the field and the
            // check on submitting has to refuse it.
            Control<QLineEdit>(*dialog, row.nID)->setText(QString::fromUtf8(row.text));
            Click(*dialog, row.nButton);
            QVERIFY2(ui.messageBoxes.size() == 1, row.name);
            QCOMPARE(ui.messageBoxes[0].text, std::string(row.message));
            QVERIFY2(dialog->isVisible(), row.name);
        }
        // None of the refused values may have reached the model: 16 slots, not 17, and a test
        // point of 21.0, not 99.5.
        std::lock_guard guard(Doc().m_lock);
        QCOMPARE(Doc().m_qnb.m_usNumSlots, std::uint16_t(16));
        QCOMPARE(Doc().m_jbnMgr.GetPort(2, 0)->m_dTestPntComp, 21.0);
    }

    // Choosing a known event fills in its id, the unit's UID, priority Low and its length, and enables
    // only its payload edits; Send goes only while the channel is connected.
    void eventSelect()
    {
        {
            std::lock_guard guard(Doc().m_lock);
            // An easily recognised UID that must turn up in the dialog's field and again in the
            // event the host receives.
            Doc().m_qnb.m_ulUID = 4711;
        }
        CEventControlDlg dialog(Doc());
        dialog.Create(false);
        // No host is connected yet, so Send starts disabled.
        QVERIFY(!Control(dialog, 1057)->isEnabled());
        auto* select = Control<QComboBox>(dialog, 1131);
        QCOMPARE(select->count(), 11);
        QCOMPARE(select->currentText(), QStringLiteral("CUSTOM"));
        QCOMPARE(Control<QLineEdit>(dialog, 1065)->text(), QStringLiteral("5555"));
        select->setCurrentIndex(select->findText(QStringLiteral("EVENT_QNB_WATCHDOG")));
        // setCurrentIndex does not emit the activated signal of a user's choice, so the handler is
        // called directly.
        dialog.OnEventSelect();
        // 131079 is 0x20007 (2 * 65536 + 7), the id the host must receive below.
        QCOMPARE(Control<QLineEdit>(dialog, 1049)->text(), QStringLiteral("131079"));
        QCOMPARE(Control<QLineEdit>(dialog, 1050)->text(), QStringLiteral("4711"));
        QCOMPARE(Control<QComboBox>(dialog, 1058)->currentIndex(), 0);
        QCOMPARE(Control<QLineEdit>(dialog, 1053)->text(), QStringLiteral("1"));
        QVERIFY(!Control(dialog, 1053)->isEnabled());
        // The length is 1, so only the first of the five payload edits, 1061 to 1065, is enabled.
        QVERIFY(Control(dialog, 1061)->isEnabled());
        for (int id = 1062; id <= 1065; ++id)
            QVERIFY(!Control(dialog, id)->isEnabled());

        CFakeEventHost host;
        QVERIFY(ConnectEventHost(*m_sim, host));
        // Asks for zero events with no waiting time, which gives the number already received.
        // Counting from there keeps earlier events out of the check.
        const std::size_t before = host.WaitFor(0, 0).size();
        // The host connected after the dialog was opened; the exchange is run again so that Send
        // reflects the new state.
        dialog.UpdateData(FALSE);
        QVERIFY(Control(dialog, 1057)->isEnabled());
        Click(dialog, 1057);
        const std::vector<ReceivedEvent> events = host.WaitFor(before + 1);
        // WaitFor may return too few events after its time is up, so the count is checked before
        // back() is used.
        QCOMPARE(events.size(), before + 1);
        QCOMPARE(events.back().ulEventID, 0x20007u);
        QCOMPARE(events.back().ulSrcUID, 4711u);
        QCOMPARE(events.back().uPayloadLen, 1u);
        QVERIFY(dialog.isVisible()); // Send keeps the dialog open
    }

    // "Exceeded" under "Threshold 2:" on port 3 sends 0x30008 (checked) and 0x3000b (unchecked) with
    // payload 1, the limit's type, 0 from the port's UID.
    void cardExceededSendsEvents()
    {
        CFakeEventHost host;
        QVERIFY(ConnectEventHost(*m_sim, host));
        {
            std::lock_guard guard(Doc().m_lock);
            // Port 3 in the dialog is index 2 here, and threshold 2 is index 1. The UID of its own
            // tells the port's events from those of the card.
            Doc().m_jbnMgr.GetPort(3, 2)->m_ulUID = 3002;
            Doc().m_jbnMgr.GetPort(3, 2)->m_usLimitType[1] = 1;
        }
        CJbnCardDlg dialog(Doc(), 3);
        // Must come after the changes above, because it copies the card's state into the dialog.
        dialog.FillFromCard();
        dialog.Create(false);
        Control<QComboBox>(dialog, 1075)->setCurrentIndex(2);
        dialog.OnSelectPort();
        // Shows that the dialog really moved to the third port before anything is clicked.
        QCOMPARE(Control<QLineEdit>(dialog, 1079)->text(), QStringLiteral("3002"));
        const std::size_t before = host.WaitFor(0, 0).size();
        // The first click checks the box and sets the violated flag in the model; the second,
        // below, clears both. Each must send one event.
        Click(dialog, 1116);
        {
            std::lock_guard guard(Doc().m_lock);
            QVERIFY(Doc().m_jbnMgr.GetPort(3, 2)->m_bLimitViolated[1]);
        }
        Click(dialog, 1116);
        const std::vector<ReceivedEvent> events = host.WaitFor(before + 2);
        QCOMPARE(events.size(), before + 2);
        // Payload: the limit, its type, 0.
        QCOMPARE(QString::fromStdString(DescribeEvent(events[before])),
                 QStringLiteral("0x30008 from 3002 priority 1 payload 1,1,0"));
        // The same port, priority and payload as the first event; only the id tells that the limit
        // is no longer exceeded.
        QCOMPARE(QString::fromStdString(DescribeEvent(events[before + 1])),
                 QStringLiteral("0x3000b from 3002 priority 1 payload 1,1,0"));
        {
            std::lock_guard guard(Doc().m_lock);
            QVERIFY(!Doc().m_jbnMgr.GetPort(3, 2)->m_bLimitViolated[1]);
        }

        // "Send Event" with the calibration event: priority 0 and the card's two calibration times.
        std::uint32_t calib = 0, due = 0, uid = 0;
        {
            std::lock_guard guard(Doc().m_lock);
            // Copied out under the lock, so that the lock is free again when the click makes the
            // dialog work on the model.
            calib = Doc().m_jbnMgr.GetCalibTime(3);
            due = Doc().m_jbnMgr.GetCalibDueTime(3);
            uid = Doc().m_jbnMgr.GetUid(3);
        }
        Control<QComboBox>(dialog, 1113)->setCurrentIndex(4);
        Click(dialog, 1112);
        // Two limit events and this one make three since the starting count.
        const std::vector<ReceivedEvent> calibEvents = host.WaitFor(before + 3);
        QCOMPARE(calibEvents.size(), before + 3);
        const ReceivedEvent& e = calibEvents.back();
        QCOMPARE(e.ulEventID, 0x30005u);
        // The calibration event belongs to the whole card, so it carries the card's UID and not
        // the 3002 of the selected port.
        QCOMPARE(e.ulSrcUID, uid);
        QCOMPARE(e.nPriority, 0u);
        QCOMPARE(e.uPayloadLen, 3u);
        QCOMPARE(e.ulPayload[0], calib);
        QCOMPARE(e.ulPayload[1], due);
    }

    // The host's EvtAckAllLimits while the dialog is open moves the checked "Exceeded" boxes of the shown
    // port to "Acknowledged"; Clear Ack(s) clears them again.
    void ackAllLimitsMovesBoxes()
    {
        CJbnCardDlg dialog(Doc(), 4);
        dialog.FillFromCard();
        dialog.Create(false);
        // The boxes come in pairs: 1114 and 1115 are Exceeded and Acknowledged for threshold 1,
        // 1116 and 1117 for threshold 2, 1118 and 1119 for threshold 3. Threshold 2 is left alone
        // to show that only checked boxes move.
        Click(dialog, 1114); // threshold 1
        Click(dialog, 1118); // threshold 3
        QVERIFY(Control<QCheckBox>(dialog, 1114)->isChecked());
        CLIENT* evt = m_sim->Client(JBN1EVTSVR);
        QVERIFY(evt != nullptr);
        u_int status = 1;
        // This thread waits inside the call while a server thread handles it, so the boxes can
        // change only once the event loop runs again.
        QCOMPARE(jbn1evtsvr_evtackalllimits_1(nullptr, &status, evt), RPC_SUCCESS);
        clnt_destroy(evt);
        QCOMPARE(status, 0u);
        // Waits for the dialog to catch up; once the first box has moved, the others are checked
        // without waiting.
        QTRY_VERIFY(Control<QCheckBox>(dialog, 1115)->isChecked());
        QVERIFY(Control<QCheckBox>(dialog, 1119)->isChecked());
        QVERIFY(!Control<QCheckBox>(dialog, 1114)->isChecked());
        QVERIFY(!Control<QCheckBox>(dialog, 1118)->isChecked());
        QVERIFY(!Control<QCheckBox>(dialog, 1117)->isChecked()); // threshold 2 was never exceeded
        Click(dialog, 1125);
        QVERIFY(!Control<QCheckBox>(dialog, 1115)->isChecked());
        std::lock_guard guard(Doc().m_lock);
        // Clearing must reach the model too, not just the boxes. Index 0 twice means the first
        // port, shown when the dialog opens, and threshold 1.
        QVERIFY(!Doc().m_jbnMgr.GetPort(4, 0)->m_bLimitAcked[0]);
    }

    // A JBN1 card leaves the four extra revisions disabled (holding the card's own); "JBN3" as the model
    // enables them and Save Jbn stores them. "Enable All" sets all eight ports; the history box its port.
    // "Enable All" sets all eight ports.
    void cardSaveAndEnableAll()
    {
        CJbnCardDlg dialog(Doc(), 5);
        {
            std::lock_guard guard(Doc().m_lock);
            // Sets the model before FillFromCard reads it, so the dialog opens as for a JBN1 card.
            QCOMPARE(Doc().m_jbnMgr.SetModelNo(5, "JBN1"), S_OK);
        }
        dialog.FillFromCard();
        dialog.Create(false);
        for (int id : {1076, 1084, 1088, 1089})
            QVERIFY(!Control(dialog, id)->isEnabled());
        QCOMPARE(Control<QLineEdit>(dialog, 1076)->text(), QStringLiteral("2.2")); // kept, not blanked
        // The edits must become enabled as soon as the model's text changes, before anything is
        // saved.
        Control<QLineEdit>(dialog, 1007)->setText(QStringLiteral("JBN3"));
        for (int id : {1076, 1084, 1088, 1089})
            QVERIFY(Control(dialog, id)->isEnabled());
        // Four different values, so that two fields swapped while saving would be noticed.
        const char* revisions[4] = {"3.1", "3.2", "3.3", "3.4"};
        const int ids[4] = {1076, 1084, 1088, 1089};
        for (int i = 0; i < 4; ++i)
            Control<QLineEdit>(dialog, ids[i])->setText(QString::fromUtf8(revisions[i]));
        Click(dialog, 1132);
        Click(dialog, 1127);
        QVERIFY(Control<QCheckBox>(dialog, 1077)->isChecked());
        // The box starts checked, so one click turns it off. Port 1 is index 0 in the model.
        Click(dialog, 1141); // "History Data Avail:" off for port 1
        std::lock_guard guard(Doc().m_lock);
        QVERIFY(!Doc().m_jbnMgr.GetPort(5, 0)->m_bHistoryDataAvail);
        // The extra revisions are indexes 1 to 4: t = 1 must hold "3.1" and t = 4 "3.4". Index 0
        // is not one of them.
        for (int t = 1; t < 5; ++t)
            QCOMPARE(std::string(Doc().m_jbnMgr.GetFirmwareRev(5, t)), std::string(revisions[t - 1]));
        // The dialog shows one port at a time, so the model is asked about all eight.
        for (std::uint16_t p = 0; p < 8; ++p)
            QCOMPARE(Doc().m_jbnMgr.GetPort(5, p)->m_usPortState, std::uint16_t(1));
    }

    // In the VME-slot dialog "JBN3" as Assigned stores type 8 and the row reads "JBN Assigned", "JBN3".
    void vmeSlotAssignsJbn3()
    {
        // Set up first, because OnDoubleClick below does not return until the dialog is closed.
        WhenModalOpens(
            [](QWidget* modal)
            {
                auto* dialog = dynamic_cast<CVmeSlotDlg*>(modal);
                // On failure this leaves only the lambda; the helper then rejects whatever dialog
                // is open, so the test cannot hang.
                QVERIFY(dialog != nullptr);
                // The list position is not the stored value: entry 4, "JBN3", is saved as device
                // type 8.
                Control<QComboBox>(*dialog, 1091)->setCurrentIndex(4);
                QTest::mouseClick(Control<QPushButton>(*dialog, zp::ui::IDOK), Qt::LeftButton);
            });
        View().OnDoubleClick(6, Qt::LeftButton);
        {
            std::lock_guard guard(Doc().m_lock);
            QCOMPARE(Doc().m_qnb.m_slots[6].usDevTypeAssigned, std::uint16_t(8));
        }
        // The row is compared without waiting, so it must be up to date by the time the double
        // click returns.
        QCOMPARE(Cell(6, 1), std::string("JBN Assigned"));
        QCOMPARE(Cell(6, 2), std::string("JBN3"));
    }

    // A left double click opens the card dialog on a card row above 0 and the VME-slot dialog elsewhere;
    // a right double click the VME-slot dialog on any row.
    void doubleClickOpens_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("right");
        QTest::addColumn<QString>("title");
        QTest::newRow("card, left") << 2 << false << "JBN Card Configuration";
        QTest::newRow("card, right") << 2 << true << "VME Slot Configuration";
        QTest::newRow("SBC, left") << 0 << false << "VME Slot Configuration";
        QTest::newRow("empty, left") << 9 << false << "VME Slot Configuration";
    }
    void doubleClickOpens()
    {
        QFETCH(int, row);
        QFETCH(bool, right);
        QFETCH(QString, title);
        {
            std::lock_guard guard(Doc().m_lock);
            // Makes slot 2 a card in every data row, since init starts each one with empty slots.
            // Rows 0 and 9 are unaffected.
            QCOMPARE(Doc().m_qnb.SetSlotTypes(2, kDevJBN1, kDevJBN1), S_OK);
        }
        QString seen;
        // Only notes the title; the helper then rejects the dialog, so OnDoubleClick returns with
        // seen already filled in.
        WhenModalOpens([&seen](QWidget* modal) { seen = modal ? modal->windowTitle() : QString(); });
        View().OnDoubleClick(row, right ? Qt::RightButton : Qt::LeftButton);
        QCOMPARE(seen, title);
        // No timer is set up for this call, so a dialog opened by mistake would block here instead
        // of going unnoticed.
        View().OnDoubleClick(-1, Qt::LeftButton); // outside the rows: nothing opens
    }

    // The modem dialog follows routes made while it is open; "ZDA1" as Detected sets I/O port 2's type.
    void modemDialog()
    {
        m_sim->App().OffLine();
        // Opened as off line, because Detected is disabled on line and is changed below.
        CZdaConfigDlg dialog(Doc(), false);
        dialog.Create(false);
        auto* routes = Control<QListWidget>(dialog, 1154);
        QCOMPARE(routes->count(), 0);
        std::thread server(
            [this]
            {
                std::lock_guard guard(Doc().m_lock);
                ZdaRouteParms parms;
                parms.usJbnId = 7;
                parms.usPortId = 2;
                parms.ulDwell = 250;
                parms.nRBW = 2;
                // Another thread: no QVERIFY here; the route list checked below shows what took.
                (void)Doc().m_qnb.m_zda.Route(parms, Doc().m_jbnMgr);
            });
        server.join();
        // The dialog was open before the route existed, so the entry can come only from the
        // modem's posted change.
        QTRY_COMPARE(routes->count(), 1);
        // Port ids count from 0, so usPortId 2 is listed as Port 3.
        QCOMPARE(routes->item(0)->text(), QStringLiteral("JBN 7 Port 3"));
        // Nothing was selected by hand: the new route's details must appear by themselves, with
        // the dwell of 250 and RBW number 2 shown as its text.
        QCOMPARE(Control<QLineEdit>(dialog, 1173)->text(), QStringLiteral("250"));
        QCOMPARE(Control<QComboBox>(dialog, 1175)->currentText(), QStringLiteral("300   KHz"));
        // Entry 1 is "ZDA1", which OK must store as device type 3 for I/O port 2.
        Control<QComboBox>(dialog, 1087)->setCurrentIndex(1);
        Click(dialog, zp::ui::IDOK);
        std::lock_guard guard(Doc().m_lock);
        QnbIoPort port;
        QVERIFY(SUCCEEDED(Doc().m_qnb.GetIoPortInfo(2, port)));
        QCOMPARE(port.usDevTypeDetected, std::uint16_t(3));
        QVERIFY(!Doc().m_qnb.m_zda.m_dialog); // unregistered
    }

    // Every dialog as a person sees it, for review.
    void screenshots()
    {
        {
            std::lock_guard guard(Doc().m_lock);
            CJbnPort* port = Doc().m_jbnMgr.GetPort(2, 0);
            // Enables three measurements and gives the plan numbers, so that the pictures of the
            // card and its plan are not empty.
            for (int id : {0, 3, 7})
                port->m_meas[id].nEnabled = 1;
            port->m_ulPlanMajor = 1;
            port->m_ulPlanMinor = 2;
        }
        // Built outside the table, because FillFromCard has to be called before the dialog is
        // created.
        auto card = std::make_unique<CJbnCardDlg>(Doc(), 2);
        card->FillFromCard();
        const struct
        {
            const char* name;
            std::unique_ptr<CDialog> dialog;
        } shots[] = {
            {"static-information", std::make_unique<CStaticInfoDlg>(Doc(), false)},
            {"configuration-properties", std::make_unique<CConfigPropertiesDlg>(Doc(), false)},
            {"qnb-communications", std::make_unique<CQnbCommDlg>(Doc(), false)},
            {"qnb-hardware", std::make_unique<CQnbHardwareDlg>(Doc(), false)},
            {"event-control", std::make_unique<CEventControlDlg>(Doc())},
            {"vme-slot", std::make_unique<CVmeSlotDlg>(Doc(), 0)},
            {"zda-configuration", std::make_unique<CZdaConfigDlg>(Doc(), false)},
            {"about", std::make_unique<CBrackwaterAboutDlg>("2.10")},
            {"jbn-card", std::move(card)},
            {"monitoring-plan-view", std::make_unique<CMonPlanViewDlg>(Doc(), 2, 0)},
        };
        for (const auto& shot : shots)
        {
            // Opened and closed one at a time, so that no other dialog of the table is on screen
            // in a picture.
            QVERIFY2(shot.dialog->Create(false), shot.name);
            // Gives the dialog the size its layout asks for before the picture is taken.
            shot.dialog->adjustSize();
            QVERIFY(
                !zp::ui::testing::SaveScreenshot(shot.dialog.get(), std::string("brackwater-") + shot.name)
                     .empty());
            shot.dialog->DestroyWindow();
        }
    }
};

// The moc include below is needed because the Q_OBJECT class is declared in this source file and
// not in a header.
ZP_QTEST_MAIN(SimulatorWindowTest)
#include "SimulatorWindowTest.moc"
