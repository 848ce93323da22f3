/*
 * Builds a number edit with two arrow buttons beside it and does the stepping. An arrow click goes
 * to Step, which parses the edit's text, moves the number within the limits given to SetStepping,
 * writes it back and then calls onSpin. The text is the only store of the value.
 */
#include "Client/Aldmoor/PlanEditor/PlanSpinEdit.h"

#include "Client/Aldmoor/PlanEditor/PlanEditorContext.h"
#include "Common/SpinDoubleValue.h"
#include "Ui/DataExchange.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

CPlanSpinEdit::CPlanSpinEdit(QWidget* parent)
    : QWidget(parent), m_pEdit(new QLineEdit(this)), m_pSpin(new QWidget(this))
{
    auto* up = new QToolButton(m_pSpin);
    auto* down = new QToolButton(m_pSpin);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down})
    {
        b->setAutoRepeat(true);
        b->setFixedSize(16, 11);
        // Keeps the keyboard focus in the edit while the arrows are clicked.
        b->setFocusPolicy(Qt::NoFocus);
    }
    auto* arrows = new QVBoxLayout(m_pSpin);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(up);
    arrows->addWidget(down);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(m_pEdit, 1);
    layout->addWidget(m_pSpin);
    connect(up, &QToolButton::clicked, this, [this] { Step(-1); });
    connect(down, &QToolButton::clicked, this, [this] { Step(1); });
}

void CPlanSpinEdit::Step(int delta)
{
    if (!isEnabled())
        return;
    double value = 0.0;
    // A blank or unreadable edit starts from the lower bound's side of the grid.
    if (!zp::ui::ParseReal(m_pEdit->text().toStdString(), value))
        value = delta < 0 ? m_dLower - m_dStep : m_dLower + m_dStep;
    // From a blank edit with lower bound 5 and step 1, up starts at 4 and down at 6, so one step
    // lands on 5 either way.
    value = SpinDoubleValue(delta, value, m_dLower, m_dUpper, m_dStep);
    m_pEdit->setText(QString::fromStdString(PlanEditorNumber(value, m_nDecimals)));
    // Runs after setText, so the handler reads the new number.
    if (onSpin)
        onSpin();
}
