#include "Client/Aldmoor/Units/UnitPageCommon.h"

#include "Ui/PropertyPage.h"

#include "BRENMARSHLibRecords.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

void CQnbStatusWords::Set(const Zephrin::Brenmarsh::QNBSTATUSPROP& status)
{
    m_lEnabled = status.QNBEnable;
    m_lParentLimitSuspend = status.parentLimitSuspend;
    m_lParentAlarmDisable = status.parentAlarmDisable;
    m_lParentDisabled = status.parentDisabled;
}

QLineEdit* AddUnitEdit(zp::ui::CPropertyPage* page, QFormLayout* form, int nID, const char* label,
                       bool bReadOnly, int nMaxChars)
{
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QString::number(nID));
    edit->setReadOnly(bReadOnly);
    if (nMaxChars > 0)
        edit->setMaxLength(nMaxChars);
    page->SetDlgItem(nID, edit);
    auto* caption = new QLabel(QString::fromUtf8(label), page);
    caption->setBuddy(edit);
    form->addRow(caption, edit);
    return edit;
}

QCheckBox* AddUnitCheck(zp::ui::CPropertyPage* page, int nID, const char* text)
{
    auto* check = new QCheckBox(QString::fromUtf8(text), page);
    check->setObjectName(QString::number(nID));
    page->SetDlgItem(nID, check);
    return check;
}

void EnableUnitItem(zp::ui::CPropertyPage* page, int nID, bool bEnable)
{
    if (QWidget* item = page->GetDlgItem(nID))
        item->setEnabled(bEnable);
}

void SetUnitItemReadOnly(zp::ui::CPropertyPage* page, int nID, bool bReadOnly)
{
    QWidget* item = page->GetDlgItem(nID);
    if (auto* edit = qobject_cast<QLineEdit*>(item))
        edit->setReadOnly(bReadOnly);
    else if (auto* multi = qobject_cast<QPlainTextEdit*>(item))
        multi->setReadOnly(bReadOnly);
}
