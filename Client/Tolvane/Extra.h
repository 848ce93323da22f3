// The report's hidden copies of the three charts (never shown): each is rebuilt from the screen chart's
// state and data files, restyled for paper (white backgrounds, black texts, marker line, grid and latest
// symbols; the other series keep the screen's colours), set to its printed width (strip chart 600 pixels, a
// constellation 270) and rendered to an image. The screen's charts are never touched. GUI thread only.
#pragma once

#include "Ui/Dialog.h"

#include <string>

class CDemodAnalyzerDoc;

namespace zp::chart
{
class CChart2D;
}

class CExtra final : public zp::ui::CDialog
{
public:
    static constexpr int kStripWidth = 600;
    static constexpr int kConstellationWidth = 270;

    CExtra(CDemodAnalyzerDoc& doc, QWidget* parent = nullptr);

    bool LoadStripChart(const std::string& dataFile, const std::string& chartFile);
    void PrepareStripChartImage();
    // which: 1 the first constellation chart, any other value the second.
    bool LoadConstellation(short which, const std::string& dataFile, const std::string& chartFile);
    void PrepareConstellationImage(short which);

    // 1039 the strip chart, 1000 and 1001 the constellations.
    zp::chart::CChart2D* Chart(int id) const;

private:
    CDemodAnalyzerDoc& m_doc;
    zp::chart::CChart2D* m_pStrip = nullptr;
    zp::chart::CChart2D* m_pFirst = nullptr;
    zp::chart::CChart2D* m_pSecond = nullptr;
};
