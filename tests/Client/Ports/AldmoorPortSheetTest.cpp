// The port's property sheet on the offscreen platform against port properties and the all-ports paste
// scripted in the test process: the pages, the attenuation grid, the range check, the status locks, the
// mended OK and apply-to-all, the history's purge, and a screenshot of every page.
#include "RunWhenShown.h"

#include "Client/Aldmoor/Ports/JbnPortCalls.h"
#include "Client/Aldmoor/Ports/JbnPortPages.h"
#include "Client/Aldmoor/Ports/JbnPortPropertySheetDlg.h"
#include "Client/Aldmoor/Ports/JbnPortRecords.h"
#include "Client/Aldmoor/Ports/PortIds.h"
#include "Client/Aldmoor/Ports/PortStrings.h"
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Common/MessageBoxService.h"
#include "Common/UiMessageBoxService.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <vector>

using zp::client::test::RunWhenShown;

namespace
{
// Runs the property sheet with no server behind it: two scripted objects stand in for the port's
// calls and the all-ports paste, answer with results set by the test, and record what was sent.
// Each test prepares the scripts, opens the sheet modally through RunOnPortSheet, works its
// controls in a lambda, and afterwards checks the records and the message boxes. The string table
// and the message box service are installed once for the class, and the user's rights are set anew
// before each test.
constexpr long kSheetPort = 401;

// Holds one set of records and hands it out on every read. Writes are only collected in written
// and never change port, so a read after a write still gives the original values. A test changes
// port and the result members before it opens the sheet.
class CScriptedPort final : public IJbnPortPropertiesCalls
{
public:
    CJbnPortRecords port;
    HRESULT verifyResult = S_OK;
    HRESULT setResult = S_OK;
    HRESULT purgeResult = S_OK;
    // One million above the 1765000000 that the Purge test starts from, so the collected-since
    // text must change after a purge.
    long purgeTime = 1766000000;
    std::vector<CJbnPortRecords> written;
    int nVerify = 0, nSet = 0, nPurge = 0;

    // The defaults describe an enabled port with alarms and thresholds on, an attenuation of 10
    // and no history. psvTime 0 is what makes the History page show "No Data Collected" and keep
    // Purge disabled.
    CScriptedPort()
    {
        port.general.label = "Port 1";
        port.general.location = "Node 7";
        port.general.lastUser = "admin";
        port.general.creationDate = 46000.5;
        port.general.modifyDate = 46001.5;
        port.hardware.testPointComp = 20.0;
        port.hardware.maxInputPower = 10.0;
        port.notes.notes = "north";
        port.status.JBNEnable = 1;
        port.status.alarmEnable = 1;
        port.status.limitEnable = 1;
        port.psvTime = 0;
        port.version = 3;
    }
    HRESULT GetAll(long, long, CJbnPortRecords& r) override
    {
        r = port;
        return S_OK;
    }
    HRESULT VerifyAndSetAll(long, long, const CJbnPortRecords& r, std::string& lastUser) override
    {
        // Counts attempts, refused ones too, so nVerify 0 means the sheet never tried to write,
        // while written holds only what got through.
        ++nVerify;
        if (FAILED(verifyResult))
        {
            // This name ends up in the question about overwriting another user's changes, where
            // the test looks for "The user oper".
            lastUser = "oper";
            return verifyResult;
        }
        written.push_back(r);
        return S_OK;
    }
    // Does not look at verifyResult, so a write can still go through here after VerifyAndSetAll
    // has turned it down, as the "changed, Yes" case needs.
    HRESULT SetAll(long, long, const CJbnPortRecords& r) override
    {
        ++nSet;
        if (SUCCEEDED(setResult))
            written.push_back(r);
        return setResult;
    }
    HRESULT GetVersionNumber(long, long, unsigned long& v) override
    {
        // Gives 4 for the default version 3, and the same on every call, since port.version is not
        // advanced.
        v = port.version + 1;
        return S_OK;
    }
    HRESULT PurgePerformance(long, long, long& time) override
    {
        ++nPurge;
        // The time is filled in even when purgeResult is a failure. The "no data" case uses this:
        // the sheet must go by the result and leave the shown time alone.
        time = purgeTime;
        return purgeResult;
    }
};

// Records the values before it returns the result, so pasted shows that a paste was attempted, not
// that it succeeded.
class CScriptedPaste final : public ITpcPasteCalls
{
public:
    HRESULT result = S_OK;
    std::vector<std::pair<double, double>> pasted;
    HRESULT PasteToUnit(long, const Zephrin::Brenmarsh::PORTHARDWAREPROP& hw) override
    {
        pasted.emplace_back(hw.testPointComp, hw.maxInputPower);
        return result;
    }
};

template <class T> T* SheetItem(zp::ui::CPropertyPage& page, int nID)
{
    return qobject_cast<T*>(page.GetDlgItem(nID));
}

// Gives the same answer for every unit and names the session's user "admin", which the tests then
// expect as lastUser in a written record.
void SheetPrivileged(bool b)
{
    SetUnitSessionOverride([b](long) { return b ? TRUE : FALSE; }, "admin");
}

// The calls and the step are set before the sheet is shown. The sheet lives only inside this
// function, so act must copy out anything the test wants to check afterwards. Returns what
// RunWhenShown reports, and each test verifies it, because an act that never ran would leave its
// checks unmade.
bool RunOnPortSheet(CScriptedPort& port, CScriptedPaste& paste, long lStep,
                    const std::function<void(CJbnPortPropertySheetDlg&)>& act)
{
    CJbnPortPropertySheetDlg sheet("JBN Port Properties");
    sheet.SetTarget(&port, &paste, kSheetPort);
    sheet.SetAttenuationStep(lStep);
    return RunWhenShown(sheet, [&] { act(sheet); });
}

void ShowSheetPage(zp::ui::CPropertySheet& sheet, int nPage)
{
    QVERIFY(sheet.SetActivePage(nPage));
    QCoreApplication::processEvents();
}

void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClicks(edit, text);
}
} // namespace

