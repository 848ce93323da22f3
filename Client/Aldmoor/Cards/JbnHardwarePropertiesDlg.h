// The Hardware page (198) of the card sheet and the New card wizard: the card's hardware rows (the four
// firmware rows of a JBN3 with the extended record) and Query QNB, which reads the card's live hardware.
// A failed query keeps the rows and the records shown before it. GUI thread.
#pragma once

#include "Ui/PropertyPage.h"

#include <memory>

class ICardPropertiesCalls;
class QTreeWidget;
namespace Zephrin::Brenmarsh
{
struct JBNHARDWAREPROP;
struct JBNHARDWAREEXTPROP;
} // namespace Zephrin::Brenmarsh

class CJbnHardwarePropertiesDlg : public zp::ui::CPropertyPage
{
public:
    explicit CJbnHardwarePropertiesDlg(UINT captionId = 0, QWidget* parent = nullptr);
    ~CJbnHardwarePropertiesDlg() override;

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;

    void SetHardware(const Zephrin::Brenmarsh::JBNHARDWAREPROP& hardware);
    void SetHardwareEx(const Zephrin::Brenmarsh::JBNHARDWAREEXTPROP& hardwareEx);
    void SetInterfaces(ICardPropertiesCalls* pProperties, long lUid);
    void DisableQuery() { m_bQueryDisabled = TRUE; }
    void SetWizardMode() { m_bWizardMode = TRUE; }
    void OnQuery();
    void FillList();

    const Zephrin::Brenmarsh::JBNHARDWAREPROP& Hardware() const { return *m_pHardware; }
    bool HasHardwareEx() const { return m_bHardwareEx; }
    QTreeWidget* List() const { return m_pList; }

private:
    std::unique_ptr<Zephrin::Brenmarsh::JBNHARDWAREPROP> m_pHardware;
    std::unique_ptr<Zephrin::Brenmarsh::JBNHARDWAREEXTPROP> m_pHardwareEx;
    bool m_bHardwareEx = false;
    ICardPropertiesCalls* m_pProperties = nullptr;
    long m_lUid = 0;
    BOOL m_bQueryDisabled = FALSE;
    BOOL m_bWizardMode = FALSE;
    QTreeWidget* m_pList = nullptr;
};
