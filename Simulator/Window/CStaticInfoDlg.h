// "Static Information": the unit's seven identity texts; read-only while the unit is on line.
#pragma once

#include "Simulator/Window/CSimDialog.h"

#include <string>

class CStaticInfoDlg : public CSimDialog
{
public:
    CStaticInfoDlg(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent = nullptr);

    std::string m_strModel, m_strSerial, m_strSBCModel, m_strSBCFlashSize, m_strSBCDRAMSize,
        m_strSBCFirmwareRev, m_strSoftwareRev;

protected:
    BOOL Load() override;
    void Store() override;
    void ShowState() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;
};
