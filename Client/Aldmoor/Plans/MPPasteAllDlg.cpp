/*
 * Asks whether a paste may overwrite a port's plan and reports the answer as the dialog's result
 * code. The constructor builds the widgets and registers them under their ids, with the label
 * still holding the raw format; OnInitDialog then looks the label up by id and fills in the port
 * name. Each button ends the dialog with its own code.
 */
#include "Client/Aldmoor/Plans/MPPasteAllDlg.h"

#include "Client/Aldmoor/Plans/PlanIds.h"
#include "Ui/DialogCodes.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <cstdio>

namespace
{
// Must keep exactly one %s, as OnInitDialog passes a single string to it.
constexpr const char* kPasteAllText =
    "Measurements already exist in %s Monitoring Plan and will be overwritten. Continue?";
} // namespace

CMPPasteAllDlg::CMPPasteAllDlg(const std::string& strPortName, QWidget* parent)
    : CDialog(parent), m_strPortName(strPortName)
{
    setObjectName("MPPasteAllDlg");
    setWindowTitle("Continue Monitoring Plan Paste?");
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QString::fromUtf8(kPasteAllText), this);
    text->setWordWrap(true);
    // OnInitDialog finds the label through this id, so the registration has to come first.
    SetDlgItem(IDC_MP_PASTE_TEXT, text);
    layout->addWidget(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* yes = new QPushButton("&Yes", this);
    yes->setDefault(true);
    auto* all = new QPushButton("Yes to &All", this);
    auto* no = new QPushButton("&No", this);
    SetDlgItem(zp::ui::IDOK, yes);
    SetDlgItem(IDC_MP_PASTE_YES_TO_ALL, all);
    SetDlgItem(zp::ui::IDCANCEL, no);
    for (QPushButton* b : {yes, all, no})
        buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(yes, &QPushButton::clicked, this, [this] { EndDialog(zp::ui::IDOK); });
    connect(all, &QPushButton::clicked, this, [this] { EndDialog(IDC_MP_PASTE_YES_TO_ALL); });
    connect(no, &QPushButton::clicked, this, [this] { EndDialog(zp::ui::IDCANCEL); });
    const QRect size = MapDialogRect(0, 0, 230, 60);
    resize(size.width(), size.height());
}

BOOL CMPPasteAllDlg::OnInitDialog()
{
    // The item's text is the format; the port's name goes in.
    auto* label = static_cast<QLabel*>(GetDlgItem(IDC_MP_PASTE_TEXT));
    const std::string format = label->text().toStdString();
    char text[512];
    // A percent sign in the port name is printed as it stands, being an argument and not part of
    // the format. A long name is cut to fit the buffer.
    std::snprintf(text, sizeof text, format.c_str(), m_strPortName.c_str());
    label->setText(QString::fromUtf8(text));
    return TRUE;
}
