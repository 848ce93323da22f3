/*
 * Lets the user edit the label printed on a viewer's report and keeps it in the registry, with
 * default text and value name chosen by the build. m_strTitle is the accepted label and m_strEdit
 * the dialog's working copy: opening copies the first to the second, OK copies it back. The dialog
 * itself never touches the registry, so its owner calls LoadSettings before showing it and
 * SaveSettings afterwards.
 */
#include "Client/ViewerCommon/ViewerReportSetup.h"

#include "Registry/RegistryKey.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"

#include <cstddef>

namespace
{
constexpr const char* kReportSetupKey = "Report";
// The value is read into a buffer of 256 bytes.
constexpr std::size_t kReportSetupBuffer = 256;
} // namespace

// The title starts as the build's default, so the dialog has a label even when nothing was stored.
CViewerReportSetup::CViewerReportSetup(EReportSetupBuild build, const std::string& helpFile, QWidget* parent)
    : CViewerLabelDialog("&Printed Label:", kLabelEdit, helpFile, parent), m_build(build),
      m_strTitle(DefaultLabel(build))
{
    setObjectName("ViewerReportSetup");
    setWindowTitle("Page Setup");
    resize(MapDialogRect(0, 0, 228, 52).size());
}

const char* CViewerReportSetup::DefaultLabel(EReportSetupBuild build)
{
    switch (build)
    {
    case EReportSetupBuild::Wendle:
        return "Monitoring View";
    case EReportSetupBuild::Quarrin:
        return "3D Monitoring View Report";
    case EReportSetupBuild::Kestling:
        break;
    }
    return "";
}

// The name is the key to labels already stored, trailing " - " included; changing one would orphan
// them.
const char* CViewerReportSetup::ValueName(EReportSetupBuild build)
{
    switch (build)
    {
    case EReportSetupBuild::Wendle:
        return "Title";
    case EReportSetupBuild::Quarrin:
        return "Quarrin - ";
    case EReportSetupBuild::Kestling:
        break;
    }
    return "Performance History - ";
}

void CViewerReportSetup::LoadSettings(HKEY settings)
{
    ReadLabel(settings, m_build, m_strTitle);
}

void CViewerReportSetup::SaveSettings(HKEY settings) const
{
    WriteLabel(settings, m_build, m_strTitle);
}

// On a missing key, a missing value or too long a text, label is left untouched, so the caller's
// default stands. A text of 255 bytes is taken, one of 256 is not.
void CViewerReportSetup::ReadLabel(HKEY settings, EReportSetupBuild build, std::string& label)
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(settings, kReportSetupKey, KEY_READ, key) != ERROR_SUCCESS)
        return;
    // The buffer holds the text and its zero: a longer value is a failed read.
    if (const auto text = key.ReadString(ValueName(build)); text && text->size() < kReportSetupBuffer)
        label = *text;
}

// Creates the key when it is not there yet. A failure is not reported.
void CViewerReportSetup::WriteLabel(HKEY settings, EReportSetupBuild build, const std::string& label)
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Create(settings, kReportSetupKey, KEY_READ | KEY_WRITE, key) != ERROR_SUCCESS)
        return;
    (void)key.WriteString(ValueName(build), label, build == EReportSetupBuild::Kestling);
}

BOOL CViewerReportSetup::OnInitDialog()
{
    // Copied afresh at each opening, so text typed before a Cancel does not come back.
    m_strEdit = m_strTitle;
    (void)UpdateData(FALSE);
    return TRUE;
}

// Serves both directions: UpdateData(FALSE) fills the field, UpdateData(TRUE) reads it back. Only
// the Wendle build passes a length limit.
void CViewerReportSetup::DoDataExchange(zp::ui::CDataExchange& dx)
{
    if (m_build == EReportSetupBuild::Wendle)
        dx.Text(kLabelEdit, m_strEdit, kMaxLabel);
    else
        dx.Text(kLabelEdit, m_strEdit);
}

void CViewerReportSetup::OnOK()
{
    // A refused text keeps the dialog open with what was typed.
    if (!UpdateData(TRUE))
        return;
    // Set before the dialog ends, so the caller finds the new label as soon as it returns.
    m_strTitle = m_strEdit;
    EndDialog(zp::ui::IDOK);
}