// The tests share no port state: each builds its own scripts and its own recording service. Only
// the strings, the message box service and the session override belong to the class.
class AldmoorPortSheetTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AddPortStrings();
        SetMessageBoxService(&m_boxes);
    }
    // Before each test the user gets full rights, so that locked controls come from the port's
    // status and not from missing rights.
    void init() { SheetPrivileged(true); }
    void cleanupTestCase()
    {
        // Both overrides are global, so they are taken back here. The service pointer must be
        // cleared before m_boxes is destroyed with this object.
        SetUnitSessionOverride({}, {});
        SetMessageBoxService(nullptr);
    }

    // Five pages in tab order, a screenshot of each; OK without a change writes nothing.
    void Pages()
    {
        CScriptedPort port;
        CScriptedPaste paste;
        // Not passed to anything: while it exists it records the message boxes and gives the
        // queued answers, so it has to be there before the sheet opens.
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnPortSheet(
            port, paste, 10,
            [&](CJbnPortPropertySheetDlg& sheet)
            {
                QStringList captions;
                for (int i = 0; i < sheet.GetPageCount(); ++i)
                    captions << QString::fromStdString(sheet.GetPage(i)->GetCaption());
                // This order fixes the page numbers the other tests use: 0 Status, 1 General, 2
                // Notes, 3 Hardware, 4 History.
                QCOMPARE(captions, (QStringList{"Status", "General", "Notes", "Hardware", "History"}));
                const char* names[] = {"status", "general", "notes", "hardware", "history"};
                for (int i = 0; i < sheet.GetPageCount(); ++i)
                {
                    ShowSheetPage(sheet, i);
                    zp::ui::testing::SaveScreenshot(&sheet, std::string("port-sheet-") + names[i]);
                }
                QCOMPARE(SheetItem<QLineEdit>(sheet.HardwarePage(), IDC_PORT_ATTENUATION_EDIT)->text(),
                         QString("10.0"));
                QCOMPARE(SheetItem<QLineEdit>(sheet.HistoryPage(), IDC_PORT_COLLECTED_SINCE)->text(),
                         QString("No Data Collected"));
                QVERIFY(!SheetItem<QPushButton>(sheet.HistoryPage(), IDC_PORT_PURGE)->isEnabled());
                sheet.GetButton(zp::ui::IDOK)->click();
            }));
        QCOMPARE(port.nVerify, 0);
        QVERIFY(paste.pasted.empty());
    }

    // The attenuation goes to the step's grid (a JBN1 card's 10 dB, a JBN3 card's 1 dB); 55 is refused by
    // the range check before anything is sent.
    void Attenuation_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("writes");
        QTest::addColumn<double>("stored");
        // With step 10, 37 goes to the nearest grid point, 40; cutting off would give 30. With
        // step 1 in the next row, 37 is already on the grid and stays.
        QTest::newRow("JBN1 37") << 10 << "37" << 1 << 40.0;
        QTest::newRow("JBN3 37") << 1 << "37" << 1 << 37.0;
        // Above the limit of 50, so no write is expected. The 0.0 is a filler, since the test
        // returns before it compares the stored value.
        QTest::newRow("55 refused") << 10 << "55" << 0 << 0.0;
    }
    void Attenuation()
    {
        QFETCH(int, step);
        QFETCH(QString, typed);
        QFETCH(int, writes);
        QFETCH(double, stored);
        CScriptedPort port;
        CScriptedPaste paste;
        zp::ui::CRecordingUiService ui;
        bool bOpen = false;
        QVERIFY(RunOnPortSheet(
            port, paste, step,
            [&](CJbnPortPropertySheetDlg& sheet)
            {
                ShowSheetPage(sheet, 3);
                TypeInto(SheetItem<QLineEdit>(sheet.HardwarePage(), IDC_PORT_ATTENUATION_EDIT), typed);
                sheet.GetButton(zp::ui::IDOK)->click();
                // Taken inside the lambda, while the sheet still exists: a refused value must
                // leave it open for correction.
                bOpen = sheet.isVisible();
            }));
        QCOMPARE(port.nVerify, writes);
        if (writes == 0)
        {
            QVERIFY(bOpen);
            QCOMPARE(ui.messageBoxes.size(), size_t(1));
            QCOMPARE(QString::fromStdString(ui.messageBoxes[0].text),
                     QString("Please enter a number between 0 and 50."));
            // Nothing was written in this case, and back() on the empty list below would be
            // undefined.
            return;
        }
        QCOMPARE(port.written.back().hardware.maxInputPower, stored);
        QCOMPARE(port.written.back().general.lastUser, std::string("admin"));
    }

    // Apply-to-all after a write that went through: the unit's ports get the values, message 46430. After No
    // to another user's change, or a refused write, nothing goes to the unit (mended) and a refused write
    // keeps the sheet with the input.
    void ApplyToAll_data()
    {
        // The failure codes have the top bit set: 0x80044021 is 2147762209, more than a 32-bit int
        // can hold. The column is therefore qint64, and the test casts the value to HRESULT.
        QTest::addColumn<qint64>("verifyResult");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("lastMessage");
        QTest::newRow("written") << qint64(0) << 0 << true << false
                                 << "Hardware Properties of all the JBN ports in this QNB have been changed.";
        // The expected last message is the question itself: after No the sheet closes without
        // reporting anything more.
        QTest::newRow("changed, No")
            << qint64(0x80044021) << zp::ui::IDNO << false << false
            << "The user oper has altered the properties while you had them open.  Do you want to overwrite "
               "their changes?  Selecting \"No\" will erase any changes you have made.";
        // The first write is turned down, yet after Yes the values still go to all ports and the
        // success message comes last.
        QTest::newRow("changed, Yes")
            << qint64(0x80044021) << zp::ui::IDYES << true << false
            << "Hardware Properties of all the JBN ports in this QNB have been changed.";
        QTest::newRow("refused") << qint64(0x80044005) << 0 << false << true
                                 << "You do not have access to this command.  Please contact your system "
                                    "administrator for more information.";
    }
    void ApplyToAll()
    {
        QFETCH(qint64, verifyResult);
        QFETCH(int, answer);
        QFETCH(bool, pasted);
        QFETCH(bool, open);
        QFETCH(QString, lastMessage);
        CScriptedPort port;
        port.verifyResult = static_cast<HRESULT>(verifyResult);
        CScriptedPaste paste;
        zp::ui::CRecordingUiService ui;
        // An answer of 0 stands for a case in which no question is expected, so nothing is queued.
        if (answer != 0)
            ui.QueueAnswer(answer);
        bool bOpen = false;
        QString tpcAfter;
        QVERIFY(RunOnPortSheet(
            port, paste, 10,
            [&](CJbnPortPropertySheetDlg& sheet)
            {
                ShowSheetPage(sheet, 3);
                auto* tpc = SheetItem<QLineEdit>(sheet.HardwarePage(), IDC_PORT_TPC_EDIT);
                TypeInto(tpc, "1.5");
                TypeInto(SheetItem<QLineEdit>(sheet.HardwarePage(), IDC_PORT_ATTENUATION_EDIT), "20");
                SheetItem<QCheckBox>(sheet.HardwarePage(), IDC_PORT_APPLY_TO_ALL)->click();
                sheet.GetButton(zp::ui::IDOK)->click();
                bOpen = sheet.isVisible();
                // The port was loaded with 20.0, so "1.5" in the edit after a refused write shows
                // that the input was kept and not read again from the port.
                tpcAfter = tpc->text();
            }));
        QCOMPARE(!paste.pasted.empty(), pasted);
        if (pasted)
            QCOMPARE(paste.pasted.front(), std::make_pair(1.5, 20.0));
        QCOMPARE(bOpen, open);
        if (open)
            QCOMPARE(tpcAfter, QString("1.5"));
        QVERIFY(!ui.messageBoxes.empty());
        QCOMPARE(QString::fromStdString(ui.messageBoxes.back().text), lastMessage);
    }

    // A failed paste: 46429, then the server's error.
    void PasteFailure()
    {
        CScriptedPort port;
        CScriptedPaste paste;
        paste.result = static_cast<HRESULT>(0x80044003);
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnPortSheet(port, paste, 10,
                               [&](CJbnPortPropertySheetDlg& sheet)
                               {
                                   ShowSheetPage(sheet, 3);
                                   // No value is edited; ticking the box is enough for Apply to
                                   // try the paste.
                                   SheetItem<QCheckBox>(sheet.HardwarePage(), IDC_PORT_APPLY_TO_ALL)->click();
                                   sheet.GetButton(zp::ui::ID_APPLY_NOW)->click();
                               }));
        QCOMPARE(ui.messageBoxes.size(), size_t(2));
        QCOMPARE(ui.messageBoxes[0].text, std::string("Failed to set the properties"));
        QCOMPARE(ui.messageBoxes[1].text, std::string("Network element does not exist!"));
    }

    // A disabled port: Hardware read-only, alarms and thresholds disabled; enabling the device and Apply
    // writes JBNEnable only. A port whose card is disabled: the three boxes off, the status sent unchanged.
    void StatusLocks()
    {
        CScriptedPort port;
        // Alarms are off as well, so that the write below can show that switching the device on
        // does not bring them back.
        port.port.status.JBNEnable = 0;
        port.port.status.alarmEnable = 0;
        CScriptedPaste paste;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnPortSheet(
            port, paste, 10,
            [&](CJbnPortPropertySheetDlg& sheet)
            {
                ShowSheetPage(sheet, 3);
                QVERIFY(SheetItem<QLineEdit>(sheet.HardwarePage(), IDC_PORT_TPC_EDIT)->isReadOnly());
                QVERIFY(!SheetItem<QCheckBox>(sheet.HardwarePage(), IDC_PORT_APPLY_TO_ALL)->isEnabled());
                ShowSheetPage(sheet, 0);
                auto& status = sheet.StatusPage();
                QVERIFY(!SheetItem<QCheckBox>(status, IDC_PORT_ENABLE_ALARMS)->isEnabled());
                QVERIFY(!SheetItem<QCheckBox>(status, IDC_PORT_ENABLE_THRESHOLDS)->isEnabled());
                // Of the three boxes this one stays usable, as it is the only way to unlock the
                // others.
                auto* device = SheetItem<QCheckBox>(status, IDC_PORT_ENABLE_DEVICE);
                QVERIFY(device->isEnabled());
                device->click();
                sheet.GetButton(zp::ui::ID_APPLY_NOW)->click();
                QVERIFY(sheet.isVisible());
            }));
        QCOMPARE(port.written.size(), size_t(1));
        QCOMPARE(port.written[0].status.JBNEnable, 1);
        // The alarm bit stays 0 and the threshold bit stays 1, both as loaded, although their
        // boxes were locked when the sheet opened.
        QCOMPARE(port.written[0].status.alarmEnable, 0);
        QCOMPARE(port.written[0].status.limitEnable, 1);

        CScriptedPort carded;
        // Only the card is marked as disabled; the port's own three bits remain 1 from the
        // constructor.
        carded.port.status.parentDisabled = 1;
        QVERIFY(RunOnPortSheet(
            carded, paste, 10,
            [&](CJbnPortPropertySheetDlg& sheet)
            {
                auto& status = sheet.StatusPage();
                for (const int nID :
                     {IDC_PORT_ENABLE_DEVICE, IDC_PORT_ENABLE_ALARMS, IDC_PORT_ENABLE_THRESHOLDS})
                {
                    auto* box = SheetItem<QCheckBox>(status, nID);
                    QVERIFY(!box->isEnabled());
                    // The boxes show off although the records say 1. What the sheet sends
                    // therefore cannot come from the boxes, which the checks on sent below
                    // confirm.
                    QVERIFY(!box->isChecked());
                }
                ShowSheetPage(sheet, 1);
                QVERIFY(SheetItem<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LOCATION)->isReadOnly());
                // A write of the sheet as it stands sends the status as it was read.
                QVERIFY(sheet.Apply());
            }));
        // Apply() called directly writes once even without an edit, whereas OK on an unchanged
        // sheet writes nothing, as Pages checks.
        QCOMPARE(carded.written.size(), size_t(1));
        const auto& sent = carded.written[0].status;
        QCOMPARE(sent.JBNEnable, 1);
        QCOMPARE(sent.alarmEnable, 1);
        QCOMPARE(sent.limitEnable, 1);
        QCOMPARE(sent.parentDisabled, 1);
    }

    // History: Purge after Yes sets the collected-since time to the purge; a port without data refuses.
    void Purge_data()
    {
        QTest::addColumn<qint64>("purgeResult");
        QTest::addColumn<QString>("message");
        // An empty message stands for success; the test branches on it.
        QTest::newRow("purged") << qint64(0) << "";
        QTest::newRow("no data") << qint64(0x80044313) << "No data available to purge!";
    }
    void Purge()
    {
        QFETCH(qint64, purgeResult);
        QFETCH(QString, message);
        CScriptedPort port;
        // Any data at all enables the Purge button, which a psvTime of 0 keeps off. The "no data"
        // case needs the button too, since its refusal comes from the call and not from the page.
        port.port.psvTime = 1765000000;
        port.purgeResult = static_cast<HRESULT>(purgeResult);
        CScriptedPaste paste;
        zp::ui::CRecordingUiService ui;
        ui.QueueAnswer(zp::ui::IDYES);
        QString before, after;
        QVERIFY(RunOnPortSheet(port, paste, 10,
                               [&](CJbnPortPropertySheetDlg& sheet)
                               {
                                   ShowSheetPage(sheet, 4);
                                   auto* since =
                                       SheetItem<QLineEdit>(sheet.HistoryPage(), IDC_PORT_COLLECTED_SINCE);
                                   before = since->text();
                                   auto* purge = SheetItem<QPushButton>(sheet.HistoryPage(), IDC_PORT_PURGE);
                                   QVERIFY(purge->isEnabled());
                                   purge->click();
                                   after = since->text();
                               }));
        QCOMPARE(port.nPurge, 1);
        // The question is the first box in both cases. After a successful purge it is the only
        // one; after a failure the error follows and the time shown is unchanged.
        QCOMPARE(ui.messageBoxes[0].text, std::string("Purge all statistics for this port?"));
        if (message.isEmpty())
        {
            QVERIFY(after != before);
            QCOMPARE(ui.messageBoxes.size(), size_t(1));
        }
        else
        {
            QCOMPARE(after, before);
            QCOMPARE(QString::fromStdString(ui.messageBoxes.back().text), message);
        }
    }

private:
    // SetMessageBoxService gets a pointer to this member, so it has to live as long as the tests
    // run; being a member of the test object ensures that.
    CUiMessageBoxService m_boxes;
};

// The slots and their _data partners are matched by name through the meta-object code, so a test
// and its data function must be renamed together.
ZP_QTEST_SUITE(AldmoorPortSheet, AldmoorPortSheetTest)
#include "AldmoorPortSheetTest.moc"
