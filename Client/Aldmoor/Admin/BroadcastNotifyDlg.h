// The pop-up of one broadcast message (dialog 193 "Broadcast Message"): the text read-only with its line
// breaks, "Close" (the default) and "Help". Modeless over the main window, centred in the screen's
// available area, shown without taking the focus; it deletes itself once closed. Main (GUI) thread.
#pragma once

#include "Ui/Dialog.h"

#include <string>

class CBroadcastNotifyDlg : public zp::ui::CDialog
{
public:
    CBroadcastNotifyDlg(const std::string& text, QWidget* parent);

    const std::string& GetText() const { return m_strText; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void showEvent(QShowEvent* event) override;

private:
    void OnHelp();

    std::string m_strText;
    bool m_bCentred = false;
};
