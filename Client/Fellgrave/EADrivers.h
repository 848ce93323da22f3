// The launcher of the document on the real automation documents: "PerformanceHistoryView.Document"
// (SetFreqRange, then LaunchPSVWithThreshNames) and "SpectrumAnalyzer.Document" (SetFreqRange, then its port
// launch), each then let go so that the started viewer runs on by itself. A viewer that cannot be created is
// silent.
#pragma once

#include "Client/Fellgrave/EADocument.h"

class CEADriverLauncher final : public IEALauncher
{
public:
    void LaunchPerformanceHistory(double startMHz, double stopMHz, long uid, const std::string& classId,
                                  const std::string& server, long token, const std::string& label,
                                  short units, const VARIANT* names) override;
    void LaunchSpectrumAnalyzer(double startMHz, double stopMHz, long uid, const std::string& classId,
                                const std::string& server, long token, short units,
                                const std::string& label) override;
};
