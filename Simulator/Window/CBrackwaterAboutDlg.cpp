/*
 * Builds the whole dialog in its constructor: a picture beside a column with the product name and
 * the version. The revision arrives as a text, so the dialog itself needs neither the model nor
 * its lock.
 */
#include "Simulator/Window/CBrackwaterAboutDlg.h"

#include "Simulator/Window/SimDialogLayout.h"
#include "Simulator/Window/SlotImages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CBrackwaterAboutDlg::CBrackwaterAboutDlg(const std::string& strSoftwareRev, QWidget* parent) : CDialog(parent)
{
    setWindowTitle(QStringLiteral("Brackwater Help about"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    // Created without a parent; the layout installed on the dialog makes the dialog its owner.
    auto* picture = new QLabel;
    picture->setPixmap(SlotImages::AboutPicture());
    row->addWidget(picture, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    row->addLayout(texts);
    texts->addWidget(new QLabel(QStringLiteral("Zephrin Brackwater")));
    auto* version = new QLabel(QString::fromStdString("Version: " + strSoftwareRev));
    version->setObjectName(QStringLiteral("ctl1145"));
    SetDlgItem(1145, version);
    texts->addWidget(version);
    texts->addStretch(1);
    sim_dlg::OkCancel(*this, layout, "OK", nullptr);
}
