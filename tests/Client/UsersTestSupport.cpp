/*
 * Gives the users tests two ways to work: through the dialogs, by finding controls and sending
 * them input, and directly against the security server. Each direct helper makes a fresh remote
 * object with UsersTestObject and runs its call inside Modal. Two results then matter, the HRESULT
 * of the call and the code the server fills in; helpers that return a code give -1 when the call
 * itself failed, while the group helpers fall back to an empty list or 0. UpdateUserAccess builds
 * on GetUserRecord, since it has to send back what it read.
 */
#include "UsersTestSupport.h"

#include "AdminTestSupport.h"
#include "ClientTestSite.h"

#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/Admin/SecurityLink.h"
#include "Client/Aldmoor/Admin/UserAdministrationDlg.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/VariantWire.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"

#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace zp::client::test
{
namespace
{
namespace S = Zephrin::Security;

// Makes the server object and returns its facet as a typed proxy, or null when creation or the
// interface query fails. The caller receives the object as well and keeps it in a local for as
// long as it uses the proxy. uncheckedCast does not ask the server about the type, so facet must
// name the interface that Prx stands for.
template <class Prx>
std::shared_ptr<Prx> UsersTestObject(REFCLSID clsid, const char* facet,
                                     std::shared_ptr<zp::remote::CRemoteObject>& object)
{
    // The entry starts as E_NOINTERFACE, so one that was never filled in counts as a failure.
    zp::remote::RemoteQI qi{facet, nullptr, E_NOINTERFACE};
    if (FAILED(zp::remote::CreateInstanceEx(clsid, "localhost", 1, &qi, &object)) || FAILED(qi.hr))
        return nullptr;
    return Ice::uncheckedCast<Prx>(qi.itf);
}
} // namespace

bool OnUsersPage(CMainFrame& frame,
                 const std::function<void(CUserAdministrationDlg&, CAdministrationDlg&)>& drive)
{
    return RunAdministration(frame,
                             [&](CAdministrationDlg& sheet)
                             {
                                 auto* page =
                                     dynamic_cast<CUserAdministrationDlg*>(ShowAdminPage(sheet, "Users"));
                                 // Without the page drive is skipped, but the sheet below is still
                                 // closed. The return value is RunAdministration's and does not
                                 // say whether drive ran.
                                 if (page != nullptr)
                                     drive(*page, sheet);
                                 // drive may have ended the sheet itself; if not, Cancel has to be
                                 // clicked here, or the modal sheet would stay open and the test
                                 // would hang.
                                 if (!sheet.IsEnding())
                                     sheet.GetButton(zp::ui::IDCANCEL)->click();
                             });
}

void ClickId(QWidget* dialog, int nID)
{
    // Controls carry their numeric id as object name, so id 1 is found under "1"; the search also
    // goes into nested widgets.
    auto* button = dialog->findChild<QAbstractButton*>(QString::number(nID));
    // A failed QVERIFY2 marks the test as failed but returns from this function only, so the
    // caller goes on.
    QVERIFY2(button != nullptr, QByteArray::number(nID).constData());
    QVERIFY2(button->isEnabled(), QByteArray::number(nID).constData());
    button->click();
}

void TypeInto(QWidget* widget, const std::string& text)
{
    auto* edit = dynamic_cast<QLineEdit*>(widget);
    QVERIFY(edit != nullptr);
    // Real key events make the edit react as it does to a person, which setText would not. The
    // selection is removed with Delete first, so an empty text, for which keyClicks sends nothing,
    // still clears the field.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
}

UserRecord GetUserRecord(int token, const std::string& user)
{
    UserRecord record;
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const auto query = UsersTestObject<S::ISecurityQueryPrx>(CLSID_SecurityQuery, "ISecurityQuery", object);
    std::string notes;
    if (!query || FAILED(zp::remote::Modal(
                      [&]
                      {
                          return query->GetUser(token, user, record.fullName, notes, record.email,
                                                record.accessEnabled, record.group, record.code);
                      })))
        record.code = -1;
    // A failed call gives -1; otherwise code is the server's answer, and the other fields mean
    // something only when it is 0.
    return record;
}

int DeleteUserAt(int token, const std::string& user)
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const auto admin = UsersTestObject<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin", object);
    int code = -1;
    if (!admin || FAILED(zp::remote::Modal([&] { return admin->DeleteUser(token, user, code); })))
        return -1;
    return code;
}

