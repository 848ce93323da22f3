// The viewers' help: each program's help file name ("ZP-Monitoring-View-Help-File.chm") stands for a folder
// of HTML pages under the client folder, "<client>/Help/<name without .chm>/", with the default topic
// "index.html" and a context map "contexts.map" (one "ID PAGE" a line) for the topics of dialogs. Pages are
// opened through the Ui service; a missing page is a message that names it. GUI thread only.
#pragma once

#include <string>

class QWidget;

// The client folder (HKLM "SOFTWARE\Kestrow\YD\Client" value "ZephrinClientDir"), ending in "/" when set.
std::string ViewerClientFolder();
// The page of a help file for a context id (0: the default topic); the default topic when the map has none.
std::string ViewerHelpPage(const std::string& clientFolder, const std::string& helpFile, unsigned contextId);
// Opens the page; FALSE after the message naming a missing page, or when it could not be opened.
bool ShowViewerHelp(QWidget* parent, const std::string& helpFile, unsigned contextId = 0);
