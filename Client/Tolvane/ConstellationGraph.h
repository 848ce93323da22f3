// One constellation graph of the analyzer's form: the accumulated points of a mode (series 1, the store's
// point set), the symbols of the packet shown (series 2), the 16QAM and 64QAM decision lines (series 3, 4)
// and the mode's name as the title, in scaled units on axes from -127 to 127.
#pragma once

#include "Client/Tolvane/ChartBase.h"

#include <cstdint>
#include <string>
#include <vector>

class CDemodAnalyzerDoc;
struct DemodPacket;

// The scaled symbols of one packet.
class CActivePoints
{
public:
    void Set(const DemodPacket& packet, int mode);
    const std::vector<std::int16_t>& X() const { return m_x; }
    const std::vector<std::int16_t>& Y() const { return m_y; }

private:
    std::vector<std::int16_t> m_x;
    std::vector<std::int16_t> m_y;
};

class CConstellationGraph : public C2DChartBase
{
public:
    static constexpr double kHole = 32767.0;
    static constexpr int kAreaWidth = 224;
    static constexpr int kTitleLabel = 1;
    const std::string& Title() const;

    explicit CConstellationGraph(CDemodAnalyzerDoc& doc) : m_doc(doc) {}

    // The chart's design-time state (axes, series, hole value), then the base attach and SetMode(-1).
    void Attach(zp::chart::CChart2D* chart) override;
    static void ApplyDesign(zp::chart::CChart2D& chart);

    void SetMode(int mode);
    int Mode() const { return m_nMode; }
    void SetShowAll(bool show);
    bool ShowAll() const { return m_bShowAll; }
    void SetAlignment(int alignment);
    int Alignment() const { return m_nAlignment; }
    void Place();
    void Update();
    void DrawLatest();
    void DrawAccumulated();
    void Reset();
    void CopyStyleFrom(const zp::chart::CChart2D& strip);
    bool SaveImageFiles(const std::string& dataFile, const std::string& chartFile) const;

    const CActivePoints& Latest() const { return m_latest; }

private:
    const DemodPacket* PacketToShow() const;

    CDemodAnalyzerDoc& m_doc;
    int m_nMode = -1;
    CActivePoints m_latest;
    bool m_bShowAll = true;
    int m_nAlignment = 1;
};
