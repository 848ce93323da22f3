// "QNB Communications": the unit's phone and network addresses, the system controller's addresses and
// phone entry, and the watchdog interval; read-only while on line. The SC phone id's spin control changes
// the id that OK stores into; it does not reload that entry's number and address.
#pragma once

#include "Simulator/Window/CSimDialog.h"

#include <cstdint>
#include <string>

class CQnbCommDlg : public CSimDialog
{
public:
    CQnbCommDlg(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent = nullptr);

    std::string m_strPhoneNo, m_strPhoneIPAddr, m_strNetworkIPAddr;
    std::uint32_t m_uSCPhoneID = 0;
    std::string m_strSCPhoneNo, m_strSCPhoneIPAddr, m_strSCNetworkAddr, m_strSCGateway;
    bool m_bWatchdogEnabled = false; // shown only: the box is tied to no unit value
    std::uint32_t m_ulWatchdogInterval = 0;

protected:
    BOOL Load() override;
    void Store() override;
    void ShowState() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;
};
