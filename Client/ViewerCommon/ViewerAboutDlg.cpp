/*
 * Builds a fixed-size about box and paints its picture by hand. The constructor fills two labels
 * once with the version and build date and registers them, with the OK button, under dialog item
 * ids. The two text accessors read back what the labels show, so the labels are the only store of
 * those strings. Painting keeps no state: each paint event redraws the whole picture.
 */
#include "Client/ViewerCommon/ViewerAboutDlg.h"

#include "Common/ClientVersion.h"
#include "Ui/DialogCodes.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <cmath>

namespace
{
// QRect takes both corners as part of the rectangle, so this one is 412 wide and 301 high, and
// right() is 420.
const QRect kAboutPicture(QPoint(9, 9), QPoint(420, 309));
} // namespace

CViewerAboutDlg::CViewerAboutDlg(const std::string& caption, const std::string& versionFormat,
                                 int versionControl, int dateControl, QWidget* parent)
    : CDialog(parent), m_pVersion(new QLabel(this)), m_pDate(new QLabel(this))
{
    setWindowTitle(QString::fromStdString(caption));
    setFixedSize(430, 380);
    m_pVersion->setText(QString::fromStdString(GetClientVersionString(versionFormat)));
    m_pDate->setText(QString::fromStdString(GetBuildDateString()));
    m_pVersion->setGeometry(12, 318, 260, 18);
    m_pDate->setGeometry(12, 340, 260, 18);
    auto* ok = new QPushButton("OK", this);
    ok->setGeometry(340, 330, 80, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { EndDialog(zp::ui::IDOK); });
    SetDlgItem(versionControl, m_pVersion);
    SetDlgItem(dateControl, m_pDate);
    SetDlgItem(zp::ui::IDOK, ok);
}

std::string CViewerAboutDlg::VersionText() const
{
    return m_pVersion->text().toStdString();
}

std::string CViewerAboutDlg::BuildDateText() const
{
    return m_pDate->text().toStdString();
}

void CViewerAboutDlg::paintEvent(QPaintEvent* event)
{
    CDialog::paintEvent(event);
    // The picture: a spectrum over a dark graticule, drawn rather than loaded.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(kAboutPicture, QColor(8, 16, 32));
    painter.setPen(QColor(40, 70, 110));
    for (int i = 1; i < 10; ++i)
    {
        // Multiplying before dividing keeps the integer rounding from adding up: the first line is
        // at 9 + 412 / 10 = 50, the ninth at 9 + 3708 / 10 = 379.
        const int x = kAboutPicture.left() + i * kAboutPicture.width() / 10;
        const int y = kAboutPicture.top() + i * kAboutPicture.height() / 10;
        painter.drawLine(x, kAboutPicture.top(), x, kAboutPicture.bottom());
        painter.drawLine(kAboutPicture.left(), y, kAboutPicture.right(), y);
    }
    QPainterPath trace;
    // The last step is x = 411, which lands on 9 + 411 = 420, the picture's right edge.
    for (int x = 0; x <= kAboutPicture.width(); x += 3)
    {
        const double t = static_cast<double>(x) / kAboutPicture.width();
        // A fraction of the height measured from the top, so a smaller level is drawn higher. The
        // exponential raises one peak around t = 0.62. The result stays between 0.22 and 0.83,
        // which keeps the trace inside the picture without clipping.
        const double level =
            0.75 - 0.08 * std::sin(t * 37.0) - 0.45 * std::exp(-std::pow((t - 0.62) * 9.0, 2));
        const QPointF p(kAboutPicture.left() + x, kAboutPicture.top() + level * kAboutPicture.height());
        if (x == 0)
            trace.moveTo(p);
        else
            trace.lineTo(p);
    }
    painter.setPen(QPen(QColor(90, 230, 120), 2));
    painter.drawPath(trace);
}
