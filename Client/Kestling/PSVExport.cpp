// The Export command (32772): the file dialog in the export folder, then the document's writer of the graph
// type requested.
#include "Client/Kestling/PSVExport.h"

#include "Client/Kestling/MainFrame.h"
#include "Client/Kestling/PerformanceStatisticsViewDoc.h"

#include "Client/ViewerCommon/ViewerCsv.h"

#include "Ui/UiService.h"

#include <QCoreApplication>

#include <sys/stat.h>

namespace
{
bool PsvxIsFolder(const std::string& path)
{
    // stat follows symbolic links, so a link to a folder counts as one. An empty or missing path
    // is not a folder.
    struct stat info = {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string PsvxWithSlash(std::string folder)
{
    // An empty folder stays empty: adding a slash would turn it into the root folder, which
    // PSVExportStartName would then take as absolute.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}
} // namespace

std::string PSVExportStartName(const std::string& exportFolder, const std::string& programFolder)
{
    const std::string program = PsvxWithSlash(programFolder);
    std::string folder = PsvxWithSlash(exportFolder);
    if (folder.empty() || folder.front() != '/')
        folder = program + folder;
    return (PsvxIsFolder(folder) ? folder : program) + "*.csv";
}

void CPSVMainFrame::OnExport()
{
    // Nothing requested yet: no dialog.
    const int type = m_current.m_nGraphType;
    if (type < 0 || type >= kPSVGraphTypes)
        return;
    zp::ui::FileDialogRequest request;
    request.bOpen = false;
    request.defaultExt = "csv";
    request.fileName =
        PSVExportStartName(ViewerExportFolder(), QCoreApplication::applicationDirPath().toStdString());
    request.filter = "Comma Delimited Format (*.csv) | *.csv ||";
    request.bOverwritePrompt = true;
    std::string path;
    // The type was copied before the dialog opened, so the export uses that one even if the
    // request changes meanwhile. Nothing is written when the dialog returns false.
    if (zp::ui::UiService().GetFileName(this, request, path))
        m_doc.ExportGraph(type, path);
}
