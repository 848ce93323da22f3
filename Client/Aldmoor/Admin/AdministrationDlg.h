// The Administration sheet (command 32784 of the document): the pages an administrator keeps the site
// with, each talking to its own server object. The users page comes first (the groups pages join after
// it). Main (GUI) thread.
#pragma once

#include "Ui/PropertySheet.h"

class CAdministrationDlg : public zp::ui::CPropertySheet
{
public:
    // Caption "Administration" (string 42726), no parent window, the first page selected.
    CAdministrationDlg();

    // The Administration sheet that holds the page; null for a page outside one.
    static CAdministrationDlg* OfPage(const zp::ui::CPropertyPage* page);

    // Cleared by a page whose server answered a non-zero return code, before the code is shown: the pages
    // shown after it skip their first server reads.
    BOOL m_bServerState = TRUE;
};

// The caller a page hands to ShowCallError: its sheet while that runs; null once it has ended (the stores
// after OK), so that nothing is closed then.
QWidget* AdminErrorCaller(const zp::ui::CPropertyPage* page);
// The page's sheet flag (TRUE for a page outside the sheet) and its clearing.
BOOL AdminServerState(const zp::ui::CPropertyPage* page);
void ClearAdminServerState(const zp::ui::CPropertyPage* page);
