// Page Setup (dialog 197): the user's own label for each kind of report, printed in the report's page
// header instead of its default heading, and the holder of those labels for the session. One instance,
// the application's (made at start-up, destroyed at exit). The labels live in the user's "Settings"
// section: loaded at construction, saved at destruction, so a change reaches the registry when the client
// ends normally.
#pragma once

#include "Ui/Dialog.h"

#include <string>

class CAldmoorApp;

class CPageSetup final : public zp::ui::CDialog
{
public:
    // Loads the ten values through the application's "Settings" key; a label whose flag is 0 is emptied.
    explicit CPageSetup(CAldmoorApp& app, QWidget* parent = nullptr);
    // Saves the ten values.
    ~CPageSetup() override;

    // The label when its flag is set, else "".
    std::string GetAlarmReportTitle() const;
    std::string GetDeviceReportTitle() const;
    std::string GetSystemReportTitle() const;
    std::string GetEventReportTitle() const;
    std::string GetMPReportTitle() const;

    // Longest label an edit takes.
    static constexpr int kMaxLabel = 255;

    std::string m_strAlarmTitle;
    std::string m_strDeviceTitle;
    std::string m_strSystemTitle;
    std::string m_strEventTitle;
    std::string m_strMPTitle;
    BOOL m_bAlarmTitleSet = FALSE;
    BOOL m_bDeviceTitleSet = FALSE;
    BOOL m_bSystemTitleSet = FALSE;
    BOOL m_bEventTitleSet = FALSE;
    BOOL m_bMPTitleSet = FALSE;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void Load();
    void Save();

    CAldmoorApp& m_app;
    // The edits' texts while the dialog runs; OK takes them into the labels.
    std::string m_aEdit[5];
};
