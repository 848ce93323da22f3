/*
 * Draws a text into an off-screen image and later copies that image to the target painter. Prepare
 * measures the lines with the target's font, paints them and keeps the result, turned if an angle
 * is given; Draw only places the kept image. Colours and the disabled flag are read while
 * preparing, so they must be set before Prepare, and a change needs another Prepare.
 */
#include "Common/TextRotator.h"

#include "Ui/SysColor.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QTransform>

CTextRotator::CTextRotator(QPainter* target, const std::string& text, int nHorzAlign, int nVertAlign)
    : m_clrBack(zp::ui::GetSysColor(zp::ui::COLOR_3DFACE)),
      m_clrText(zp::ui::GetSysColor(zp::ui::COLOR_WINDOWTEXT)),
      m_clrHilight(zp::ui::GetSysColor(zp::ui::COLOR_3DHILIGHT)),
      m_clrShadow(zp::ui::GetSysColor(zp::ui::COLOR_3DSHADOW)), m_pTarget(target), m_text(text),
      m_nHorz(nHorzAlign), m_nVert(nVertAlign)
{
}

CTextRotator::~CTextRotator() = default;

void CTextRotator::Reset()
{
    m_block = QImage();
}

BOOL CTextRotator::Prepare(double dAngle)
{
    // Dropping the old block first means that a failed Prepare leaves nothing stale for Draw to
    // show.
    Reset();
    if (m_pTarget == nullptr)
        return FALSE;
    m_dAngle = dAngle;
    const QStringList lines = QString::fromStdString(m_text).split(QLatin1Char('\n'));
    const QFontMetrics metrics(m_pTarget->font());
    int w = 0;
    const int h = metrics.height();
    for (const QString& line : lines)
        w = qMax(w, metrics.horizontalAdvance(line));
    const int blockHeight = h * static_cast<int>(lines.size());
    // No block is kept in this case, so a following Draw answers FALSE although Prepare answered
    // TRUE.
    if (w == 0 || blockHeight == 0)
        return TRUE; // nothing to draw is not a failure
    QImage block(w, blockHeight, QImage::Format_ARGB32_Premultiplied);
    if (block.isNull())
        return FALSE;
    block.fill(m_clrBack);
    QPainter painter(&block);
    painter.setFont(m_pTarget->font());
    const Qt::Alignment horz = m_nHorz == 1   ? Qt::AlignHCenter
                               : m_nHorz == 2 ? Qt::AlignRight
                                              : Qt::AlignLeft;
    for (int i = 0; i < lines.size(); ++i)
    {
        const QRect rect(0, i * h, w, h);
        if (m_bDisabled)
        {
            // The highlight goes first, so that the shadow text painted afterwards lies on top
            // where the two overlap.
            painter.setPen(m_clrHilight);
            painter.drawText(rect.translated(1, 1), int(horz | Qt::AlignVCenter | Qt::TextSingleLine),
                             lines[i]);
            painter.setPen(m_clrShadow);
        }
        else
            painter.setPen(m_clrText);
        painter.drawText(rect, int(horz | Qt::AlignVCenter | Qt::TextSingleLine), lines[i]);
    }
    // The painter must let go of the image before it is replaced by the turned one.
    painter.end();
    // QTransform turns clockwise on a downward y axis; the minus makes positive angles
    // counter-clockwise.
    if (dAngle != 0)
        block = block.transformed(QTransform().rotate(-dAngle), Qt::SmoothTransformation);
    m_block = block;
    return TRUE;
}

BOOL CTextRotator::Draw(int left, int top, int right, int bottom)
{
    if (m_pTarget == nullptr || m_block.isNull())
        return FALSE;
    const int areaW = right - left;
    const int areaH = bottom - top;
    // A block 40 wide in an area 100 wide starts at 30 when centred and at 60 when right-aligned.
    const int x = m_nHorz == 1 ? (areaW - m_block.width()) / 2 : m_nHorz == 2 ? areaW - m_block.width() : 0;
    const int y = m_nVert == 1 ? (areaH - m_block.height()) / 2 : m_nVert == 2 ? areaH - m_block.height() : 0;
    // The block is clipped to the area's size (not to its position).
    const QRect source(0, 0, qMin(m_block.width(), areaW), qMin(m_block.height(), areaH));
    if (!source.isEmpty())
        m_pTarget->drawImage(QPoint(left + x, top + y), m_block, source);
    return TRUE;
}
