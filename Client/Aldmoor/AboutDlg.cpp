/*
 * Builds the about box in code, paints its picture at run time, and fills the version and build
 * edits when the dialog starts. The constructor registers controls under numeric ids, and
 * OnInitDialog and the two text getters find the edits again through those ids. The getters read
 * the widgets and keep no copy, so they return empty strings until OnInitDialog has run.
 */
#include "Client/Aldmoor/AboutDlg.h"

#include "Common/ClientVersion.h"
#include "Ui/DialogCodes.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
constexpr int IDC_ABOUT_BUILD = 1337;
constexpr int IDC_ABOUT_VERSION = 1338;

// The product picture: a return-path trace over a grid, drawn here rather than taken from anywhere.
QPixmap AboutPicture()
{
    QPixmap picture(96, 96);
    picture.fill(QColor(0x1f, 0x3b, 0x5c));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x3c, 0x6a, 0x96));
    // i takes 16, 32, 48, 64 and 80, which gives five lines each way; running them from 8 to 88
    // leaves an 8-pixel margin inside the 96-pixel square.
    for (int i = 16; i < 96; i += 16)
    {
        painter.drawLine(i, 8, i, 88);
        painter.drawLine(8, i, 88, i);
    }
    painter.setPen(QPen(QColor(0x7f, 0xff, 0x9f), 2));
    // y grows downward, so the point at (44, 24) is the top of the peak.
    const QPointF trace[] = {{8, 70}, {24, 66}, {36, 40}, {44, 24}, {52, 40}, {64, 62}, {76, 58}, {88, 68}};
    painter.drawPolyline(trace, static_cast<int>(std::size(trace)));
    return picture;
}
} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(parent)
{
    setObjectName("AboutDlg");
    setWindowTitle("About Morvane Zephrin ");

    auto* picture = new QLabel(this);
    picture->setPixmap(AboutPicture());

    QFont bold("Arial");
    // A pixel size, unlike a point size, does not scale with the screen's font resolution.
    bold.setPixelSize(14);
    bold.setBold(true);
    const char* labelTexts[4] = {"Morvane Zephrin", "Return Path Monitoring", "Version :", "Build :"};
    QLabel* labels[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        labels[i] = new QLabel(labelTexts[i], this);
        labels[i]->setFont(bold);
        // The id follows the array position: i = 2, "Version :", becomes 1590.
        SetDlgItem(1588 + i, labels[i]);
    }
    auto* version = new QLineEdit(this);
    auto* build = new QLineEdit(this);
    for (QLineEdit* edit : {version, build})
    {
        // Read-only rather than disabled, so the text can still be selected and copied.
        edit->setReadOnly(true);
        edit->setFrame(false);
        edit->setMinimumWidth(220);
    }
    SetDlgItem(IDC_ABOUT_VERSION, version);
    SetDlgItem(IDC_ABOUT_BUILD, build);

    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    SetDlgItem(zp::ui::IDOK, ok);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });

    auto* texts = new QGridLayout;
    texts->addWidget(labels[0], 0, 0, 1, 2);
    texts->addWidget(labels[1], 1, 0, 1, 2);
    texts->addWidget(labels[2], 2, 0);
    texts->addWidget(version, 2, 1);
    texts->addWidget(labels[3], 3, 0);
    texts->addWidget(build, 3, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(texts);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The static_cast checks nothing at run time: this id must stay bound to a QLineEdit here and
    // in VersionText.
    static_cast<QLineEdit*>(GetDlgItem(IDC_ABOUT_VERSION))
        ->setText(QString::fromStdString(GetClientVersionText("%d.%d")));
    static_cast<QLineEdit*>(GetDlgItem(IDC_ABOUT_BUILD))
        ->setText(QString::fromStdString(GetBuildDateString()));
    return TRUE;
}

std::string CAboutDlg::VersionText() const
{
    return static_cast<QLineEdit*>(GetDlgItem(IDC_ABOUT_VERSION))->text().toStdString();
}

std::string CAboutDlg::BuildText() const
{
    return static_cast<QLineEdit*>(GetDlgItem(IDC_ABOUT_BUILD))->text().toStdString();
}
