/*
 * Shows one event's texts in read-only fields. The constructor builds the fields and registers
 * them under their control ids, and OnInitDialog copies the four string members into them. A
 * caller therefore sets the members after construction and before DoModal; a later change to them
 * does not reach the fields.
 */
#include "Client/Aldmoor/Events/EventViewDetails.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CEventViewDetails::CEventViewDetails(QWidget* parent) : CDialog(parent)
{
    setObjectName("EventViewDetails");
    setWindowTitle("Event Properties");
    auto* form = new QFormLayout;
    auto* type = new QLineEdit(this);
    auto* source = new QLineEdit(this);
    auto* created = new QLineEdit(this);
    auto* description = new QPlainTextEdit(this);
    for (QLineEdit* edit : {type, source, created})
        edit->setReadOnly(true);
    description->setReadOnly(true);
    form->addRow("Event Type:", type);
    form->addRow("Source:", source);
    form->addRow("Creation Time:", created);
    form->addRow("Description:", description);
    // OnInitDialog finds the fields again by these ids and casts them without a check, so each id
    // must keep the widget class given here.
    SetDlgItem(IDC_EVT_DETAILS_TYPE, type);
    SetDlgItem(IDC_EVT_DETAILS_SOURCE, source);
    SetDlgItem(IDC_EVT_DETAILS_CREATED, created);
    SetDlgItem(IDC_EVT_DETAILS_DESCRIPTION, description);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    SetDlgItem(zp::ui::IDOK, ok);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form, 1);
    layout->addWidget(ok, 0, Qt::AlignRight);
    const QRect size = MapDialogRect(0, 0, 230, 150);
    resize(size.width(), size.height());
}

BOOL CEventViewDetails::OnInitDialog()
{
    CDialog::OnInitDialog();
    static_cast<QLineEdit*>(GetDlgItem(IDC_EVT_DETAILS_TYPE))->setText(QString::fromStdString(m_strType));
    static_cast<QLineEdit*>(GetDlgItem(IDC_EVT_DETAILS_SOURCE))->setText(QString::fromStdString(m_strSource));
    static_cast<QLineEdit*>(GetDlgItem(IDC_EVT_DETAILS_CREATED))
        ->setText(QString::fromStdString(m_strCreated));
    // Set as plain text, so markup characters in a description are shown as they are and its line
    // breaks are kept.
    static_cast<QPlainTextEdit*>(GetDlgItem(IDC_EVT_DETAILS_DESCRIPTION))
        ->setPlainText(QString::fromStdString(m_strDescription));
    return TRUE;
}
