/*
 * Creates labelled Qt controls, lays them out in a dialog's grid and registers each under a
 * numeric id, so that other code can find it again. The edit and list builders hand their new
 * control to Place, which adds label and control to the grid and ends in AddControl; check boxes
 * and buttons call AddControl themselves. SetReadOnly works through the same ids, so the controls
 * must be registered before it runs.
 */
#include "Simulator/Window/SimDialogLayout.h"

#include "Ui/Dialog.h"
#include "Ui/DialogCodes.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace sim_dlg
{
void AddControl(zp::ui::CDialog& dialog, int nID, QWidget* control)
{
    control->setObjectName(QStringLiteral("ctl%1").arg(nID));
    dialog.SetDlgItem(nID, control);
}

namespace
{
// Uses two grid columns, so a second pair on the same row must start at nColumn + 2. The template
// hands the caller back its own control type without a cast.
template <typename T>
T* Place(zp::ui::CDialog& dialog, QGridLayout* grid, int nRow, int nColumn, int nID, const char* label,
         T* control)
{
    auto* text = new QLabel(QString::fromUtf8(label));
    // The buddy gets the focus when the user presses the label's mnemonic, the letter after an
    // ampersand.
    text->setBuddy(control);
    grid->addWidget(text, nRow, nColumn);
    grid->addWidget(control, nRow, nColumn + 1);
    AddControl(dialog, nID, control);
    return control;
}
} // namespace

QLineEdit* Edit(zp::ui::CDialog& dialog, QGridLayout* grid, int nRow, int nColumn, int nID, const char* label)
{
    return Place(dialog, grid, nRow, nColumn, nID, label, new QLineEdit);
}

QLineEdit* DigitsEdit(zp::ui::CDialog& dialog, QGridLayout* grid, int nRow, int nColumn, int nID,
                      const char* label)
{
    QLineEdit* edit = Edit(dialog, grid, nRow, nColumn, nID, label);
    // The pattern also matches empty text and sets no upper bound, so range checks belong to the
    // dialog's data exchange. The edit owns the validator.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

QPlainTextEdit* MultiEdit(zp::ui::CDialog& dialog, QGridLayout* grid, int nRow, int nColumn, int nID,
                          const char* label)
{
    auto* edit = new QPlainTextEdit;
    // Tab moves on to the next control instead of typing a tab character.
    edit->setTabChangesFocus(true);
    edit->setMinimumHeight(48);
    return Place(dialog, grid, nRow, nColumn, nID, label, edit);
}

QComboBox* DropList(zp::ui::CDialog& dialog, QGridLayout* grid, int nRow, int nColumn, int nID,
                    const char* label, std::initializer_list<const char*> items)
{
    auto* list = new QComboBox;
    for (const char* item : items)
        list->addItem(QString::fromUtf8(item));
    return Place(dialog, grid, nRow, nColumn, nID, label, list);
}

QCheckBox* Check(zp::ui::CDialog& dialog, QGridLayout* grid, int nRow, int nColumn, int nID,
                 const char* label)
{
    auto* box = new QCheckBox(QString::fromUtf8(label));
    AddControl(dialog, nID, box);
    grid->addWidget(box, nRow, nColumn, 1, 2);
    return box;
}

QPushButton* Button(zp::ui::CDialog& dialog, int nID, const char* label)
{
    auto* button = new QPushButton(QString::fromUtf8(label));
    // Push buttons in a QDialog are auto-default by default, so Enter could press whichever has
    // the focus. OkCancel makes OK the default explicitly.
    button->setAutoDefault(false);
    AddControl(dialog, nID, button);
    return button;
}

QGroupBox* Group(const char* title, QGridLayout*& grid)
{
    auto* group = new QGroupBox(QString::fromUtf8(title));
    grid = new QGridLayout(group);
    return group;
}

void OkCancel(zp::ui::CDialog& dialog, QBoxLayout* layout, const char* szOk, const char* szCancel)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* ok = Button(dialog, zp::ui::IDOK, szOk);
    ok->setDefault(true);
    // QDialog's accept and reject are virtual, so overrides in a derived dialog are reached.
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    row->addWidget(ok);
    if (szCancel != nullptr)
    {
        QPushButton* cancel = Button(dialog, zp::ui::IDCANCEL, szCancel);
        QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
        row->addWidget(cancel);
    }
    layout->addLayout(row);
}

// Combo boxes, check boxes and buttons match neither cast and are left unchanged.
void SetReadOnly(zp::ui::CDialog& dialog, std::initializer_list<int> ids, bool bReadOnly)
{
    for (int id : ids)
    {
        QWidget* control = dialog.GetDlgItem(id);
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->setReadOnly(bReadOnly);
        else if (auto* multi = qobject_cast<QPlainTextEdit*>(control))
            multi->setReadOnly(bReadOnly);
    }
}
} // namespace sim_dlg
