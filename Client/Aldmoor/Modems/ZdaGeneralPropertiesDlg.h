// The modem's General page (181): the control-unit page with the modem's flags and a wizard mode. In the
// wizard before the modem exists the page shows the logged-in user and the PC's current time; after the
// add, and in the sheet, the values it was given. GUI thread.
#pragma once

#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"

#include <functional>

namespace Zephrin::Brenmarsh
{
struct ZDASTATUSPROP;
}

class CZdaGeneralPropertiesDlg : public CQnbGeneralPropertiesDlg
{
public:
    explicit CZdaGeneralPropertiesDlg(UINT captionId = 0, QWidget* parent = nullptr);

    void SetZdaStatus(const Zephrin::Brenmarsh::ZDASTATUSPROP& status);
    // Wizard mode; added answers whether the modem exists yet.
    void SetWizard(std::function<bool()> added)
    {
        m_added = std::move(added);
        m_bWizard = TRUE;
    }
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    // The wizard's Next: the add behind it (the page to go to, -2 to stay).
    void SetNextHandler(std::function<int()> onNext) { m_onNext = std::move(onNext); }
    int OnWizardNext() override { return m_onNext ? m_onNext() : -1; }

    BOOL m_bWizard = FALSE;

private:
    std::function<bool()> m_added;
    std::function<int()> m_onNext;
};
