// The Broadcast Properties dialog on the offscreen platform against IBroadcastEdit scripted in the test
// process: what it shows of a stored entry, what OK writes, the overwrite question, and the mended OK that
// keeps the dialog and the input after a refused write.
#include "RunWhenShown.h"
#include "ScriptedBroadcast.h"

#include "Client/Aldmoor/Ports/BroadcastPropertiesDlg.h"
#include "Client/Aldmoor/Ports/PortIds.h"
#include "Client/Aldmoor/Ports/PortStrings.h"
#include "Common/MessageBoxService.h"
#include "Common/UiMessageBoxService.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using zp::client::test::CScriptedBroadcast;
using zp::client::test::RunWhenShown;

namespace
{
// The number turns up in two forms in the expected texts: the script's call log has it in decimal
// ("Get 31"), the communication message in hexadecimal ("Port ID = 1f", 1 * 16 + 15 = 31). A
// change here has to be carried into both.
constexpr long kBroadcastPort = 31;

// Stop frequency and dwell vary with the test; the rest is fixed, so that a later comparison can
// tell an untouched field from an edited one. A test that needs another start frequency overwrites
// it in the returned record, as WritesTheChoices does.
CBroadcastRecord StoredEntry(short stopFreq, unsigned long dwell)
{
    CBroadcastRecord r;
    r.startFreq = 5;
    r.stopFreq = stopFreq;
    r.dwellTime = dwell;
    r.notes = "north node";
    r.startDate = 46000.5;
    return r;
}

// Gives null when the item is not a T, and the callers use the pointer without a check, so the
// class asked for has to match the control behind nID.
template <class T> T* BroadcastItem(CBroadcastPropertiesDlg& dlg, int nID)
{
    return qobject_cast<T*>(dlg.GetDlgItem(nID));
}

// The dialog for the port over the scripted interface (which the test keeps), act run once it shows; false
// when it never showed.
bool RunOnBroadcastDlg(CScriptedBroadcast& edit, const std::function<void(CBroadcastPropertiesDlg&)>& act,
                       int* pResult = nullptr)
{
    // The dialog owns its interface: a forwarder keeps the script in the test's hands.
    struct CForward final : IBroadcastEditCalls
    {
        // Holds a reference, so the script has to outlive the forwarder. It does: the forwarder
        // goes with the dialog at the end of RunOnBroadcastDlg, while the script belongs to the
        // calling test.
        explicit CForward(CScriptedBroadcast& s) : script(s) {}
        HRESULT AddToBroadcast(long t, long u) override { return script.AddToBroadcast(t, u); }
        HRESULT RemoveFromBroadcast(long t, long u) override { return script.RemoveFromBroadcast(t, u); }
        HRESULT GetBroadcastProperties(long t, long u, unsigned long& k, CBroadcastRecord& r) override
        {
            return script.GetBroadcastProperties(t, u, k, r);
        }
        HRESULT SetBroadcastProperties(long t, long u, const CBroadcastRecord& r) override
        {
            return script.SetBroadcastProperties(t, u, r);
        }
        HRESULT VerifyAndSetBroadcastProperties(long t, long u, unsigned long k,
                                                const CBroadcastRecord& r) override
        {
            return script.VerifyAndSetBroadcastProperties(t, u, k, r);
        }
        CScriptedBroadcast& script;
    };
    CBroadcastPropertiesDlg dlg(std::make_unique<CForward>(edit));
    // Set before the dialog is run: the UID goes into the read that decides whether it opens at
    // all, and the name into the window title.
    dlg.SetPortUID(kBroadcastPort);
    dlg.SetPortName("Port A");
    return RunWhenShown(
        dlg, [&] { act(dlg); }, pResult);
}

// Plays a user's choice. setCurrentIndex alone does not emit activated, which Qt keeps for user
// interaction, so a handler on that signal would not run. The index is set first, so that such a
// handler finds the new row.
void ChooseRow(QComboBox* combo, int nRow)
{
    combo->setCurrentIndex(nRow);
    Q_EMIT combo->activated(nRow);
}
} // namespace

