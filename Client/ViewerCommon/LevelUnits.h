// The level units of a viewer: an offset added to every amplitude in dBmV before it is shown (never to
// percentages), and the units' text in the status bar.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CLevelUnits
{
public:
    // Where the units' text goes (the main frame's pane 3); none: nowhere.
    void SetTextSink(std::function<void(const std::string&)> sink) { m_sink = std::move(sink); }
    // 0 dBmV, 1 dBm, 2 dBuV; any other value changes nothing. TRUE when taken.
    bool SetUnits(short units);
    bool SetUnitsFrom(std::uint16_t units) { return units <= 2 && SetUnits(static_cast<short>(units)); }
    short GetUnits() const { return m_nUnits; }
    std::string GetUnitsText() const;
    double GetOffset() const;

private:
    short m_nUnits = 0;
    std::function<void(const std::string&)> m_sink;
};
