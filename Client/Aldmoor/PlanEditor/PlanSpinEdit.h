// A line edit with a spin button that steps its number through SpinDoubleValue (the value first moved to
// the step grid, then by one step, then bounded): no clamping or rounding of its own while the user types.
// The editors read the edit through the data exchange. GUI thread.
#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;

class CPlanSpinEdit : public QWidget
{
public:
    explicit CPlanSpinEdit(QWidget* parent = nullptr);

    QLineEdit* Edit() const { return m_pEdit; }
    QWidget* Spin() const { return m_pSpin; }
    void SetStepping(double lower, double upper, double step, int nDecimals)
    {
        m_dLower = lower;
        m_dUpper = upper;
        m_dStep = step;
        m_nDecimals = nDecimals;
    }
    // A spin arrow: -1 is one step up, as the control's delta counts.
    void Step(int delta);
    // Called after an arrow changed the text.
    std::function<void()> onSpin;

private:
    QLineEdit* m_pEdit;
    QWidget* m_pSpin;
    double m_dLower = 0.0, m_dUpper = 0.0, m_dStep = 1.0;
    int m_nDecimals = 0;
};
