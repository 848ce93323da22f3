/*
 * Shows the master control unit of a virtual modem, or lets the wizard's user pick one. Each combo
 * item carries the unit's UID as its data, and the choice ends up in m_lSelectedQnb, which
 * GetMasterQnb returns. SetMasters or SetWizard has to be called before OnInitDialog, because Fill
 * runs there and takes its contents from what they set.
 */
#include "Client/Aldmoor/Modems/ZdaMasterQNBProps.h"

#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ModemStrings.h"
#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Ui/PropertySheet.h"
#include "Ui/StringTable.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
std::string ZdaMasterCaption(UINT captionId)
{
    AddModemStrings();
    return captionId != 0 ? zp::ui::LoadResString(captionId) : std::string("Master QNB");
}
} // namespace

CZdaMasterQNBProps::CZdaMasterQNBProps(UINT captionId, QWidget* parent)
    : CPropertyPage(ZdaMasterCaption(captionId), parent)
{
    setObjectName(QString::number(IDD_ZDA_MASTER_QNB));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel("Master QNB for this Virtual QNB:", this);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QString::number(IDC_ZDA_MASTER_COMBO));
    label->setBuddy(m_combo);
    SetDlgItem(IDC_ZDA_MASTER_COMBO, m_combo);
    layout->addWidget(label);
    layout->addWidget(m_combo);
    layout->addStretch(1);
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so Fill
    // cannot record a choice by itself.
    connect(m_combo, &QComboBox::activated, this,
            [this](int index)
            {
                if (!m_bWizard || index < 0)
                    return;
                m_lSelectedQnb = m_combo->itemData(index).toInt();
                if (GetSheet() != nullptr)
                    GetSheet()->SetWizardButtons(zp::ui::PSWIZB_NEXT);
            });
}

void CZdaMasterQNBProps::SetMasters(long lMasterQnb, long lMasterZda)
{
    m_lMasterQnb = lMasterQnb;
    m_lMasterZda = lMasterZda;
    m_lSelectedQnb = lMasterQnb;
}

void CZdaMasterQNBProps::Fill()
{
    m_combo->clear();
    CHierarchyTable& table = GetHierarchyTable();
    if (!m_bWizard)
    {
        // A master that is not in the tree's table leaves the box empty, without a message;
        // GetMasterQnb still returns the UID it was given.
        if (const CHierarchyNode* node = table.Find(m_lMasterQnb))
        {
            m_combo->addItem(QString::fromStdString(node->m_strName), static_cast<int>(m_lMasterQnb));
            m_combo->setCurrentIndex(0);
        }
        m_combo->setEnabled(false);
        return;
    }
    for (const auto& [uid, node] : table.Nodes())
    {
        (void)uid;
        // The table is searched for modems, but the item shows the parent, since that is the
        // control unit. A modem whose m_lParentUID is 12 adds its parent's name with 12 as data.
        if (node.m_lType == ELEMENT_ZDA)
            m_combo->addItem(QString::fromStdString(node.m_strParentName),
                             static_cast<int>(node.m_lParentUID));
    }
    // Qt selects the first item added to an empty combo box. This takes the selection back so that
    // the user has to choose.
    m_combo->setCurrentIndex(-1);
}

BOOL CZdaMasterQNBProps::OnInitDialog()
{
    Fill();
    return TRUE;
}

BOOL CZdaMasterQNBProps::OnSetActive()
{
    // The choice outlives a change of page, so Next is enabled at once when the user comes back.
    if (m_bWizard && GetSheet() != nullptr)
        GetSheet()->SetWizardButtons(m_lSelectedQnb != 0 ? zp::ui::PSWIZB_NEXT : 0);
    return TRUE;
}
