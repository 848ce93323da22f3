// The Users page, the user dialog and the profile against the scripted security server, for the answers the
// real server never gives: a user row without a user name, the only row deleted, no group at all, and the
// logged-in user's account not found.
#include "ClientTestSite.h"
#include "SideServerSite.h"
#include "UsersTestSupport.h"

#include "Client/Aldmoor/Admin/AddEditUserDlg.h"
#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/Admin/UserAdminIds.h"
#include "Client/Aldmoor/Admin/UserAdministrationDlg.h"
#include "Client/Aldmoor/Admin/UserProfileDlg.h"
#include "Com/Guid.h"
#include "Common/ListCtrlSortEx.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertySheet.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace zp::client::test;
using zp::server::test::CSideServerSite;

namespace
{
std::vector<std::string> Texts(const zp::ui::CRecordingUiService& ui)
{
    std::vector<std::string> texts;
    for (const auto& box : ui.messageBoxes)
        texts.push_back(box.text);
    return texts;
}

// The scripted server with SecurityQuery besides its usual classes.
std::string ScriptedLineWithQuery()
{
    std::string line = CSideServerSite::ScriptedSecurityLine();
    line.pop_back();
    return line + " " + StringFromGUID(CLSID_SecurityQuery) + "\n";
}
} // namespace

class AldmoorUsersScriptedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_site = std::make_unique<CSideServerSite>(ScriptedLineWithQuery(), std::vector<std::string>{},
                                                   CSideServerSite::Security::None);
        QVERIFY2(m_site->Started(), m_site->Path().c_str());
        QCOMPARE(StartClient(), S_OK);
    }
    void cleanupTestCase()
    {
        StopClient();
        m_site.reset();
    }
    void init()
    {
        m_ui.messageBoxes.clear();
        m_site->ClearSecurityCalls();
    }

    // A row whose user name is empty is not listed.
    void rowWithoutUserNameNotListed()
    {
        m_site->WriteSecurityScript("userrow - Nameless operators\nuserrow kim Kim operators\n");
        std::vector<std::string> users;
        RunUsersPage(
            [&](CUserAdministrationDlg& page)
            {
                CListCtrlSortEx* list = page.GetUsersListCtrl();
                for (int i = 0; i < list->GetItemCount(); ++i)
                    users.push_back(list->GetItemText(i, 1));
            });
        QCOMPARE(users, std::vector<std::string>{"kim"});
        QVERIFY(Texts(m_ui).empty());
    }

    // The only row deleted: the list is empty, Edit and Delete disabled.
    void deleteTheOnlyRow()
    {
        m_site->WriteSecurityScript("userrow solo Solo operators\n");
        int count = -1;
        bool bEdit = true, bDelete = true;
        RunUsersPage(
            [&](CUserAdministrationDlg& page)
            {
                m_ui.QueueAnswer(zp::ui::IDYES);
                ClickId(&page, IDC_USER_DELETE);
                count = page.GetUsersListCtrl()->GetItemCount();
                bEdit = page.GetDlgItem(IDC_USER_EDIT)->isEnabled();
                bDelete = page.GetDlgItem(IDC_USER_DELETE)->isEnabled();
            });
        QCOMPARE(count, 0);
        QVERIFY(!bEdit);
        QVERIFY(!bDelete);
        const auto calls = m_site->SecurityCalls();
        QVERIFY(std::find(calls.begin(), calls.end(), "DeleteUser solo") != calls.end());
        QCOMPARE(Texts(m_ui), std::vector<std::string>{"Delete user solo?"});
    }

    // No group at the server: OK refuses with its text and sends nothing.
    void noGroupRefusesOk()
    {
        m_site->WriteSecurityScript("userrow kim Kim operators\n");
        bool bStayed = false;
        RunUsersPage(
            [&](CUserAdministrationDlg& page)
            {
                WhenModal<CAddEditUserDlg>(
                    [&](CAddEditUserDlg& dlg)
                    {
                        TypeInto(dlg.findChild<QLineEdit*>(QString::number(IDC_USER_FULL_NAME)), "Bob Smith");
                        TypeInto(dlg.findChild<QLineEdit*>(QString::number(IDC_USER_NAME)), "bob");
                        ClickId(&dlg, IDC_USER_OK);
                        bStayed = dlg.isVisible() && !dlg.IsEnding();
                        ClickId(&dlg, IDC_USER_CANCEL);
                    });
                ClickId(&page, IDC_USER_NEW);
            });
        QVERIFY(bStayed);
        QCOMPARE(Texts(m_ui), std::vector<std::string>{users_text::kNoGroup});
        const auto calls = m_site->SecurityCalls();
        QVERIFY(std::none_of(calls.begin(), calls.end(),
                             [](const std::string& c) { return c.rfind("AddUser", 0) == 0; }));
    }

    // The account not found: "User does not exist. ", empty fields, the dialog stays.
    void profileOfAnAccountNotFound()
    {
        m_site->WriteSecurityScript("getuser 6\n");
        bool bStayed = false;
        std::string user = "x", group = "x";
        WhenModal<CUserProfileDlg>(
            [&](CUserProfileDlg& dlg)
            {
                bStayed = dlg.isVisible() && !dlg.IsEnding();
                user = dlg.findChild<QLineEdit*>(QString::number(IDC_PROFILE_USER))->text().toStdString();
                group = dlg.findChild<QLineEdit*>(QString::number(IDC_PROFILE_GROUP))->text().toStdString();
                ClickId(&dlg, IDC_PROFILE_CLOSE);
            });
        RunUserProfile();
        QVERIFY(bStayed);
        QCOMPARE(user, std::string());
        QCOMPARE(group, std::string());
        QCOMPARE(Texts(m_ui), std::vector<std::string>{"User does not exist. "});
    }

private:
    // A sheet with the Users page alone, run modally; drive runs once it shows, then it is cancelled.
    void RunUsersPage(const std::function<void(CUserAdministrationDlg&)>& drive)
    {
        // The page goes before the sheet, as in the Administration command.
        CAdministrationDlg sheet;
        CUserAdministrationDlg page;
        sheet.AddPage(&page);
        bool bShown = false;
        WhenModal<CAdministrationDlg>(
            [&](CAdministrationDlg& running)
            {
                bShown = true;
                drive(page);
                if (!running.IsEnding())
                    running.GetButton(zp::ui::IDCANCEL)->click();
            });
        sheet.DoModal();
        QVERIFY(bShown);
    }

    std::unique_ptr<CSideServerSite> m_site;
    zp::ui::CRecordingUiService m_ui;
};

ZP_QTEST_SUITE(AldmoorUsersScripted, AldmoorUsersScriptedTest)
#include "AldmoorUsersScriptedTest.moc"
