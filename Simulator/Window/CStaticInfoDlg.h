// "Static Information": the unit's seven identity texts; read-only while the unit is on line.
#pragma once

#include "Ui/Dialog.h"

#include <string>

class CBrackwaterDoc;

class CStaticInfoDlg : public zp::ui::CDialog
{
public:
    CStaticInfoDlg(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent = nullptr);

    std::string m_strModel, m_strSerial, m_strSBCModel, m_strSBCFlashSize, m_strSBCDRAMSize,
        m_strSBCFirmwareRev, m_strSoftwareRev;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    CBrackwaterDoc& m_doc;
    bool m_bOnLine;
};
