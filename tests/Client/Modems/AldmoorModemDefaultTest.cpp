// The default broadcast properties dialog on the offscreen platform, against the port manager scripted in
// the test process: a stored value that no choice matches, a notes-only change, another client's save
// meanwhile, the notes' limit, the mended OK after a refused write, and a screenshot.
#include "RunWhenShown.h"
#include "ScriptedModem.h"

#include "Client/Aldmoor/Modems/BroadcastDefaultPropertiesDlg.h"
#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Common/MessageBoxService.h"
#include "Common/UiMessageBoxService.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using zp::client::test::CScriptedModem;
using zp::client::test::RunWhenShown;

namespace
{
// The dialog's buttons carry their dialog code in decimal as object name, so OK is found by the
// text of IDOK. findChild gives null when no child has that name, and the callers click the result
// unchecked.
QPushButton* OkOf(QWidget& dialog)
{
    return dialog.findChild<QPushButton*>(QString::number(zp::ui::IDOK));
}
} // namespace

// Each test makes its scripted modem and installs the factories before it constructs the dialog,
// because the constructor already uses them. The callback given to RunWhenShown acts as the user
// while the dialog is up; what reached the modem is read from its fields afterwards.
class AldmoorModemDefaultTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetMessageBoxService(&m_boxes); }
    // Runs after each test, also one that stopped at a failed check, so the next test does not get
    // the factories of a modem that has gone out of scope.
    void cleanup() { SetModemCallFactories({}); }
    void cleanupTestCase() { SetMessageBoxService(nullptr); }

    // A stop frequency of 50: the range list opens unselected; a notes-only change saves 50 unchanged.
    void UnmatchedStopFrequency()
    {
        CScriptedModem modem;
        SetModemCallFactories(modem.Factories());
        zp::ui::CRecordingUiService ui;
        CBroadcastDefaultPropertiesDlg dialog;
        QVERIFY(RunWhenShown(
            dialog,
            [&]
            {
                auto* range = qobject_cast<QComboBox*>(dialog.GetDlgItem(IDC_DEFAULT_RANGE));
                // -1 is Qt's index for no selection: the stored 50 is not among the choices, and
                // the list must not fall back to its first entry.
                QCOMPARE(range->currentIndex(), -1);
                QCOMPARE(qobject_cast<QComboBox*>(dialog.GetDlgItem(IDC_DEFAULT_DWELL))->currentIndex(), 0);
                zp::ui::testing::SaveScreenshot(&dialog, "modem-default-broadcast");
                auto* notes = qobject_cast<QLineEdit*>(dialog.GetDlgItem(IDC_DEFAULT_NOTES));
                // Selecting the old text first makes the typed word replace the stored notes
                // instead of adding to them.
                notes->selectAll();
                QTest::keyClicks(notes, "evening");
                OkOf(dialog)->click();
            }));
        // One click on OK gives a count of one. The checks below show that the unselected range
        // list left both stored frequencies, 50 and 5, alone.
        QCOMPARE(modem.nVerifyDefault, 1);
        QCOMPARE(modem.defaults.stopFreq, short(50));
        QCOMPARE(modem.defaults.startFreq, short(5));
        QCOMPARE(modem.defaults.dwellTime, 100);
        QCOMPARE(modem.defaults.notes, std::string("evening"));
    }

    // A choice sets both frequencies.
    void RangeChoice()
    {
        CScriptedModem modem;
        SetModemCallFactories(modem.Factories());
        zp::ui::CRecordingUiService ui;
        CBroadcastDefaultPropertiesDlg dialog;
        QVERIFY(RunWhenShown(
            dialog,
            [&]
            {
                // Range entry 2 stands for a stop frequency of 65 and dwell entry 1 for 400; entry
                // 0 of the dwell list was the 100 of the test above.
                qobject_cast<QComboBox*>(dialog.GetDlgItem(IDC_DEFAULT_RANGE))->setCurrentIndex(2);
                qobject_cast<QComboBox*>(dialog.GetDlgItem(IDC_DEFAULT_DWELL))->setCurrentIndex(1);
                OkOf(dialog)->click();
            }));
        QCOMPARE(modem.defaults.stopFreq, short(65));
        QCOMPARE(modem.defaults.dwellTime, 400);
    }

    // Another client saved meanwhile: 42889 is asked; No keeps theirs (the dialog closes), Yes writes ours.
    void SavedMeanwhile()
    {
        for (const bool bYes : {false, true})
        {
            CScriptedModem modem;
            SetModemCallFactories(modem.Factories());
            zp::ui::CRecordingUiService ui;
            // The answer is queued before OK is clicked, as the question comes up inside that
            // click.
            ui.QueueAnswer(bYes ? zp::ui::IDYES : zp::ui::IDNO);
            CBroadcastDefaultPropertiesDlg dialog;
            bool bClosed = false;
            QVERIFY(RunWhenShown(dialog,
                                 [&]
                                 {
                                     modem.defaults.notes = "theirs";
                                     // The version must move after the dialog has read the
                                     // defaults and before OK; the difference is how OK learns of
                                     // the other save.
                                     ++modem.defaultVersion;
                                     auto* notes =
                                         qobject_cast<QLineEdit*>(dialog.GetDlgItem(IDC_DEFAULT_NOTES));
                                     notes->selectAll();
                                     QTest::keyClicks(notes, "mine");
                                     OkOf(dialog)->click();
                                     // Read right after the click, inside the callback, so that it
                                     // shows what OK itself did and not a later closing.
                                     bClosed = !dialog.isVisible();
                                 }));
            QVERIFY(bClosed);
            // The count is checked first, so that an empty list is not indexed; the text is
            // compared by its beginning only.
            QVERIFY(ui.messageBoxes.size() == 1 &&
                    ui.messageBoxes[0].text.find("Another user has altered the properties") == 0);
            QCOMPARE(modem.defaults.notes, std::string(bYes ? "mine" : "theirs"));
        }
    }

    // 41 characters of notes cannot be entered: the edit takes 40.
    void NotesLimit()
    {
        CScriptedModem modem;
        SetModemCallFactories(modem.Factories());
        zp::ui::CRecordingUiService ui;
        CBroadcastDefaultPropertiesDlg dialog;
        QVERIFY(RunWhenShown(dialog,
                             [&]
                             {
                                 auto* notes = qobject_cast<QLineEdit*>(dialog.GetDlgItem(IDC_DEFAULT_NOTES));
                                 // The field is emptied first, so that stored notes use up none of
                                 // the 40 places: of 41 keys typed, the last is dropped.
                                 notes->clear();
                                 QTest::keyClicks(notes, QString(41, 'x'));
                                 QCOMPARE(notes->text().size(), 40);
                                 OkOf(dialog)->click();
                             }));
        QCOMPARE(modem.defaults.notes, std::string(40, 'x'));
    }

    // Mended: a refused write keeps the dialog and the input; without the refusal OK closes.
    void RefusedWriteKeepsTheDialog()
    {
        CScriptedModem modem;
        // The top bit is set, which makes this a failure code; the cast is needed because the
        // literal does not fit a signed 32-bit value.
        modem.defaultVerifyResult = static_cast<HRESULT>(0x80044005);
        SetModemCallFactories(modem.Factories());
        zp::ui::CRecordingUiService ui;
        CBroadcastDefaultPropertiesDlg dialog;
        bool bStayed = false;
        QVERIFY(RunWhenShown(
            dialog,
            [&]
            {
                // Entry 0 means 45, which differs from the stored 50, so the last check proves
                // that the second OK wrote the choice made before the refusal.
                qobject_cast<QComboBox*>(dialog.GetDlgItem(IDC_DEFAULT_RANGE))->setCurrentIndex(0);
                OkOf(dialog)->click();
                bStayed = dialog.isVisible();
                // The dialog talks to this same modem object, so the change takes effect at the
                // next OK without the dialog being opened again.
                modem.defaultVerifyResult = S_OK;
                OkOf(dialog)->click();
            }));
        QVERIFY(bStayed);
        QCOMPARE(modem.defaults.stopFreq, short(45));
    }

    // The server object cannot be made: the constructor throws the code (the application shows 42888).
    void NoServerObject()
    {
        CScriptedModem modem;
        // The well-known COM code for a class that is not registered.
        modem.createResult = static_cast<HRESULT>(0x80040154);
        SetModemCallFactories(modem.Factories());
        long thrown = 0;
        try
        {
            CBroadcastDefaultPropertiesDlg dialog;
        }
        catch (long hr)
        {
            thrown = hr;
        }
        // A long may have 64 bits, where the negative code is sign-extended to 0xFFFFFFFF80040154.
        // The cast to unsigned int cuts it back to 32 bits before it is widened for the
        // comparison.
        QCOMPARE(static_cast<unsigned long>(static_cast<unsigned int>(thrown)), 0x80040154UL);
    }

private:
    // A member, so that the pointer handed over in initTestCase stays valid through every test.
    CUiMessageBoxService m_boxes;
};

ZP_QTEST_SUITE(AldmoorModemDefault, AldmoorModemDefaultTest)
#include "AldmoorModemDefaultTest.moc"
