// "Configuration Properties": the unit's UID, label, location and notes; read-only while on line. OK sets
// the UID directly (the modem's telemetry stays, unlike a UID set by the host).
#pragma once

#include "Ui/Dialog.h"

#include <cstdint>
#include <string>

class CBrackwaterDoc;

class CConfigPropertiesDlg : public zp::ui::CDialog
{
public:
    CConfigPropertiesDlg(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent = nullptr);

    std::uint32_t m_ulUID = 0;
    std::string m_strLabel, m_strLocation, m_strNotes;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    CBrackwaterDoc& m_doc;
    bool m_bOnLine;
};
