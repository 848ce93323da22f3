// A tip window bound to one control: while bound, a timer checks whether the cursor is over the control
// (and, with the button condition, the chosen mouse button is down) and shows the tip over, below or above
// the control, or hides it again. Hiding unbinds the tip.
#pragma once

#include "Com/Types.h"

#include <QColor>
#include <QWidget>

#include <string>

class CControlToolTip : public QWidget
{
public:
    static constexpr UINT kTimerId = 1;
    static constexpr int kTimerMs = 100;

    CControlToolTip();
    ~CControlToolTip() override;

    // Binds the tip to a control and starts the timer.
    void Attach(QWidget* control, const std::string& text);
    QWidget* GetControl() const { return m_pControl; }

    void SetText(const std::string& text) { m_strText = text; }
    // 0 over the control's top-left corner, 1 just below it, 2 just above it.
    void SetPositionMode(int nMode) { m_nMode = nMode; }
    void SetColours(const QColor& text, const QColor& back, bool bUse);
    void SetButtonCondition(bool bOn, Qt::MouseButton button = Qt::LeftButton);

    // An empty text hides the tip; else it is placed by the mode, sized to its text, shown on top without
    // taking the focus.
    void Show();
    // Hides the window, stops the timer and forgets the control.
    void Hide();
    bool IsCursorOverControl(const QPoint& globalCursor) const;

    // One timer step with the given cursor, buttons and focus window.
    void Tick(const QPoint& globalCursor, Qt::MouseButtons buttons, const QWidget* focus);

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_pControl = nullptr;
    std::string m_strText;
    QRect m_rcTip;
    int m_nMode = 0;
    QColor m_clrText;
    QColor m_clrBack;
    bool m_bUseColours = false;
    bool m_bButtonCondition = true;
    Qt::MouseButton m_button = Qt::LeftButton;
    int m_nTimer = 0;
};
