// What the users tests share: a modal dialog driven once it shows (armed before the click that opens it),
// the Users page of the Administration sheet, and the security server's accounts read and set with a
// session of the test. Test code only.
#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class CUserAdministrationDlg;
class CAdministrationDlg;
class QWidget;
namespace zp::remote
{
class CRemoteObject;
}

namespace zp::client::test
{
// The first modal dialog of type T that shows (visible, not ending) runs drive; the drive ends it, or the
// dialog ends itself. Armed before the action that opens the dialog; gives up after 30 s.
template <class T> void WhenModal(std::function<void(T&)> drive)
{
    auto* poll = new QTimer;
    auto started = std::make_shared<int>(0);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout,
                     [poll, drive, started]
                     {
                         if (++*started > 1500)
                         {
                             poll->stop();
                             poll->deleteLater();
                             return;
                         }
                         auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
                         if (dialog == nullptr || !dialog->isVisible() || dialog->IsEnding())
                             return;
                         poll->stop();
                         poll->deleteLater();
                         drive(*dialog);
                     });
    poll->start();
}

// The Administration sheet with its Users page current; drive runs there, then the sheet is cancelled when
// it still runs. False when no sheet showed.
bool OnUsersPage(CMainFrame& frame,
                 const std::function<void(CUserAdministrationDlg&, CAdministrationDlg&)>& drive);

// A click on the dialog's control of that id (a QAbstractButton).
void ClickId(QWidget* dialog, int nID);
// A person's typing over a line edit's text.
void TypeInto(QWidget* edit, const std::string& text);

// An account as the security server answers GetUser (code -1: the call failed).
struct UserRecord
{
    std::string fullName;
    std::string email;
    std::string group;
    int accessEnabled = 0;
    int code = -1;
};
UserRecord GetUserRecord(int token, const std::string& user);
int DeleteUserAt(int token, const std::string& user);
int UpdateUserAccess(int token, const std::string& user, int accessEnabled);
// The code of the user's login (0: it logged in; the session ends at once).
int LoginCode(const std::string& user, const std::string& password);
// The code of a cheap call of the session (bit 0 of the permission check).
int SessionCode(int token);
// The id of the group of that name in GetGroupList (0: none, or the call failed); the query object stays in
// kept for the test's lifetime.
short GroupIdNamed(int token, const std::string& name,
                   std::vector<std::shared_ptr<zp::remote::CRemoteObject>>& kept);
// The group names of GetGroupList, in the server's order.
std::vector<std::string> GroupNames(int token);
} // namespace zp::client::test
