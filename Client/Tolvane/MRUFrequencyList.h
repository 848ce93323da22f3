// The six most recently applied demodulator frequencies (MHz, newest first) under HKCU
// "Software\Kestrow\Common\MRUFrequencyList", values "MRUValue0" to "MRUValue5": each 8 bytes of a double
// stored with the type REG_DWORD, as the analyzers have always written them. A key that cannot be opened or
// created leaves the list empty and saves nothing. GUI thread.
#pragma once

#include <string>
#include <vector>

class QComboBox;

class CMRUFrequencyList
{
public:
    static constexpr int kMaxValues = 6;
    static constexpr const char* kKey = "Software\\Kestrow\\Common\\MRUFrequencyList";

    void Attach(QComboBox* box) { m_pBox = box; }
    void SetCurrent(double mhz);
    // Loads the list and shows it in the box ("%.3f"), the pending frequency in the box's edit part.
    void FillComboBox();
    // Appends the values that can be read (8 bytes each), in order; true when at least one was read.
    bool Load();
    // The value first: taken out if it is further down, the seventh dropped.
    void Add(double mhz);
    // The values as "MRUValue0" ...; stops at the first write that fails.
    void Save() const;
    const std::vector<double>& Values() const { return m_values; }

private:
    double m_dPending = 0.0;
    bool m_bPending = false;
    QComboBox* m_pBox = nullptr;
    std::vector<double> m_values;
};
