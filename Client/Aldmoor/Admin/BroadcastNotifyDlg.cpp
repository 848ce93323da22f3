/*
 * Builds and runs the pop-up window of one broadcast message. The constructor lays out the
 * controls and keeps the text, OnInitDialog puts that text into the edit, and the first show event
 * centres the window. OK and Cancel both end in DestroyWindow.
 */
#include "Client/Aldmoor/Admin/BroadcastNotifyDlg.h"

#include "Client/Aldmoor/Admin/AdminIds.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Ui/DialogCodes.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace
{
constexpr DWORD kHelpContextBase = 0x20000;
constexpr int kIdHelpButton = 9;
} // namespace

CBroadcastNotifyDlg::CBroadcastNotifyDlg(const std::string& text, QWidget* parent)
    : CDialog(parent), m_strText(text)
{
    setObjectName("BroadcastNotifyDlg");
    setWindowTitle("Broadcast Message");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // A message must not take the keyboard from whatever the user is typing into.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    auto* edit = new QPlainTextEdit(this);
    edit->setObjectName(QString::number(IDC_BROADCAST_TEXT));
    edit->setReadOnly(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setFocusPolicy(Qt::NoFocus);
    // Registered under its id, so that OnInitDialog can fetch it and cast it back to the same
    // widget type.
    SetDlgItem(IDC_BROADCAST_TEXT, edit);
    layout->addWidget(edit, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton("Close", this);
    close->setDefault(true);
    SetDlgItem(zp::ui::IDOK, close);
    auto* help = new QPushButton("Help", this);
    // Otherwise Qt would make Help the default button while it has the focus, and Enter would open
    // help instead of closing.
    help->setAutoDefault(false);
    SetDlgItem(kIdHelpButton, help);
    buttons->addWidget(close);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(help, &QPushButton::clicked, this, [this] { OnHelp(); });
    const QRect size = MapDialogRect(0, 0, 220, 120);
    resize(size.width(), size.height());
}

BOOL CBroadcastNotifyDlg::OnInitDialog()
{
    auto* edit = static_cast<QPlainTextEdit*>(GetDlgItem(IDC_BROADCAST_TEXT));
    // Plain text, so that markup in a message is shown as typed and not rendered.
    edit->setPlainText(QString::fromStdString(m_strText));
    return TRUE;
}

void CBroadcastNotifyDlg::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    // Centring happens on the first show only; a window moved by the user stays put when shown
    // again.
    if (m_bCentred)
        return;
    // Centred once the window has its frame, so that the frame's centre is the screen's.
    m_bCentred = true;
    if (QScreen* screen = QGuiApplication::primaryScreen())
    {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void CBroadcastNotifyDlg::OnOK()
{
    // The window is modeless, so there is no modal loop to end and it is destroyed directly.
    DestroyWindow();
}

void CBroadcastNotifyDlg::OnCancel()
{
    DestroyWindow();
}

void CBroadcastNotifyDlg::OnHelp()
{
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        app->WinHelp(kHelpContextBase + IDD_BROADCAST_NOTIFY);
}
