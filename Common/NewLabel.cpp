/*
 * Draws a label's text and background itself instead of leaving that to QLabel. The setters store
 * a colour or text and ask for a redraw; paintEvent then turns the colours, alignment flags and
 * enabled state into settings for a CTextRotator, which does the drawing. The text itself stays in
 * the QLabel base.
 */
#include "Common/NewLabel.h"

#include "Common/TextRotator.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPainter>

#include <cstring>

CNewLabel::CNewLabel(QWidget* parent) : QLabel(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

CNewLabel::CNewLabel(const std::string& text, DWORD dwStyle, QWidget* parent) : CNewLabel(parent)
{
    setText(QString::fromStdString(text));
    PreSubclassWindow(dwStyle);
}

// Each axis is cleared before its new flag is set, so one flag per axis remains. From the default
// 9 (left, top), style 0x0201 gives 10 after the horizontal step and 18 (centre on both axes) at
// the end.
void CNewLabel::PreSubclassWindow(DWORD dwStyle)
{
    m_dwStyle = dwStyle | SS_NOTIFY;
    if ((dwStyle & 0x3) == SS_CENTER)
        m_nAlign = (m_nAlign & ~(kLeft | kHCentre | kRight)) | kHCentre;
    else if ((dwStyle & 0x3) == SS_RIGHT)
        m_nAlign = (m_nAlign & ~(kLeft | kHCentre | kRight)) | kRight;
    if (dwStyle & SS_CENTERIMAGE)
        m_nAlign = (m_nAlign & ~(kTop | kVCentre | kBottom)) | kVCentre;
}

CNewLabel& CNewLabel::SetBkColor(COLORREF colour)
{
    m_clrBack = zp::ui::ColorFromRef(colour);
    m_bSysBack = FALSE;
    RedrawNow();
    return *this;
}

CNewLabel& CNewLabel::SetTextColor(COLORREF colour)
{
    m_clrText = zp::ui::ColorFromRef(colour);
    m_bSysText = FALSE;
    RedrawNow();
    return *this;
}

CNewLabel& CNewLabel::SetText(const std::string& text)
{
    setText(QString::fromStdString(text));
    RedrawNow();
    return *this;
}

int CNewLabel::GetWindowText(char* buffer, int nMaxCount) const
{
    if (buffer == nullptr || nMaxCount <= 0)
        return 0;
    const std::string label = text().toStdString();
    // One byte is kept for the terminating zero. With the three bytes of "aé" and nMaxCount 3, n
    // starts at 2, byte 2 is a continuation byte, and n drops to 1: only "a" is copied.
    size_t n = qMin(label.size(), static_cast<size_t>(nMaxCount - 1));
    // Whole characters only: a cut UTF-8 sequence would be a broken text.
    while (n > 0 && n < label.size() && (static_cast<unsigned char>(label[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, label.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// repaint draws before it returns, so a visible label shows the change even if the caller keeps
// the event loop busy.
void CNewLabel::RedrawNow()
{
    if (isVisible())
        repaint();
    else
        update();
}

void CNewLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

void CNewLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    const QColor backColour = m_bSysBack ? zp::ui::GetSysColor(zp::ui::COLOR_3DFACE) : m_clrBack;
    const QColor textColour = m_bSysText ? zp::ui::GetSysColor(zp::ui::COLOR_WINDOWTEXT) : m_clrText;
    painter.fillRect(rect(), backColour);
    // Flags become positions 0, 1, 2 along each axis; centre is tested first, and left or top is
    // what remains.
    const int horz = (m_nAlign & kHCentre) ? 1 : (m_nAlign & kRight) ? 2 : 0;
    const int vert = (m_nAlign & kVCentre) ? 1 : (m_nAlign & kBottom) ? 2 : 0;
    CTextRotator rotator(&painter, text().toStdString(), horz, vert);
    rotator.m_clrText = textColour;
    rotator.m_clrBack = backColour;
    rotator.m_bDisabled = isEnabled() ? FALSE : TRUE;
    if (rotator.Prepare(0))
        rotator.Draw(0, 0, width(), height());
}
