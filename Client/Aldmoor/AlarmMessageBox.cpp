/*
 * A small notice window with one centred line of text and an OK button, closed through the
 * dialog's own OnOK.
 */
#include "Client/Aldmoor/AlarmMessageBox.h"

#include "Ui/DialogCodes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAlarmMessageBox::CAlarmMessageBox() : CDialog(nullptr)
{
    setObjectName("AlarmMessageBox");
    setWindowTitle("New Alarm");
    // The flag is added to the flags already set, which keeps the dialog's type; Qt hides a
    // visible window on this call, so it belongs before the first show.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    auto* text = new QLabel("New Alarm has been generated", this);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    SetDlgItem(zp::ui::IDOK, ok);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text, 0, Qt::AlignCenter);
    layout->addLayout(buttons);
}
