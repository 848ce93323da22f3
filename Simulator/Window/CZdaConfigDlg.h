// "ZDA Configuration": the headend modem's identity, states, telemetry carrier and its routes. While it is
// open the modem posts every change to it (message 1035) and the dialog refills itself from the modem,
// keeping the selected route where it still exists. Detected and Assigned are disabled while on line.
#pragma once

#include "Simulator/CZda.h"

#include "Ui/Dialog.h"
#include "Ui/PostMessage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBrackwaterDoc;

class CZdaConfigDlg : public zp::ui::CDialog, public zp::ui::CMessageTarget
{
public:
    CZdaConfigDlg(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent = nullptr);
    ~CZdaConfigDlg() override;

    LPARAM OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) override;
    // The route list's selection changed.
    void OnSelectRoute();

    std::uint32_t m_usIoPort = 0, m_ulUID = 0, m_usModemId = 0;
    int m_nDetected = 0, m_nAssigned = 0;
    bool m_bState = false, m_bBroadcastState = false;
    std::string m_strLabel, m_strLocation, m_strNotes;
    std::string m_strModel, m_strSerial, m_strFirmwareRev, m_strBootFirmwareRev;
    double m_dTelemetryFreq = 0;
    std::uint32_t m_ulTelemetryLevel = 0;
    std::vector<ZdaRoute> m_routes; // the used entries in table order

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void Register();
    void Unregister();
    // Every field and the route list from the modem (model lock taken here).
    void Load();
    void ShowRoute(int nIndex);

    CBrackwaterDoc& m_doc;
    bool m_bOnLine;
    int m_nLoadedDetected = 0, m_nLoadedAssigned = 0;
    std::shared_ptr<zp::ui::CPostTarget> m_target;
};
