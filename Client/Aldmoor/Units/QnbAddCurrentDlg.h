// The New control unit wizard's first page (102): the unit's IP address as it is connected now. Next checks
// the address and has the sheet add the unit; once it was added the address is read-only and Back and Next
// only copy the connection. The connection type, phone and port exist but are never shown. GUI thread.
#pragma once

#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Ui/PropertyPage.h"

class CQnbAddPropertySheetDlg;

class CQnbAddCurrentDlg : public zp::ui::CPropertyPage, public CQnbConnection
{
public:
    explicit CQnbAddCurrentDlg(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    int OnWizardNext() override;

    void GetComm(Zephrin::Brenmarsh::QNBCOMMPROP* pComm) const { GetConnection(pComm); }
    void SetSheet(CQnbAddPropertySheetDlg* pSheet) { m_pSheet = pSheet; }

    BOOL m_bNotAdded = TRUE;
    BOOL m_bCurrentConnection = FALSE;
    BOOL m_bAdded = FALSE;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void OnConnection(int nConnection);
    void EnableConnectionControls();

    CQnbAddPropertySheetDlg* m_pSheet = nullptr;
};
