/*
 * Builds the broadcast page and sends its text through the application's sink. The page keeps no
 * connection of its own: OnSend looks the sink up at each click. It shares the sheet's server
 * state with the other pages, reading it when the page starts and clearing it when a send returns
 * a nonzero code.
 */
#include "Client/Aldmoor/Admin/AdminBroadcastDlg.h"

#include "Client/Aldmoor/Admin/AdminBroadcastSink.h"
#include "Client/Aldmoor/Admin/AdminIds.h"
#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/CallError.h"
#include "Common/ClientSession.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

CAdminBroadcastDlg::CAdminBroadcastDlg() : CPropertyPage("Broadcast")
{
    setObjectName(QString::number(IDD_ADMIN_BROADCAST));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel("Send the following &message to all logged-in users:", this);
    m_pMessage = new QPlainTextEdit(this);
    m_pMessage->setObjectName(QString::number(IDC_BROADCAST_MESSAGE));
    m_pMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to Send instead of typing a tab character into the message.
    m_pMessage->setTabChangesFocus(true);
    label->setBuddy(m_pMessage);
    SetDlgItem(IDC_BROADCAST_MESSAGE, m_pMessage);
    m_pSend = new QPushButton("&Send", this);
    m_pSend->setObjectName(QString::number(IDC_BROADCAST_SEND));
    m_pSend->setAutoDefault(false);
    SetDlgItem(IDC_BROADCAST_SEND, m_pSend);
    connect(m_pSend, &QPushButton::clicked, this, &CAdminBroadcastDlg::OnSend);
    layout->addWidget(label);
    layout->addWidget(m_pMessage, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_pSend);
    layout->addLayout(row);
}

BOOL CAdminBroadcastDlg::OnInitDialog()
{
    // The default focus only while no earlier page lost its server; the sheet keeps it otherwise.
    if (!AdminServerState(this))
        return FALSE;
    m_pMessage->setFocus();
    return TRUE;
}

void CAdminBroadcastDlg::OnSend()
{
    const long lToken = GetSecurityToken();
    const std::string text = m_pMessage->toPlainText().toStdString();
    CAldmoorApp* app = CAldmoorApp::Instance();
    CAdminBroadcastSink* sink = app != nullptr ? app->GetBroadcastSink() : nullptr;
    // Either the application or its sink may be missing. NoSink then shows its own text and
    // returns 0, as SendBroadcast does for a failure it has already reported, so the test below
    // does not show a second message.
    const long nCode = sink != nullptr ? sink->SendBroadcast(lToken, text) : CAdminBroadcastSink::NoSink();
    if (nCode != 0)
    {
        ClearAdminServerState(this);
        ShowCallError(nCode, AdminErrorCaller(this));
    }
}
