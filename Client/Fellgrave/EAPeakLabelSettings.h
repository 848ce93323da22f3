// The two sensitivities of the violation analysis and whether they are remembered: "PeakLabel_Save",
// "PeakLabel_Sensitivity", "PeakLabel_EdgeSensitivity" under the settings key. The flag is read at
// construction and the sensitivities only when it is set; the same at destruction for writing.
#pragma once

class ZP_CEAPeakLabelSettings
{
public:
    ZP_CEAPeakLabelSettings();
    ~ZP_CEAPeakLabelSettings();
    ZP_CEAPeakLabelSettings(const ZP_CEAPeakLabelSettings&) = delete;
    ZP_CEAPeakLabelSettings& operator=(const ZP_CEAPeakLabelSettings&) = delete;

    // True when a sensitivity changed (the save flag alone is no change); stores all three.
    bool Set(bool save, int sensitivity, int edgeSensitivity);

    bool m_bSave = false;
    int m_nSensitivity = 4;
    int m_nEdgeSensitivity = 4;
};
