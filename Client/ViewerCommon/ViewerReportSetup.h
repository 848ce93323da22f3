// Page Setup (dialog 261) of the viewers' reports: one text, the printed label of the report's header line,
// kept under the viewer's "Settings\Report". One class for the three viewers; the build names the
// viewer's default label, its value name, whether the value is written with its terminating zero and
// whether the edit takes at most 255 characters:
//
//   Wendle    "Monitoring View"             "Title"                   without   at most 255
//   Quarrin   "3D Monitoring View Report"   "Quarrin - "              without   none
//   Kestling  ""                            "Performance History - "  with      none
//
// A missing key or value, or one longer than 255 bytes, keeps the label. GUI thread only.
#pragma once

#include "Client/ViewerCommon/ViewerLabelDialog.h"
#include "Com/Types.h"
#include "Registry/Registry.h"

#include <string>

enum class EReportSetupBuild
{
    Wendle,
    Quarrin,
    Kestling,
};

class CViewerReportSetup final : public CViewerLabelDialog
{
public:
    static constexpr int kLabelEdit = 1013;
    static constexpr int kMaxLabel = 255;

    // helpFile: the viewer's help file, which the Help button opens.
    explicit CViewerReportSetup(EReportSetupBuild build, const std::string& helpFile = {},
                                QWidget* parent = nullptr);

    // The printed label.
    const std::string& GetReportTitle() const { return m_strTitle; }
    void SetTitle(const std::string& title) { m_strTitle = title; }

    // Under the viewer's open "Settings" section key.
    void LoadSettings(HKEY settings);
    void SaveSettings(HKEY settings) const;
    // The same reading and writing for an owner that keeps the label itself (Kestling's application):
    // ReadLabel leaves label as it is when the value cannot be had.
    static void ReadLabel(HKEY settings, EReportSetupBuild build, std::string& label);
    static void WriteLabel(HKEY settings, EReportSetupBuild build, const std::string& label);

    static const char* DefaultLabel(EReportSetupBuild build);
    static const char* ValueName(EReportSetupBuild build);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    EReportSetupBuild m_build;
    std::string m_strTitle;
    std::string m_strEdit; // the edit's text while the dialog runs; OK takes it
};
