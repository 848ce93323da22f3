// What the control-unit pages share: the four status words every page but Hardware copies from the
// unit's status record (a page is editable only with privilege 1, the unit enabled and its parent not
// disabled), and the small builders of labelled controls with the Parts' ids. GUI thread.
#pragma once

#include "Com/Types.h"

#include <string>

class QCheckBox;
class QFormLayout;
class QLineEdit;
class QWidget;
namespace zp::ui
{
class CPropertyPage;
}
namespace Zephrin::Brenmarsh
{
struct QNBSTATUSPROP;
struct JBNSTATUSPROP;
} // namespace Zephrin::Brenmarsh

struct CQnbStatusWords
{
    long m_lEnabled = 0;
    long m_lParentLimitSuspend = 0;
    long m_lParentAlarmDisable = 0;
    long m_lParentDisabled = 0;

    void Set(const Zephrin::Brenmarsh::QNBSTATUSPROP& status);
    // The unit enabled under an enabled parent (the session's privilege is asked apart).
    bool UnitEditable() const { return m_lEnabled != 0 && m_lParentDisabled == 0; }
};

// A line edit with the id, added to the form under the label; maxChars > 0 limits it.
QLineEdit* AddUnitEdit(zp::ui::CPropertyPage* page, QFormLayout* form, int nID, const char* label,
                       bool bReadOnly, int nMaxChars = 0);
QCheckBox* AddUnitCheck(zp::ui::CPropertyPage* page, int nID, const char* text);
// The control's enabled state / read-only state, when the page has it.
void EnableUnitItem(zp::ui::CPropertyPage* page, int nID, bool bEnable);
void SetUnitItemReadOnly(zp::ui::CPropertyPage* page, int nID, bool bReadOnly);
