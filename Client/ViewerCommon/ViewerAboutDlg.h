// A viewer's about box (dialog 100): the viewer's own picture painted in the rectangle (9, 9)-(420, 309),
// the version through the viewer's format ("Version %d.%d") and the program's build date
// ("%b %d, %Y  %I:%M:%S %p"); closed with OK. GUI thread only.
#pragma once

#include "Ui/Dialog.h"

#include <string>

class QLabel;

class CViewerAboutDlg final : public zp::ui::CDialog
{
public:
    static constexpr int IDD = 100;

    // versionControl and dateControl: the ids of the two texts (Wendle 1011 and 1007).
    CViewerAboutDlg(const std::string& caption, const std::string& versionFormat, int versionControl,
                    int dateControl, QWidget* parent = nullptr);

    std::string VersionText() const;
    std::string BuildDateText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_pVersion;
    QLabel* m_pDate;
};
