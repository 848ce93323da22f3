// The Advanced page (139) of the control-unit sheet and wizard: Synchronize (1297) sets the unit's clock
// through the processor's management interface, and the Health Status Interval (1295) and Event Queue
// Notify (1299) lists. A value not in a list's table shows no selection and is written back unchanged.
// GUI thread.
#pragma once

#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Ui/PropertyPage.h"

#include <functional>

namespace Zephrin::Brenmarsh
{
struct QNBADVANCEDPROP;
}

class CQnbAdvancedPropertiesDlg : public zp::ui::CPropertyPage
{
public:
    explicit CQnbAdvancedPropertiesDlg(UINT captionId = 0, QWidget* parent = nullptr);

    BOOL OnInitDialog() override;

    void SetAdvanced(long lWatchdogTime, long lNotifyMark);
    void GetAdvanced(Zephrin::Brenmarsh::QNBADVANCEDPROP* pAdvanced);
    void SetUid(long lUid) { m_lUid = lUid; }
    void SetStatus(const Zephrin::Brenmarsh::QNBSTATUSPROP& status) { m_words.Set(status); }
    void SetReadOnly(BOOL bReadOnly);
    void OnSynchronize();

    int m_nIntervalIndex = -1;
    int m_nNotifyIndex = -1;
    long m_lUid = 0;
    CQnbStatusWords m_words;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;
};