// Changes the access flag of one account. UpdateUser takes the whole account, so the present
// values are read first. The record holds the group by name while the update wants its id, so the
// id is looked up in the group list in between.
int UpdateUserAccess(int token, const std::string& user, int accessEnabled)
{
    std::shared_ptr<zp::remote::CRemoteObject> object, queryObject;
    const auto admin = UsersTestObject<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin", object);
    const auto query =
        UsersTestObject<S::ISecurityQueryPrx>(CLSID_SecurityQuery, "ISecurityQuery", queryObject);
    const UserRecord record = GetUserRecord(token, user);
    if (!admin || !query || record.code != 0)
        return -1;
    std::shared_ptr<Zephrin::Types::Variant> groups;
    int code = -1;
    if (FAILED(zp::remote::Modal([&] { return query->GetGroupList(token, groups, code); })) || code != 0)
        return -1;
    short groupId = 0;
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(zp::remote::VariantFromWire(groups, &v)) && (v.vt & VT_ARRAY) != 0 && v.parray != nullptr)
    {
        // These bounds describe an empty range, so the loop does not run if the array's bounds
        // cannot be read.
        LONG lower = 0, upper = -1;
        (void)SafeArrayGetLBound(v.parray, 1, &lower);
        (void)SafeArrayGetUBound(v.parray, 1, &upper);
        for (LONG row = lower; row <= upper; ++row)
        {
            // The list is a two-dimensional array: the row comes first, then the column, 0 for the
            // id and 1 for the name. SafeArrayGetElement hands out copies, so both variants are
            // cleared in each round.
            LONG idIndex[2] = {row, 0}, nameIndex[2] = {row, 1};
            VARIANT id, name;
            VariantInit(&id);
            VariantInit(&name);
            if (SUCCEEDED(SafeArrayGetElement(v.parray, idIndex, &id)) &&
                SUCCEEDED(SafeArrayGetElement(v.parray, nameIndex, &name)) && name.vt == VT_BSTR &&
                zp::com::BstrView(name.bstrVal) == record.group)
                groupId = id.iVal;
            (void)VariantClear(&id);
            (void)VariantClear(&name);
        }
    }
    (void)VariantClear(&v);
    std::string notes;
    if (FAILED(zp::remote::Modal(
            [&]
            {
                // Full name, e-mail and group id go back as found, and accessEnabled carries the
                // new value.
                return admin->UpdateUser(token, user, user, record.fullName, "", notes, record.email,
                                         accessEnabled, groupId, code);
            })))
        return -1;
    return code;
}

int LoginCode(const std::string& user, const std::string& password)
{
    return LoginAs(user, password).code;
}

// Tells a live session from an ended one by the code of a harmless GetUser call; the account data
// it may return is dropped.
int SessionCode(int token)
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const auto query = UsersTestObject<S::ISecurityQueryPrx>(CLSID_SecurityQuery, "ISecurityQuery", object);
    std::shared_ptr<Zephrin::Types::Variant> groups;
    int code = -1;
    // A list any valid session may not read answers 1; an ended session answers 30 first.
    std::string fullName, notes, email, group;
    int access = 0;
    if (!query ||
        FAILED(zp::remote::Modal(
            [&] { return query->GetUser(token, "nobody0", fullName, notes, email, access, group, code); })))
        return -1;
    return code;
}

// Collects column 1 of the group list. An empty result can mean a failed call or a nonzero code as
// well as a list without groups.
std::vector<std::string> GroupNames(int token)
{
    std::vector<std::string> names;
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const auto query = UsersTestObject<S::ISecurityQueryPrx>(CLSID_SecurityQuery, "ISecurityQuery", object);
    std::shared_ptr<Zephrin::Types::Variant> groups;
    int code = -1;
    if (!query || FAILED(zp::remote::Modal([&] { return query->GetGroupList(token, groups, code); })) ||
        code != 0)
        return names;
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(zp::remote::VariantFromWire(groups, &v)) && (v.vt & VT_ARRAY) != 0 && v.parray != nullptr)
    {
        LONG lower = 0, upper = -1;
        (void)SafeArrayGetLBound(v.parray, 1, &lower);
        (void)SafeArrayGetUBound(v.parray, 1, &upper);
        for (LONG row = lower; row <= upper; ++row)
        {
            LONG index[2] = {row, 1};
            VARIANT name;
            VariantInit(&name);
            // Rows whose name is not a string are left out, so positions in the result need not
            // match the server's rows.
            if (SUCCEEDED(SafeArrayGetElement(v.parray, index, &name)) && name.vt == VT_BSTR)
                names.emplace_back(zp::com::BstrView(name.bstrVal));
            (void)VariantClear(&name);
        }
    }
    (void)VariantClear(&v);
    return names;
}

short GroupIdNamed(int token, const std::string& name,
                   std::vector<std::shared_ptr<zp::remote::CRemoteObject>>& kept)
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const auto query = UsersTestObject<S::ISecurityQueryPrx>(CLSID_SecurityQuery, "ISecurityQuery", object);
    // Kept before the call is made, so the object stays alive even when the list cannot be read.
    if (query)
        kept.push_back(object);
    std::shared_ptr<Zephrin::Types::Variant> groups;
    int code = -1;
    if (!query || FAILED(zp::remote::Modal([&] { return query->GetGroupList(token, groups, code); })))
        return 0;
    for (const auto& row : ReadSecurityTable(groups))
        if (CellText(row, 1) == name)
            return static_cast<short>(CellNumber(row, 0));
    // The first row with the name wins, unlike the loop in UpdateUserAccess, which runs on and
    // keeps the last match.
    return 0;
}
} // namespace zp::client::test
