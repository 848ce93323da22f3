/*
 * Builds a frameless splash window of fixed size and paints it wholly in code: gradient, slanted
 * lines, title and version. OnInitDialog fills the version text that paintEvent draws, so the
 * version is blank until it has run.
 */
#include "Client/Aldmoor/SplashDlg.h"

#include "Client/Aldmoor/AldmoorIds.h"
#include "Common/ClientVersion.h"
#include "Ui/StringTable.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

CSplashDlg::CSplashDlg(QWidget* parent) : CDialog(parent)
{
    setObjectName("SplashDlg");
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setFixedSize(MapDialogRect(0, 0, 333, 246).size());
}

BOOL CSplashDlg::OnInitDialog()
{
    m_strText = GetClientVersionString(zp::ui::LoadResString(IDS_VERSION_SPLASH));
    return TRUE;
}

void CSplashDlg::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // The client's picture over the whole client area: the return band's blue fading to the headend's dark.
    const QRect area = rect();
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0.0, QColor(0, 103, 172));
    gradient.setColorAt(1.0, QColor(8, 24, 56));
    painter.fillRect(area, gradient);
    painter.setPen(QPen(QColor(120, 200, 255), 2));
    for (int i = 0; i < 6; ++i)
    {
        // The lines start two thirds down and rise by a quarter of the height, less 3 pixels per
        // line. At height 400 the first runs from 266 to 166, the last from 296 to 211.
        const int y = area.height() * 2 / 3 + i * 6;
        painter.drawLine(area.left(), y, area.right(), y - area.height() / 4 + i * 3);
    }
    QFont title("Arial");
    title.setPixelSize(std::max(12, area.height() / 10));
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(area.adjusted(0, 0, 0, -area.height() / 3), Qt::AlignCenter,
                     QString::fromStdString(zp::ui::LoadResString(IDS_MAIN_TITLE)));
    // The version in black, transparent, at (415, 6).
    painter.setFont(font());
    painter.setPen(Qt::black);
    // drawText takes the baseline, so the ascent is added to put the text's top at 6.
    painter.drawText(QPoint(415, 6 + painter.fontMetrics().ascent()), QString::fromStdString(m_strText));
}
