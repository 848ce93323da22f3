// Building blocks of the simulator's dialogs: labelled controls placed in a grid and registered with the
// dialog under their control ids, the OK and Cancel row, and switching edits read-only.
#pragma once

#include <initializer_list>
#include <string>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QBoxLayout;
class QWidget;

namespace zp::ui
{
class CDialog;
}

namespace sim_dlg
{
// Registers a control with the dialog under its id and names it "ctl<id>".
void AddControl(zp::ui::CDialog& dialog, int nID, QWidget* control);
// A label in column nColumn and the control in the next one, on row nRow of the grid.
QLineEdit* Edit(zp::ui::CDialog& dialog, QGridLayout* grid, int nRow, int nColumn, int nID,
                const char* label);
// An edit that takes digits only.
QLineEdit* DigitsEdit(zp::ui::CDialog& dialog, QGridLayout* grid, int nRow, int nColumn, int nID,
                      const char* label);
QPlainTextEdit* MultiEdit(zp::ui::CDialog& dialog, QGridLayout* grid, int nRow, int nColumn, int nID,
                          const char* label);
QComboBox* DropList(zp::ui::CDialog& dialog, QGridLayout* grid, int nRow, int nColumn, int nID,
                    const char* label, std::initializer_list<const char*> items);
// A check box spanning both columns.
QCheckBox* Check(zp::ui::CDialog& dialog, QGridLayout* grid, int nRow, int nColumn, int nID,
                 const char* label);
QPushButton* Button(zp::ui::CDialog& dialog, int nID, const char* label);
// A group box with a grid inside.
QGroupBox* Group(const char* title, QGridLayout*& grid);
// OK and Cancel (or only the first when szCancel is null) at the bottom right, ids 1 and 2.
void OkCancel(zp::ui::CDialog& dialog, QBoxLayout* layout, const char* szOk = "OK",
              const char* szCancel = "Cancel");
// Edits (line and multi-line) read-only or editable.
void SetReadOnly(zp::ui::CDialog& dialog, std::initializer_list<int> ids, bool bReadOnly);
} // namespace sim_dlg
