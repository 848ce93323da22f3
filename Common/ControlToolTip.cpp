/*
 * Polls the cursor to decide when a tip window appears for one bound control. Attach stores the
 * control and text and starts the timer; timerEvent hands the current cursor, buttons and focus
 * widget to Tick, which calls Show or Hide. Since Hide also drops the control and the timer, a tip
 * that has been shown and hidden needs another Attach. Position mode and colours are merely
 * stored, and take effect at the next Show or paint.
 */
#include "Common/ControlToolTip.h"

#include "Ui/SysColor.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QPainter>
#include <QTimerEvent>

CControlToolTip::CControlToolTip()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_clrText(zp::ui::GetSysColor(zp::ui::COLOR_INFOTEXT)),
      m_clrBack(zp::ui::GetSysColor(zp::ui::COLOR_INFOBK))
{
    setObjectName(QStringLiteral("ControlToolTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::ArrowCursor);
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

CControlToolTip::~CControlToolTip() = default;

void CControlToolTip::Attach(QWidget* control, const std::string& text)
{
    // A plain pointer that Tick follows on later timer steps, so the control must live until Hide
    // or another Attach.
    m_pControl = control;
    m_strText = text;
    // Binding to another control keeps the running timer; starting a second one would lose the id
    // that Hide needs to stop the first.
    if (m_nTimer == 0 && control != nullptr)
        m_nTimer = startTimer(kTimerMs);
}

void CControlToolTip::SetColours(const QColor& text, const QColor& back, bool bUse)
{
    m_clrText = text;
    m_clrBack = back;
    m_bUseColours = bUse;
}

void CControlToolTip::SetButtonCondition(bool bOn, Qt::MouseButton button)
{
    m_bButtonCondition = bOn;
    m_button = button;
}

bool CControlToolTip::IsCursorOverControl(const QPoint& globalCursor) const
{
    if (m_pControl == nullptr)
        return false;
    // Built in global coordinates because the cursor position is global too.
    const QRect window(m_pControl->mapToGlobal(QPoint(0, 0)), m_pControl->size());
    return window.contains(globalCursor);
}

void CControlToolTip::Show()
{
    if (m_strText.empty() || m_pControl == nullptr)
    {
        // Qt's hide, not Hide: the control and timer stay, so the tip can still appear once it has
        // a text.
        hide();
        return;
    }
    const QFontMetrics metrics(font());
    // The extra 6 by 4 pixels become a margin of 3 at the sides and 2 above and below, as the text
    // is painted centred.
    const QSize textSize = metrics.size(Qt::TextSingleLine, QString::fromStdString(m_strText)) + QSize(6, 4);
    m_rcTip = QRect(QPoint(0, 0), textSize);
    const QPoint topLeft = m_pControl->mapToGlobal(QPoint(0, 0));
    QPoint at = topLeft;
    // With the control's top at 200, its height 20 and a tip height of 18, mode 1 places the tip
    // at 220 and mode 2 at 182.
    if (m_nMode == 1)
        at = topLeft + QPoint(0, m_pControl->height());
    else if (m_nMode == 2)
        at = topLeft - QPoint(0, textSize.height());
    setGeometry(QRect(at, textSize));
    show();
    raise();
    repaint();
}

void CControlToolTip::Hide()
{
    hide();
    if (m_nTimer != 0)
        killTimer(m_nTimer);
    m_nTimer = 0;
    m_pControl = nullptr;
}

void CControlToolTip::Tick(const QPoint& globalCursor, Qt::MouseButtons buttons, const QWidget* focus)
{
    if (m_pControl == nullptr)
        return;
    const bool bDue = IsCursorOverControl(globalCursor) && (!m_bButtonCondition || (buttons & m_button));
    // The tip belongs to the window the user works in: the control's parent must be the focus window's.
    const bool bSameParent = focus != nullptr && focus->parentWidget() == m_pControl->parentWidget();
    // A tip that is due while the focus is elsewhere stays hidden but bound, so it can appear on a
    // later tick. A visible one is unbound as soon as either condition fails.
    if (bDue && !isVisible())
    {
        if (bSameParent)
            Show();
    }
    else if (isVisible() && (!bSameParent || !bDue))
        Hide();
}

void CControlToolTip::timerEvent(QTimerEvent* event)
{
    // Other timers of this widget belong to the base class.
    if (event->timerId() != m_nTimer)
    {
        QWidget::timerEvent(event);
        return;
    }
    Tick(QCursor::pos(), QApplication::mouseButtons(), QApplication::focusWidget());
}

void CControlToolTip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    if (m_bUseColours)
    {
        painter.fillRect(rect(), m_clrBack);
        painter.setPen(m_clrText);
    }
    else
    {
        // Asked for at paint time, so the default look follows the current system colours.
        painter.fillRect(rect(), zp::ui::GetSysColor(zp::ui::COLOR_INFOBK));
        painter.setPen(zp::ui::GetSysColor(zp::ui::COLOR_INFOTEXT));
    }
    painter.drawText(m_rcTip, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(m_strText));
}
