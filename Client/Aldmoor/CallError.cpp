#include "Client/Aldmoor/CallError.h"

#include "Ui/Dialog.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"
#include "Ui/PropertySheet.h"
#include "Ui/UiService.h"

#include <QWidget>

namespace
{
struct CallErrorRow
{
    long nCode;
    const char* text; // verbatim: the trailing and double blanks are part of what users have always read
    bool bCloses;
};

// Codes 21 and 22 name a user; the dialogs that know the user word them themselves. Shown from here the name
// is empty, so the text ends in its two blanks.
constexpr CallErrorRow kCallErrorRows[] = {
    {1,
     "You do not have access to this command.  Please contact your system administrator for more "
     "information.",
     true},
    {2, "Could not obtain group information because of a database error. Unable to find database.", true},
    {3, "Could not obtain group information because of a database error. Unable to find collection.", true},
    {4, "Could not obtain event information because of a database error. Query string is empty.", true},
    {6, "User does not exist. ", false},
    {11, "This account has been disabled.  Please contact your system administrator.", false},
    {12, "A user with this username already exists in the system.  Please try a different username.", false},
    {16, "A database error occurred", true},
    {19, "Group doesn't exist", false},
    {20, "You cannot delete Administrator group", false},
    {21, "You cannot delete system created user:  ", false},
    {22, "You cannot disable system created user:  ", false},
    {27, "Group name already exists", false},
    {28, "Too many groups", false},
    {29, "You cannot kick yourself off ", false},
    {30, "The administrator has logged you off the system. Please exit the application and log back in. ",
     true},
    {34, "Cannot perform operation because some of the group users have currently logged into the system.",
     false},
    {35, "Event purging is going on. Please try after some time.", false},
};

const CallErrorRow* FindCallErrorRow(long nCode)
{
    for (const CallErrorRow& row : kCallErrorRows)
        if (row.nCode == nCode)
            return &row;
    return nullptr;
}

// The window to end: the caller when it is a dialog (a sheet is one), a page's sheet; nothing otherwise.
zp::ui::CDialog* CallerToEnd(QWidget* pCaller)
{
    if (pCaller == nullptr)
        return nullptr;
    if (auto* dialog = dynamic_cast<zp::ui::CDialog*>(pCaller))
        return dialog;
    if (auto* page = dynamic_cast<zp::ui::CPropertyPage*>(pCaller))
        return page->GetSheet();
    return nullptr;
}
} // namespace

void ShowCallError(long returnCode, QWidget* pCaller)
{
    const CallErrorRow* row = FindCallErrorRow(returnCode);
    if (row == nullptr)
        return;
    zp::ui::UiMessageBox(pCaller, row->text, zp::ui::MB_OK);
    if (!row->bCloses)
        return;
    if (zp::ui::CDialog* dialog = CallerToEnd(pCaller))
        dialog->EndDialog(zp::ui::IDCANCEL);
}
