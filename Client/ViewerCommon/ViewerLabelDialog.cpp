/*
 * Lays out a captioned edit above a row of OK, Cancel and Help buttons and registers all four
 * controls by id. The buttons only forward to OnOK, OnCancel and the help page; the edit's text is
 * not read or checked here.
 */
#include "Client/ViewerCommon/ViewerLabelDialog.h"

#include "Client/ViewerCommon/ViewerHelp.h"

#include "Ui/DialogCodes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CViewerLabelDialog::CViewerLabelDialog(const char* caption, int editId, const std::string& helpFile,
                                       QWidget* parent)
    : zp::ui::CDialog(parent)
{
    auto* edit = new QLineEdit(this);
    auto* label = new QLabel(caption, this);
    // The buddy makes the caption's mnemonic key move the focus to the edit.
    label->setBuddy(edit);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edit, 1);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    auto* help = new QPushButton("&Help", this);
    SetDlgItem(editId, edit);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    SetDlgItem(kHelpButton, help);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    // helpFile is captured by value because the click comes after the constructor's reference may
    // have ended.
    connect(help, &QPushButton::clicked, this, [this, helpFile] { (void)ShowViewerHelp(this, helpFile); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {ok, cancel, help})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
}
