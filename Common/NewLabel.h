// A label that paints its own text: own background and text colours (system colours until set), the
// alignment of its static style, several lines, and an engraved look while disabled. The text is the
// label's text however it was set; GetWindowText answers with the platform's buffer rule.
#pragma once

#include "Com/Types.h"
#include "Common/ControlToolTip.h"
#include "Ui/SysColor.h"

#include <QLabel>

#include <string>

inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_CENTER = 0x0001;
inline constexpr DWORD SS_RIGHT = 0x0002;
inline constexpr DWORD SS_NOTIFY = 0x0100;
inline constexpr DWORD SS_CENTERIMAGE = 0x0200;

class CNewLabel : public QLabel
{
public:
    // Alignment flags: horizontal 1 left, 2 centre, 4 right; vertical 8 top, 16 centre, 32 bottom.
    static constexpr UINT kLeft = 1, kHCentre = 2, kRight = 4, kTop = 8, kVCentre = 16, kBottom = 32;

    explicit CNewLabel(QWidget* parent = nullptr);
    // A label attached with the static style and text of a dialog's control (PreSubclassWindow).
    CNewLabel(const std::string& text, DWORD dwStyle, QWidget* parent = nullptr);

    CNewLabel& SetBkColor(COLORREF colour);
    CNewLabel& SetTextColor(COLORREF colour);
    CNewLabel& SetText(const std::string& text);
    std::string GetLabelText() const { return text().toStdString(); }
    UINT GetAlignment() const { return m_nAlign; }
    DWORD GetStyle() const { return m_dwStyle; }

    // Takes the style's alignment (SS_CENTER, SS_RIGHT, SS_CENTERIMAGE; the other axis keeps its flag),
    // adds SS_NOTIFY and reads the current text.
    void PreSubclassWindow(DWORD dwStyle);

    // WM_GETTEXT: at most nMaxCount - 1 characters and a terminating zero; returns the characters copied.
    int GetWindowText(char* buffer, int nMaxCount) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void RedrawNow();

    QColor m_clrBack;
    BOOL m_bSysBack = TRUE;
    QColor m_clrText;
    BOOL m_bSysText = TRUE;
    UINT m_nAlign = kLeft | kTop;
    DWORD m_dwStyle = SS_LEFT;
    CControlToolTip m_toolTip;
};
