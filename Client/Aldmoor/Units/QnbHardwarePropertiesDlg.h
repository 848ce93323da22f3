// The Hardware page (198) of the control-unit sheet and wizard: the hardware record as a list of name and
// value rows, and Query QNB (1483), which reads the record from the unit itself; a failed query keeps the
// rows shown before it. In the wizard, and without privilege 1, Query is disabled. GUI thread.
#pragma once

#include "Ui/PropertyPage.h"

#include <functional>
#include <memory>

class IQnbPropertiesCalls;
class QTreeWidget;
namespace Zephrin::Brenmarsh
{
struct QNBHARDWAREPROP;
}

class CQnbHardwarePropertiesDlg : public zp::ui::CPropertyPage
{
public:
    explicit CQnbHardwarePropertiesDlg(UINT captionId = 0, QWidget* parent = nullptr);
    ~CQnbHardwarePropertiesDlg() override;

    BOOL OnInitDialog() override;

    void SetHardware(const Zephrin::Brenmarsh::QNBHARDWAREPROP& hardware);
    const Zephrin::Brenmarsh::QNBHARDWAREPROP& GetHardware() const { return *m_pHardware; }
    void SetTarget(IQnbPropertiesCalls* pProperties, long lUid);
    void SetWizardMode() { m_bWizardMode = TRUE; }
    // Called after a successful query (the sheet reads the unit's records again).
    void SetRefreshHandler(std::function<void()> handler) { m_onQueried = std::move(handler); }
    void OnQuery();

    QTreeWidget* List() const { return m_pList; }

private:
    void FillList();

    std::unique_ptr<Zephrin::Brenmarsh::QNBHARDWAREPROP> m_pHardware;
    IQnbPropertiesCalls* m_pProperties = nullptr;
    long m_lUid = 0;
    BOOL m_bWizardMode = FALSE;
    QTreeWidget* m_pList = nullptr;
    std::function<void()> m_onQueried;
};
