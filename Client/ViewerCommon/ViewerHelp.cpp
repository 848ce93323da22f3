/*
 * Maps a help file name and context id to an HTML page on disk and opens it. ShowViewerHelp takes
 * the client folder, lets ViewerHelpPage choose the page, and checks that the file exists before
 * handing it to the Ui service. Nothing is cached, so the setting and the map are read again on
 * each call.
 */
#include "Client/ViewerCommon/ViewerHelp.h"

#include "Common/ZPInterfaceHelper.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <filesystem>
#include <fstream>
#include <sstream>

std::string ViewerClientFolder()
{
    std::string folder =
        ZPInterfaceHelper::GetLocalMachineRegString("SOFTWARE\\Kestrow\\YD\\Client", "ZephrinClientDir");
    // An empty setting stays empty; adding "/" would turn it into the root folder.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string ViewerHelpPage(const std::string& clientFolder, const std::string& helpFile, unsigned contextId)
{
    std::string name = helpFile;
    // Only a ".chm" at the very end is cut; one in the middle of the name stays.
    if (const auto dot = name.rfind(".chm"); dot != std::string::npos && dot + 4 == name.size())
        name.erase(dot);
    const std::string folder = clientFolder + "Help/" + name + "/";
    std::string page = "index.html";
    if (contextId != 0)
    {
        // If the map cannot be opened, the first getline fails and the page remains index.html.
        std::ifstream map(folder + "contexts.map");
        for (std::string line; std::getline(map, line);)
        {
            // A line such as "12 login.html" gives id 12 and its page. A line without a number and
            // a word fails to parse and is passed over.
            std::istringstream words(line);
            unsigned id = 0;
            std::string target;
            // A page is a plain file name of the folder: nothing from the map leads outside it.
            if (words >> id >> target && id == contextId && target.find('/') == std::string::npos &&
                target.find("..") == std::string::npos)
            {
                page = target;
                break;
            }
        }
    }
    return folder + page;
}

bool ShowViewerHelp(QWidget* parent, const std::string& helpFile, unsigned contextId)
{
    const std::string page = ViewerHelpPage(ViewerClientFolder(), helpFile, contextId);
    std::error_code ec;
    // With the error code this overload does not throw; a path that cannot be examined counts as
    // missing.
    if (!std::filesystem::is_regular_file(page, ec))
    {
        (void)zp::ui::UiMessageBox(parent, "The help page " + page + " is missing.",
                                   zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return false;
    }
    return zp::ui::UiService().OpenDocument(page);
}
