// The New control unit wizard's first page (102): the unit's IP address as it is connected now. Next checks
// the address and has the sheet add the unit; once it was added the address is read-only and Back and Next
// only copy the connection. The connection type, phone and port exist but are never shown. GUI thread.
#pragma once

#include "Ui/PropertyPage.h"

#include <string>

class CQnbAddPropertySheetDlg;
namespace Zephrin::Brenmarsh
{
struct QNBCOMMPROP;
}

class CQnbAddCurrentDlg : public zp::ui::CPropertyPage
{
public:
    explicit CQnbAddCurrentDlg(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    int OnWizardNext() override;

    void GetComm(Zephrin::Brenmarsh::QNBCOMMPROP* pComm) const;
    void SetSheet(CQnbAddPropertySheetDlg* pSheet) { m_pSheet = pSheet; }

    std::string m_strIPAddress;
    std::string m_strPhoneNumber;
    std::string m_strCommPort;
    int m_nConnection = -1;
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
