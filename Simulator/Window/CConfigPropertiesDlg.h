// "Configuration Properties": the unit's UID, label, location and notes; read-only while on line. OK sets
// the UID directly (the modem's telemetry stays, unlike a UID set by the host).
#pragma once

#include "Simulator/Window/CSimDialog.h"

#include <cstdint>
#include <string>

class CConfigPropertiesDlg : public CSimDialog
{
public:
    CConfigPropertiesDlg(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent = nullptr);

    std::uint32_t m_ulUID = 0;
    std::string m_strLabel, m_strLocation, m_strNotes;

protected:
    BOOL Load() override;
    void Store() override;
    void ShowState() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;
};
