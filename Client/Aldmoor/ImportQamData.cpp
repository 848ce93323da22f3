#include "Client/Aldmoor/ImportQamData.h"

#include "Common/ZPInterfaceHelper.h"
#include "Ui/UiService.h"

std::string ImportQamProposedName(const std::string& clientDir)
{
    // The last component named "Client": a site made inside a folder of that name is not cut there.
    std::string folder = clientDir;
    size_t start = 0;
    size_t cut = std::string::npos;
    while (start <= clientDir.size())
    {
        size_t end = clientDir.find('/', start);
        if (end == std::string::npos)
            end = clientDir.size();
        if (clientDir.compare(start, end - start, "Client") == 0)
            cut = start;
        start = end + 1;
    }
    if (cut != std::string::npos)
        folder = clientDir.substr(0, cut);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "Exports/" + "*.csv";
}

void RunImportQamData(const DemodImportLauncher& launch, long lToken, const std::string& server)
{
    zp::ui::CWaitCursor wait;
    zp::ui::FileDialogRequest request;
    request.bOpen = true;
    request.fileName = ImportQamProposedName(
        ZPInterfaceHelper::GetLocalMachineRegString("SOFTWARE\\Kestrow\\YD\\Client", "ZephrinClientDir"));
    request.defaultExt = "csv";
    request.filter = "Comma Delimited Format (*.csv) | *.csv ||";
    std::string path;
    if (!zp::ui::UiService().GetFileName(nullptr, request, path))
        return;
    if (launch)
        launch(path, lToken, server);
}
