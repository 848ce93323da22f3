/*
 * Asks the user for a CSV file, starting from the client's export folder, and passes the chosen
 * path on with the token and server.
 */
#include "Client/Aldmoor/ImportQamData.h"

#include "Common/ExportsFolder.h"
#include "Common/ZPInterfaceHelper.h"
#include "Ui/UiService.h"

std::string ImportQamProposedName(const std::string& clientDir)
{
    return ExportsFolderPattern(clientDir);
}

void RunImportQamData(const DemodImportLauncher& launch, long lToken, const std::string& server)
{
    // Lasts until the function returns, so it spans the launch too.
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
    // An empty std::function throws when called, so without a launcher the path is dropped.
    if (launch)
        launch(path, lToken, server);
}
