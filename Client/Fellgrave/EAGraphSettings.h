// What the operator chooses about the graphs: the record's frequency list, the shown frequency range and the
// reference-level step ("EAGraph_RefStep" under the settings key: read at construction, a missing value
// keeps 5; written by every set and at destruction). The range is not stored. GUI thread.
#pragma once

#include "Client/Fellgrave/EAPeakAnalysis.h"

class ZP_CEAGraphSettings
{
public:
    ZP_CEAGraphSettings();
    ~ZP_CEAGraphSettings();
    ZP_CEAGraphSettings(const ZP_CEAGraphSettings&) = delete;
    ZP_CEAGraphSettings& operator=(const ZP_CEAGraphSettings&) = delete;

    void Get(const float*& list, int& count, float& start, float& stop, int& step) const;
    // Copies n entries (at most EA_MAX_FREQS); the range becomes the first to the last. An empty list
    // leaves a range of 0 to 0.
    void SetFrequencies(const float* list, int n);
    // Stores all three and writes the step; true when any of them changed.
    bool Set(float start, float stop, int step);

    int Count() const { return m_nCount; }
    float Start() const { return m_fStart; }
    float Stop() const { return m_fStop; }
    int RefStep() const { return m_nRefStep; }

private:
    void WriteStep() const;

    float m_list[EA_MAX_FREQS]{};
    int m_nCount = 0;
    float m_fStart = 0;
    float m_fStop = 0;
    int m_nRefStep = 5;
};
