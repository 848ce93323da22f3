// The "Broadcast" page of the Administration sheet (dialog 142): a text sent to every logged-in user at once
// through the application's broadcast sink. The notification server writes the sender's header line from
// the session, so the page sends the edit's text alone. Main (GUI) thread.
#pragma once

#include "Ui/PropertyPage.h"

class QPlainTextEdit;
class QPushButton;

class CAdminBroadcastDlg : public zp::ui::CPropertyPage
{
public:
    CAdminBroadcastDlg();

    // Send (1257): the edit's text through the sink; a return code goes to ShowCallError with the sheet.
    // The edit keeps its text.
    void OnSend();

protected:
    BOOL OnInitDialog() override;

private:
    QPlainTextEdit* m_pMessage = nullptr;
    QPushButton* m_pSend = nullptr;
};