// Each test scripts its own interface and its own recorder for the message boxes, so no result
// carries over from one test or data row to the next. What they share is the message box service,
// installed once for the whole suite.
class AldmoorPortBroadcastTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AddPortStrings();
        // The service is handed over as a plain pointer to a member, hence the reset to null in
        // cleanupTestCase before this object can go away.
        SetMessageBoxService(&m_boxes);
    }
    void cleanupTestCase() { SetMessageBoxService(nullptr); }

    // A port broadcast with 5 to 65 MHz and 400 us opens with "5 - 65" and "400", its note and start; OK
    // without a change sends nothing.
    void ShowsTheStoredEntry()
    {
        CScriptedBroadcast edit;
        edit.entries[kBroadcastPort] = StoredEntry(65, 400);
        zp::ui::CRecordingUiService ui;
        // A QVERIFY or QCOMPARE that fails inside the lambda returns from the lambda alone; the
        // lines after RunOnBroadcastDlg still run, and the test is reported as failed.
        QVERIFY(RunOnBroadcastDlg(edit,
                                  [&](CBroadcastPropertiesDlg& dlg)
                                  {
                                      QCOMPARE(dlg.windowTitle(), QString("Broadcast Properties - Port A"));
                                      auto* freq = BroadcastItem<QComboBox>(dlg, IDC_BROADCAST_FREQ_RANGE);
                                      auto* dwell = BroadcastItem<QComboBox>(dlg, IDC_BROADCAST_DWELL);
                                      QCOMPARE(freq->currentText(), QString("5 - 65"));
                                      QCOMPARE(dwell->currentText(), QString("400"));
                                      auto* notes = BroadcastItem<QLineEdit>(dlg, IDC_BROADCAST_NOTES);
                                      QCOMPARE(notes->text(), QString("north node"));
                                      QCOMPARE(notes->maxLength(), 40);
                                      auto* started = BroadcastItem<QLineEdit>(dlg, IDC_BROADCAST_STARTED);
                                      QVERIFY(started->isReadOnly());
                                      // The check asks for some text and leaves its form open, so
                                      // the date format is not pinned here.
                                      QVERIFY(!started->text().isEmpty());
                                      zp::ui::testing::SaveScreenshot(&dlg, "port-broadcast-properties");
                                      BroadcastItem<QPushButton>(dlg, zp::ui::IDOK)->click();
                                      QVERIFY(!dlg.isVisible());
                                  }));
        QCOMPARE(edit.calls, (std::vector<std::string>{"Get 31"}));
        QVERIFY(ui.messageBoxes.empty());
    }

    // The lists' choices go into the record; a stop frequency none of the list's leaves the range empty, and
    // a change of the note alone sends the stored band unchanged.
    void WritesTheChoices_data()
    {
        QTest::addColumn<int>("stopFreq");
        QTest::addColumn<int>("freqRow");  // -1: not touched
        QTest::addColumn<int>("dwellRow"); // -1: not touched
        QTest::addColumn<QString>("shownRange");
        QTest::addColumn<int>("sentStart");
        QTest::addColumn<int>("sentStop");
        QTest::addColumn<int>("sentDwell");
        // Stored are 5 to 65 MHz and 400 us; row 0 of the range list makes the stop 45 and row 0
        // of the dwell list makes the dwell 100, so 5, 45 and 100 are sent.
        QTest::newRow("band and dwell") << 65 << 0 << 0 << "5 - 65" << 5 << 45 << 100;
        QTest::newRow("55 chosen") << 45 << 1 << -1 << "5 - 45" << 5 << 55 << 400;
        QTest::newRow("unlisted band, note only") << 50 << -1 << -1 << "" << 7 << 50 << 400;
    }
    void WritesTheChoices()
    {
        QFETCH(int, stopFreq);
        QFETCH(int, freqRow);
        QFETCH(int, dwellRow);
        QFETCH(QString, shownRange);
        CScriptedBroadcast edit;
        CBroadcastRecord stored = StoredEntry(static_cast<short>(stopFreq), 400);
        // The other rows start at 5, so a start of 7 shows that the stored value is sent and not a
        // 5 put in by the dialog.
        if (stopFreq == 50)
            stored.startFreq = 7;
        edit.entries[kBroadcastPort] = stored;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnBroadcastDlg(edit,
                                  [&](CBroadcastPropertiesDlg& dlg)
                                  {
                                      auto* freq = BroadcastItem<QComboBox>(dlg, IDC_BROADCAST_FREQ_RANGE);
                                      QCOMPARE(freq->currentText(), shownRange);
                                      if (freqRow >= 0)
                                          ChooseRow(freq, freqRow);
                                      if (dwellRow >= 0)
                                          ChooseRow(BroadcastItem<QComboBox>(dlg, IDC_BROADCAST_DWELL),
                                                    dwellRow);
                                      auto* notes = BroadcastItem<QLineEdit>(dlg, IDC_BROADCAST_NOTES);
                                      // Selecting first makes the typed text replace "north node"
                                      // instead of being added to it. keyClicks sends key events,
                                      // so the field reports the edit as it does for a user.
                                      notes->selectAll();
                                      QTest::keyClicks(notes, "rack 9");
                                      BroadcastItem<QPushButton>(dlg, zp::ui::IDOK)->click();
                                      QVERIFY(!dlg.isVisible());
                                  }));
        // An accepted Verify ends the write; "Set 31" belongs to the overwrite question answered
        // with Yes, which WriteAnswers covers.
        QCOMPARE(edit.calls, (std::vector<std::string>{"Get 31", "Verify 31 11"}));
        // The size check comes first, since a failed QCOMPARE returns here and keeps written[0]
        // from reaching into an empty vector.
        QCOMPARE(edit.written.size(), size_t(1));
        const CBroadcastRecord& sent = edit.written[0];
        // QTEST fetches the expected column itself, which is why these three are not fetched
        // above. The columns are of type int, so the record's fields are cast to int to match.
        QTEST(int(sent.startFreq), "sentStart");
        QTEST(int(sent.stopFreq), "sentStop");
        QTEST(int(sent.dwellTime), "sentDwell");
        QCOMPARE(sent.notes, std::string("rack 9"));
        QCOMPARE(sent.startDate, stored.startDate);
    }

    // The answers of the write: another user's change asks (Yes writes again, No drops the change and
    // closes); a refused write is shown and keeps the dialog with the input (mended).
    void WriteAnswers_data()
    {
        // 64-bit columns, because a code such as 0x80044021 (2147762209) is above the largest
        // 32-bit int, 2147483647. The test casts the value to HRESULT for the script.
        QTest::addColumn<qint64>("verifyResult");
        QTest::addColumn<qint64>("setResult");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("message");
        const QString altered =
            "Another user has altered the properties while you had them open.  Do you want "
            "to overwrite their changes?  Selecting \"No\" will erase any changes you have "
            "made.";
        // Verify answers 0x80044021, the question is answered Yes and Set succeeds: three calls
        // and a closed dialog. With No the third call is missing, but the dialog closes too.
        QTest::newRow("changed, Yes") << qint64(0x80044021) << qint64(0) << zp::ui::IDYES << true
                                      << QStringList{"Get 31", "Verify 31 11", "Set 31"} << altered;
        QTest::newRow("changed, No") << qint64(0x80044021) << qint64(0) << zp::ui::IDNO << true
                                     << QStringList{"Get 31", "Verify 31 11"} << altered;
        // The message column still holds the question, since the test compares the first box
        // alone. The refusal of Set shows in the dialog staying open.
        QTest::newRow("changed, Yes, refused")
            << qint64(0x80044021) << qint64(0x80044319) << zp::ui::IDYES << false
            << QStringList{"Get 31", "Verify 31 11", "Set 31"} << altered;
        QTest::newRow("no communication")
            << qint64(0x80044401) << qint64(0) << 0 << false << QStringList{"Get 31", "Verify 31 11"}
            << "Could not communicate with the specified port(s). Port ID = 1f\n";
        QTest::newRow("not broadcasting")
            << qint64(0x80044319) << qint64(0) << 0 << false << QStringList{"Get 31", "Verify 31 11"}
            << "The specified ports are not currently broadcasting.\n";
        QTest::newRow("no access") << qint64(0x80044005) << qint64(0) << 0 << false
                                   << QStringList{"Get 31", "Verify 31 11"}
                                   << "You do not have access to this command.  Please contact your system "
                                      "administrator for more information.";
    }
    void WriteAnswers()
    {
        QFETCH(qint64, verifyResult);
        QFETCH(qint64, setResult);
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(QStringList, calls);
        QFETCH(QString, message);
        CScriptedBroadcast edit;
        edit.entries[kBroadcastPort] = StoredEntry(65, 400);
        edit.verifyResult = static_cast<HRESULT>(verifyResult);
        edit.setResult = static_cast<HRESULT>(setResult);
        zp::ui::CRecordingUiService ui;
        // 0 marks a row that expects a plain message and no question, so no answer is queued for
        // it.
        if (answer != 0)
            ui.QueueAnswer(answer);
        // Both values are taken inside the lambda, because the dialog is destroyed when
        // RunOnBroadcastDlg returns.
        bool bOpenAfterOk = false;
        QString notesAfterOk;
        QVERIFY(RunOnBroadcastDlg(edit,
                                  [&](CBroadcastPropertiesDlg& dlg)
                                  {
                                      auto* notes = BroadcastItem<QLineEdit>(dlg, IDC_BROADCAST_NOTES);
                                      notes->selectAll();
                                      QTest::keyClicks(notes, "kept");
                                      BroadcastItem<QPushButton>(dlg, zp::ui::IDOK)->click();
                                      bOpenAfterOk = dlg.isVisible();
                                      notesAfterOk = notes->text();
                                  }));
        QCOMPARE(!bOpenAfterOk, closed);
        if (!closed)
            QCOMPARE(notesAfterOk, QString("kept"));
        QStringList seen;
        for (const auto& c : edit.calls)
            seen << QString::fromStdString(c);
        QCOMPARE(seen, calls);
        QVERIFY(!ui.messageBoxes.empty());
        QCOMPARE(QString::fromStdString(ui.messageBoxes[0].text), message);
        // Worked on the 64-bit column value, where 0x80044021 compares as a positive number. True
        // for "changed, Yes" alone; in the other five rows the stored note has to remain "north
        // node".
        const bool bWritten = (verifyResult == 0x80044021 && answer == zp::ui::IDYES && setResult == 0);
        QCOMPARE(edit.entries[kBroadcastPort].notes, std::string(bWritten ? "kept" : "north node"));
    }

    // A port that is not broadcasting, or a read that fails otherwise: the message and no dialog.
    void ReadFailuresOpenNothing_data()
    {
        QTest::addColumn<qint64>("getResult");
        QTest::addColumn<QString>("message");
        QTest::newRow("not broadcasting")
            << qint64(0x80044319) << "The specified ports are not currently broadcasting.\n";
        QTest::newRow("unknown element") << qint64(0x80044003) << "Network element does not exist!";
    }
    void ReadFailuresOpenNothing()
    {
        QFETCH(qint64, getResult);
        QFETCH(QString, message);
        CScriptedBroadcast edit;
        edit.getResult = static_cast<HRESULT>(getResult);
        zp::ui::CRecordingUiService ui;
        // Starts at -1 so that the 0 checked below has to come from the dialog run and cannot be
        // the initial value.
        int nResult = -1;
        QVERIFY(!RunOnBroadcastDlg(
            edit, [](CBroadcastPropertiesDlg&) {}, &nResult));
        QCOMPARE(nResult, 0);
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(ui.messageBoxes[0].text), message);
    }

private:
    CUiMessageBoxService m_boxes;
};

ZP_QTEST_SUITE(AldmoorPortBroadcast, AldmoorPortBroadcastTest)
#include "AldmoorPortBroadcastTest.moc"
