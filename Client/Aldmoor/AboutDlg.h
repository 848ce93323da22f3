// The client's about box (dialog 100, "About Morvane Zephrin "): the product picture of our own, the
// version ("%d.%d" with the about suffix) in edit 1338 and the build date in edit 1337, the four labels
// 1588 to 1591 in bold 14-pixel Arial; closed with OK.
#pragma once

#include "Ui/Dialog.h"

#include <string>

class CAboutDlg final : public zp::ui::CDialog
{
public:
    static constexpr int IDD = 100;
    explicit CAboutDlg(QWidget* parent = nullptr);

    std::string VersionText() const;
    std::string BuildText() const;

protected:
    BOOL OnInitDialog() override;
};
