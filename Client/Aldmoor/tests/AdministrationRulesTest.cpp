// The Administration sheet's rules without servers: a page that fails as the sheet starts ends it before it
// shows, a page's code after the sheet ended closes nothing, and the command stays greyed without a session.
#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/CallError.h"
#include "Ui/CmdTarget.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAction>
#include <QTimer>

#include <string>

namespace
{
const std::string kRulesLoggedOff =
    "The administrator has logged you off the system. Please exit the application and log back in. ";

// A page whose server answers 30 at its first read.
class CLoggedOffPage : public zp::ui::CPropertyPage
{
public:
    CLoggedOffPage() : CPropertyPage("Users") {}
    BOOL OnInitDialog() override
    {
        ClearAdminServerState(this);
        ShowCallError(30, AdminErrorCaller(this));
        return TRUE;
    }
};
} // namespace

class AdministrationRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // The first page starts before the sheet shows: its code 30 still ends the sheet with Cancel, once.
    void aFirstPageFailingAtTheStartEndsTheSheet()
    {
        zp::ui::CRecordingUiService ui;
        CAdministrationDlg sheet;
        CLoggedOffPage page; // after the sheet: it goes first
        sheet.AddPage(&page);
        QTimer::singleShot(2000, &sheet,
                           [&sheet]
                           {
                               if (!sheet.IsEnding())
                                   sheet.EndDialog(zp::ui::IDOK);
                           });
        QCOMPARE(sheet.DoModal(), zp::ui::IDCANCEL);
        QVERIFY(!sheet.m_bServerState);
        QCOMPARE(ui.messageBoxes.size(), std::size_t(1));
        QCOMPARE(ui.messageBoxes[0].text, kRulesLoggedOff);
        QCOMPARE(sheet.windowTitle(), QString("Administration"));
        // Once it has ended, a page's code is shown with no caller.
        QCOMPARE(AdminErrorCaller(&page), static_cast<QWidget*>(nullptr));
    }

    // Without a session the update greys the command and sets no page.
    void withoutASessionTheCommandIsGreyed()
    {
        CAldmoorDoc doc;
        QAction action("A&dministration...");
        action.setEnabled(true);
        zp::ui::CCmdUI ui(&action);
        doc.OnUpdateAdministration(&ui);
        QVERIFY(!action.isEnabled());
        QVERIFY(!doc.m_bUsersAndGroupsPages && !doc.m_bEventsPage && !doc.m_bMailServerPage);
    }
};

ZP_QTEST_SUITE(AldmoorAdministrationSheetRules, AdministrationRulesTest)
#include "AdministrationRulesTest.moc"
