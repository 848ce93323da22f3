// "Upgrade Summary" (14): the latest firmware package as the central server describes it: its release
// notes (read-only, cut to 1024 characters) and one row per device type with the version the package
// brings, in a list with grid lines. OK confirms the upgrade. GUI thread.
#pragma once

#include "Ui/Dialog.h"

#include <string>
#include <utility>
#include <vector>

namespace Zephrin::Brenmarsh
{
struct FIRMWAREPACKAGEPROP;
}
class QTreeWidget;
class QTextEdit;

class CFirmwarePackageSummaryDlg : public zp::ui::CDialog
{
public:
    explicit CFirmwarePackageSummaryDlg(QWidget* parent = nullptr);
    ~CFirmwarePackageSummaryDlg() override;

    void SetPackageProps(const Zephrin::Brenmarsh::FIRMWAREPACKAGEPROP* pProps);
    void SetQnb2Version(const std::string& version) { m_strQnb2Version = version; }

    // The rows in the dialog's order (device type, new version); "QNB2" only when its version was set.
    std::vector<std::pair<std::string, std::string>> Rows() const;
    // The release notes as the box shows them.
    std::string NotesShown() const;

    static constexpr size_t kMaxNotes = 1024;

protected:
    BOOL OnInitDialog() override;

private:
    std::string m_strPackageVer, m_strBuildDate, m_strRelNotes, m_strQnb2Version, m_strQnb4Version,
        m_strQnb5Version, m_strZdaVersion, m_strJbn1Version, m_strJbn2Version, m_strJbn3Version;
    QTextEdit* m_pNotes = nullptr;
    QTreeWidget* m_pList = nullptr;
};
