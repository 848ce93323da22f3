// The program's settings key HKCU "Software\Kestrow\Carrowmoss\All Versions": its migration at start and the
// headless printing folder kept there.
#pragma once

#include <string>

namespace carrowmoss
{
// Copies "v2.4", else "v2.3", into "All Versions" when that is missing (CPHRegUpdater), then makes sure the
// key exists, as the settings' first use always made it.
void MigrateReportSettings();
// The folder "PdfFolder" names when it is one; empty otherwise (then reports are previewed and printed).
std::string ReportPdfFolder();
} // namespace carrowmoss
