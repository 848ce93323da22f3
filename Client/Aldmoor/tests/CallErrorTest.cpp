// ShowCallError against a modeless dialog, a modal one, a property sheet and no caller: the box's text as
// users read it (blanks included) and which codes end the caller with Cancel.
#include "Client/Aldmoor/CallError.h"
#include "Ui/Dialog.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"
#include "Ui/PropertySheet.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QTimer>

#include <map>
#include <string>

namespace
{
// The texts written out again here, not taken from the client, so that a changed blank fails.
const std::map<long, std::string> kExpectedTexts = {
    {1, "You do not have access to this command.  Please contact your system administrator for more "
        "information."},
    {2, "Could not obtain group information because of a database error. Unable to find database."},
    {3, "Could not obtain group information because of a database error. Unable to find collection."},
    {4, "Could not obtain event information because of a database error. Query string is empty."},
    {6, "User does not exist. "},
    {11, "This account has been disabled.  Please contact your system administrator."},
    {12, "A user with this username already exists in the system.  Please try a different username."},
    {16, "A database error occurred"},
    {19, "Group doesn't exist"},
    {20, "You cannot delete Administrator group"},
    {21, "You cannot delete system created user:  "},
    {22, "You cannot disable system created user:  "},
    {27, "Group name already exists"},
    {28, "Too many groups"},
    {29, "You cannot kick yourself off "},
    {30, "The administrator has logged you off the system. Please exit the application and log back in. "},
    {34, "Cannot perform operation because some of the group users have currently logged into the system."},
    {35, "Event purging is going on. Please try after some time."},
};

bool ClosesCaller(long nCode)
{
    return nCode == 1 || nCode == 2 || nCode == 3 || nCode == 4 || nCode == 16 || nCode == 30;
}

// Ends a modal run that the code under test left open, so that the case fails instead of hanging.
void EndIfStillOpen(zp::ui::CDialog& dlg)
{
    QTimer::singleShot(2000, &dlg,
                       [&dlg]
                       {
                           if (!dlg.IsEnding())
                               dlg.EndDialog(zp::ui::IDOK);
                       });
}

class CCallerPage : public zp::ui::CPropertyPage
{
public:
    explicit CCallerPage(const std::string& caption) : CPropertyPage(caption) {}
};
} // namespace

class CallErrorTest : public QObject
{
    Q_OBJECT

private slots:
    // Each worded code from an open dialog: one box with OK and the code's text; the closing codes end the
    // dialog with Cancel, the others leave it open.
    void wordedCodes_data()
    {
        QTest::addColumn<long>("code");
        for (const auto& [nCode, text] : kExpectedTexts)
            QTest::newRow(std::to_string(nCode).c_str()) << nCode;
    }
    void wordedCodes()
    {
        QFETCH(long, code);
        zp::ui::CRecordingUiService ui;
        zp::ui::CDialog dlg;
        QVERIFY(dlg.Create(false));
        ShowCallError(code, &dlg);
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
        QCOMPARE(ui.messageBoxes[0].text, kExpectedTexts.at(code));
        QCOMPARE(ui.messageBoxes[0].type & zp::ui::MB_TYPEMASK, zp::ui::MB_OK);
        QCOMPARE(ui.messageBoxes[0].caption, std::string());
        QCOMPARE(dlg.IsEnding(), ClosesCaller(code));
        QCOMPARE(dlg.isVisible(), !ClosesCaller(code));
        if (ClosesCaller(code))
            QCOMPARE(dlg.result(), zp::ui::IDCANCEL);
        dlg.DestroyWindow();
    }

    // 0, the codes without a row (those callers word themselves among them) and those above 35: no box, the
    // dialog stays open.
    void silentCodes_data()
    {
        QTest::addColumn<long>("code");
        for (long nCode :
             {0L, 5L, 7L, 8L, 9L, 10L, 13L, 14L, 15L, 17L, 18L, 23L, 26L, 31L, 33L, 36L, 37L, 100L, -1L})
            QTest::newRow(std::to_string(nCode).c_str()) << nCode;
    }
    void silentCodes()
    {
        QFETCH(long, code);
        zp::ui::CRecordingUiService ui;
        zp::ui::CDialog dlg;
        QVERIFY(dlg.Create(false));
        ShowCallError(code, &dlg);
        QVERIFY(ui.messageBoxes.empty());
        QVERIFY(!dlg.IsEnding());
        QVERIFY(dlg.isVisible());
        dlg.DestroyWindow();
    }

    // No caller: the closing code 1 still shows its text and closes nothing.
    void nullCaller()
    {
        zp::ui::CRecordingUiService ui;
        ShowCallError(1, nullptr);
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
        QCOMPARE(ui.messageBoxes[0].text, kExpectedTexts.at(1));
    }

    // From inside a modal run: DoModal returns Cancel.
    void modalDialog()
    {
        zp::ui::CRecordingUiService ui;
        zp::ui::CDialog dlg;
        QTimer::singleShot(0, &dlg, [&] { ShowCallError(16, &dlg); });
        EndIfStillOpen(dlg);
        QCOMPARE(dlg.DoModal(), zp::ui::IDCANCEL);
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
    }

    // 30 from a page of a sheet ends the whole sheet with Cancel; a page's non-closing code leaves it open.
    void fromPropertyPage()
    {
        zp::ui::CRecordingUiService ui;
        zp::ui::CPropertySheet sheet("Administration");
        CCallerPage first("Broadcast"), second("Events");
        sheet.AddPage(&first);
        sheet.AddPage(&second);
        QTimer::singleShot(0, &sheet,
                           [&]
                           {
                               QVERIFY(sheet.SetActivePage(1));
                               ShowCallError(35, &second);
                               QVERIFY(sheet.isVisible());
                               ShowCallError(30, &second);
                           });
        EndIfStillOpen(sheet);
        QCOMPARE(sheet.DoModal(), zp::ui::IDCANCEL);
        QCOMPARE(ui.messageBoxes.size(), size_t(2));
        QCOMPARE(ui.messageBoxes[1].text, kExpectedTexts.at(30));
    }

    // A page not (yet) in a sheet has nothing to close.
    void pageWithoutSheet()
    {
        zp::ui::CRecordingUiService ui;
        CCallerPage page("Loose");
        ShowCallError(30, &page);
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
    }
};

ZP_QTEST_SUITE(AldmoorAdministrationCallError, CallErrorTest)
#include "CallErrorTest.moc"
