// The splash window shown while the user logs in (dialog 191): the client's picture and its version.
#pragma once

#include "Ui/Dialog.h"

#include <string>

class CSplashDlg final : public zp::ui::CDialog
{
public:
    explicit CSplashDlg(QWidget* parent = nullptr);
    const std::string& GetText() const { return m_strText; }

protected:
    BOOL OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_strText;
};
