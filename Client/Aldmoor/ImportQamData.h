// Import QAM Data: the proposed file name in the client's export folder, the file dialog, and the hand-over
// of the chosen file to the demodulation analyzer, whose launch its own issue supplies.
#pragma once

#include <functional>
#include <string>

// The export folder's pattern for a client folder value ("ZephrinClientDir"): Common's ExportsFolderPattern.
std::string ImportQamProposedName(const std::string& clientDir);

// Starts the demodulation analyzer on the chosen file (path, token, server); nothing when the program
// cannot be created.
using DemodImportLauncher =
    std::function<void(const std::string& path, long lToken, const std::string& server)>;

// Reads "ZephrinClientDir", asks for a file through the Ui service (with the wait cursor) and, on OK, calls
// the launcher.
void RunImportQamData(const DemodImportLauncher& launch, long lToken, const std::string& server);
