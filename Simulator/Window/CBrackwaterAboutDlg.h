// "Brackwater Help about": the picture, the product line and the version, which is the unit's software
// revision.
#pragma once

#include "Ui/Dialog.h"

#include <string>

class CBrackwaterAboutDlg : public zp::ui::CDialog
{
public:
    explicit CBrackwaterAboutDlg(const std::string& strSoftwareRev, QWidget* parent = nullptr);
};
