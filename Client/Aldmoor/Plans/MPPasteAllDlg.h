// "Continue Monitoring Plan Paste?" (dialog 218): the port whose plan a paste would overwrite, with "&Yes"
// (IDOK), "Yes to &All" (1395) and "&No" (IDCANCEL; also Escape and the close box). GUI thread.
#pragma once

#include "Ui/Dialog.h"

#include <string>

class CMPPasteAllDlg : public zp::ui::CDialog
{
public:
    explicit CMPPasteAllDlg(const std::string& strPortName, QWidget* parent = nullptr);

    const std::string& GetPortName() const { return m_strPortName; }

protected:
    BOOL OnInitDialog() override;

private:
    std::string m_strPortName;
};
