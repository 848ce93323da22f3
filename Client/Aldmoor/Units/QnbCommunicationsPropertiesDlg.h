// The Communications page (136) of the control-unit sheet: the IP address (its edit starts disabled, also
// for a privileged user), and the connection type, phone number and serial port, which exist but stay
// hidden. GUI thread.
#pragma once

#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Ui/PropertyPage.h"

class CQnbCommunicationsPropertiesDlg : public zp::ui::CPropertyPage, public CQnbConnection
{
public:
    explicit CQnbCommunicationsPropertiesDlg(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;

    void SetComm(const Zephrin::Brenmarsh::QNBCOMMPROP& comm) { SetConnection(comm); }
    void GetComm(Zephrin::Brenmarsh::QNBCOMMPROP* pComm);
    void SetStatus(const Zephrin::Brenmarsh::QNBSTATUSPROP& status) { m_words.Set(status); }
    void SetReadOnly(BOOL bReadOnly);

    CQnbStatusWords m_words;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void OnConnection(int nConnection);
    void PullControls();
};
