/*
 * Turns one scan record into a table of values per frequency and picks the peaks to label on three
 * percentage curves. Work is done on demand: EnsureBasic scales the raw values, and EnsureAnalysis
 * builds on them with the percentages, an edge weighting in two passes and a normalisation, while
 * Label feeds finished curves to the shared finder. SetCount has to follow each change of the
 * record, since the done flags otherwise keep the old values. The finder works in the order Setup,
 * Add for each point, Find, IsPeak, and Setup drops the previous curve.
 */
#include "Client/Fellgrave/EAPeakAnalysis.h"

#include "Client/Fellgrave/EAPeakLabelSettings.h"

#include <cmath>

namespace
{
constexpr float kEaEpsilon = 0.00001f;
constexpr float kEaWidths[9] = {0.45f, 0.55f, 0.65f, 0.75f, 0.85f, 0.95f, 1.05f, 1.15f, 1.25f};
constexpr float kEaGains[9] = {7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr float kEaCoefficients[9] = {0, 0.08f, 0.18f, 0.26f, 0.38f, 0.6f, 0.9f, 2.0f, 10.0f};

const ZP_CEAPeakLabelSettings* g_pEaSettings = nullptr;
// The one finder of the program: all of it runs on the GUI thread.
ZP_CEAPeakFinder g_eaFinder;

// An edge setting outside 1 to 8 still weights, with width 0.45 and gain 7 from index 0, whereas
// Setup turns labelling off for such a peak setting. Setting 4 gives width 0.85, gain 11 and
// coefficient 0.38.
int EaTableIndex(int setting)
{
    return setting >= 1 && setting <= 8 ? setting : 0;
}
} // namespace

float EAEdgeWidth(int setting)
{
    return kEaWidths[EaTableIndex(setting)];
}
float EAEdgeGain(int setting)
{
    return kEaGains[EaTableIndex(setting)];
}
float EAPeakCoefficient(int setting)
{
    return kEaCoefficients[EaTableIndex(setting)];
}

void ZP_CEASeverityWeight::Reset(int edgeSensitivity)
{
    m_anchor = 0;
    m_width = EAEdgeWidth(edgeSensitivity);
    m_gain = EAEdgeGain(edgeSensitivity);
    m_bHavePrevious = false;
    m_previousDirection = 0;
    m_previousThreshold = 0;
}

// Raises factor for points close to a threshold edge. The anchor stays put while an upper limit
// rises or stays level, or a lower limit falls or stays level; any other change, a switch of
// direction or the first valid point moves it to x. With setting 4 a point on the anchor gets 1 +
// 11 * 0.85 * 0.85 = 8.9475, one 0.35 away gets 1 + 11 * 0.5 * 0.5 = 3.75, and from 0.85 on the
// factor is unchanged.
void ZP_CEASeverityWeight::Step(float x, float threshold, bool valid, std::uint32_t direction, float& factor)
{
    // A point without a threshold leaves the state alone, so the next valid point is compared
    // across the gap.
    if (!valid)
        return;
    bool keep = false;
    if (m_bHavePrevious && m_previousDirection == direction)
        keep = direction == 0 ? threshold <= m_previousThreshold : m_previousThreshold <= threshold;
    if (!keep)
        m_anchor = x;
    const float delta = m_width - std::fabs(x - m_anchor);
    if (delta > 0)
    {
        const float v = 1 + m_gain * delta * delta;
        if (v > factor)
            factor = v;
    }
    m_bHavePrevious = true;
    m_previousDirection = direction;
    m_previousThreshold = threshold;
}

bool ZP_CEAPeakFinder::Setup(int sensitivity, float height, float span)
{
    m_nCount = 0;
    m_head = m_tail = -1;
    if (sensitivity < 1 || sensitivity > 8)
        return false;
    m_minHeight = 0.25f * height;
    // A record of one frequency has no span: no distance penalty then.
    m_coefficient = span > 0 ? EAPeakCoefficient(sensitivity) * height / span : 0;
    m_minProminence = 0.00001f * height;
    m_edgeBand = 0.1f * span;
    return true;
}

void ZP_CEAPeakFinder::Add(float value, float frequency)
{
    if (m_nCount >= EA_MAX_FREQS)
        return;
    Point& p = m_points[m_nCount++];
    p.value = value;
    p.frequency = frequency;
    // Mark -1 is a hole, 0 a possible peak and 2 or more a rejected point. Low points still stay
    // in the array, because their neighbours are compared with them.
    p.mark = value == EA_NO_VALUE ? -1 : (value < m_minHeight ? 2 : 0);
    p.next = p.previous = -1;
}

void ZP_CEAPeakFinder::Find()
{
    m_head = m_tail = -1;
    auto candidate = [&](int i)
    {
        if (m_points[i].mark < 2 && m_points[i].mark != -1)
        {
            m_points[i].mark = 0;
            m_points[i].next = m_head;
            if (m_head >= 0)
                m_points[m_head].previous = i;
            m_points[i].previous = -1;
            m_head = i;
            if (m_tail < 0)
                m_tail = i;
        }
    };
    // Local maxima: each point with a value against the previous one with a value; a hole breaks the walk.
    int previous = -1;
    for (int i = 0; i < m_nCount; ++i)
    {
        Point& p = m_points[i];
        if (p.mark == -1)
        {
            if (previous >= 0)
                candidate(previous);
            previous = -1;
            continue;
        }
        if (previous >= 0)
        {
            // The lower of two neighbours gains 2 and is out; a tie gives each of them 1, so a
            // point tied on both sides is out too. Of 30, 50, 50, 50, 20 just the first and the
            // last 50 remain.
            const float diff = p.value - m_points[previous].value;
            if (diff > kEaEpsilon)
                m_points[previous].mark += 2;
            else if (diff >= -kEaEpsilon)
            {
                m_points[previous].mark += 1;
                p.mark += 1;
            }
            else
                p.mark += 2;
            candidate(previous);
        }
        previous = i;
    }
    if (previous >= 0)
        candidate(previous);
    if (m_head < 0)
        return;

    // Close equal candidates: the chain runs from the highest frequency down.
    int kept = m_head;
    int compared = m_head;
    // Each candidate is compared with its direct neighbour in the chain, so a run of equals can be
    // wider than the band. In such a run the two ends keep a mark below 2 and those between them
    // get 2.
    for (int n = m_points[compared].next; n >= 0; n = m_points[compared].next)
    {
        Point& c = m_points[compared];
        Point& pn = m_points[n];
        if (c.frequency - pn.frequency <= m_edgeBand && std::fabs(c.value - pn.value) < kEaEpsilon)
        {
            pn.mark = 1;
            if (c.mark == 1)
                c.mark = 2;
        }
        else
        {
            m_points[kept].next = n;
            kept = n;
        }
        compared = n;
    }

    // Suppression, lowest value first; equal values (within the epsilon) keep their order.
    int sorted = 0;
    for (int i = m_head; i >= 0 && sorted < EA_MAX_FREQS; i = m_points[i].next)
    {
        int at = sorted++;
        while (at > 0 && m_points[i].value < m_points[m_index[at - 1]].value - kEaEpsilon)
        {
            m_index[at] = m_index[at - 1];
            --at;
        }
        m_index[at] = i;
    }
    bool alive[EA_MAX_FREQS];
    for (int k = 0; k < sorted; ++k)
        alive[k] = true;
    // A lower candidate goes when a higher one still exceeds it after a penalty that grows with
    // the square of the distance beyond the band. With sensitivity 4, height 100 and span 6 the
    // band is 0.6 and the coefficient 6.33; at 2.6 apart the penalty is 6.33 * 2 * 2 = 25.3, so
    // beside a 100 a 70 is dropped and an 80 stays. The sort lets the inner loop look at earlier
    // entries only.
    for (int a = 0; a < sorted; ++a)
    {
        if (!alive[a])
            continue;
        const Point& pi = m_points[m_index[a]];
        for (int b = 0; b < a; ++b)
        {
            if (!alive[b])
                continue;
            Point& pj = m_points[m_index[b]];
            const float beyond = std::fabs(pj.frequency - pi.frequency) - m_edgeBand;
            const float penalty = beyond > 0 ? m_coefficient * beyond * beyond : 0;
            if (pj.value < pi.value - m_minProminence - penalty)
            {
                pj.mark = 2;
                alive[b] = false;
            }
        }
    }
}

// Meaningful only after Find; before it, any point that meets the minimum height would pass.
bool ZP_CEAPeakFinder::IsPeak(int i) const
{
    if (i < 0 || i >= m_nCount)
        return false;
    const int mark = m_points[i].mark;
    return mark != -1 && mark < 2;
}

// Keeps the pointer without owning it, and leaves computed values as they are until
// InvalidateAnalysis or SetCount.
void ZP_CEAPeakAnalysis::SetSettings(const ZP_CEAPeakLabelSettings* settings)
{
    g_pEaSettings = settings;
}

void ZP_CEAPeakAnalysis::SetCount(int count)
{
    m_nCount = count < 0 ? 0 : (count > EA_MAX_FREQS ? EA_MAX_FREQS : count);
    m_bBasicDone = false;
    m_bAnalysisDone = false;
}

void ZP_CEAPeakAnalysis::EnsureBasic()
{
    if (m_bBasicDone || m_pScan == nullptr)
        return;
    for (int k = 0; k < m_nCount; ++k)
    {
        const ZP_CEAThresholdPoint& p = m_pScan->points[k];
        float* row = m_rows[k];
        row[EA_ROW_FREQ] = static_cast<float>(p.usFrequency) * 0.005f;
        const bool hasThreshold = p.nThreshold != EA_NO_THRESHOLD;
        row[EA_ROW_THRESH] = hasThreshold ? static_cast<float>(p.nThreshold) * 0.01f : EA_NO_VALUE;
        row[EA_ROW_MIN] = static_cast<float>(p.nMinimum) * 0.1f;
        row[EA_ROW_MAX] = static_cast<float>(p.nMaximum) * 0.1f;
        row[EA_ROW_AVG] = static_cast<float>(p.nAverage) * 0.1f;
        const bool violated = p.ulViolated != 0 && hasThreshold;
        // At most one of the two differences is filled: with a violated upper limit of 5.0 and a
        // maximum of 8.5 the second is 3.5 and the first a hole.
        row[EA_ROW_THRESH_MINUS_MIN] =
            violated && p.ulDirection == 0 ? row[EA_ROW_THRESH] - row[EA_ROW_MIN] : EA_NO_VALUE;
        row[EA_ROW_MAX_MINUS_THRESH] =
            violated && p.ulDirection != 0 ? row[EA_ROW_MAX] - row[EA_ROW_THRESH] : EA_NO_VALUE;
    }
    m_bBasicDone = true;
}

void ZP_CEAPeakAnalysis::Label(int sensitivity, float height, float span, int valueRow, int labelRow)
{
    if (!g_eaFinder.Setup(sensitivity, height, span))
        return;
    // Holes are added too, so that the finder's index stays equal to k. The label then receives
    // the peak's frequency, not its height.
    for (int k = 0; k < m_nCount; ++k)
        g_eaFinder.Add(m_rows[k][valueRow], m_rows[k][EA_ROW_FREQ]);
    g_eaFinder.Find();
    for (int k = 0; k < m_nCount; ++k)
        if (g_eaFinder.IsPeak(k))
            m_rows[k][labelRow] = m_rows[k][EA_ROW_FREQ];
}

void ZP_CEAPeakAnalysis::EnsureAnalysis()
{
    if (m_bAnalysisDone || m_pScan == nullptr)
        return;
    EnsureBasic();
    const int peak = g_pEaSettings != nullptr ? g_pEaSettings->m_nSensitivity : 4;
    const int edge = g_pEaSettings != nullptr ? g_pEaSettings->m_nEdgeSensitivity : 4;
    // Clears rows 7 to 13, so the basic rows computed just above must keep the lower numbers in
    // EEARow.
    for (int k = 0; k < m_nCount; ++k)
        for (int r = EA_ROW_RELATIVE; r < EA_ROWS; ++r)
            m_rows[k][r] = EA_NO_VALUE;

    const float scans = m_pScan->usNumScans > 1 ? static_cast<float>(m_pScan->usNumScans) : 1.0f;
    float h8 = 0;
    float h9 = 0;
    for (int k = 0; k < m_nCount; ++k)
    {
        const ZP_CEAThresholdPoint& p = m_pScan->points[k];
        if (p.nThreshold == EA_NO_THRESHOLD)
            continue;
        float* row = m_rows[k];
        row[EA_ROW_RELATIVE] = p.ulDirection != 0
                                   ? static_cast<float>(p.nMaximum) * 0.1f - row[EA_ROW_THRESH]
                                   : row[EA_ROW_THRESH] - static_cast<float>(p.nMinimum) * 0.1f;
        row[EA_ROW_EXCEEDED] = static_cast<float>(p.usExceeded) * (100.0f / scans);
        if (row[EA_ROW_EXCEEDED] > h8)
            h8 = row[EA_ROW_EXCEEDED];
        // The larger of two ratios scales the percentage, and never below 1. With usStat1 4,
        // usStat2 6 and usStat3 5 the ratios are 1.5 and 1.2, so 25 becomes 37.5; the result may
        // pass 100.
        float factor = 1;
        if (p.usStat2 > p.usStat1 && p.usStat1 != 0)
            factor = static_cast<float>(p.usStat2) / static_cast<float>(p.usStat1);
        if (p.usStat3 > 1)
        {
            const float r = (static_cast<float>(p.usStat3) + 1) / static_cast<float>(p.usStat3);
            if (r > factor)
                factor = r;
        }
        row[EA_ROW_TRIGGERED] = factor * row[EA_ROW_EXCEEDED];
        if (row[EA_ROW_TRIGGERED] > h9)
            h9 = row[EA_ROW_TRIGGERED];
    }
    const float span = m_nCount > 0 ? m_rows[m_nCount - 1][EA_ROW_FREQ] - m_rows[0][EA_ROW_FREQ] : 0;
    Label(peak, h8, span, EA_ROW_EXCEEDED, EA_ROW_LABEL_EXCEEDED);
    Label(peak, h9, span, EA_ROW_TRIGGERED, EA_ROW_LABEL_TRIGGERED);

    float factors[EA_MAX_FREQS];
    ZP_CEASeverityWeight weight;
    weight.Reset(edge);
    // An anchor reaches only forward in the walking direction, so a downward and an upward pass
    // are needed to weight both sides. Step only ever raises a factor, which leaves the larger of
    // the two results.
    for (int k = m_nCount - 1; k >= 0; --k)
    {
        factors[k] = 1;
        const ZP_CEAThresholdPoint& p = m_pScan->points[k];
        weight.Step(m_rows[k][EA_ROW_FREQ], m_rows[k][EA_ROW_THRESH], p.nThreshold != EA_NO_THRESHOLD,
                    p.ulDirection, factors[k]);
    }
    // Without a fresh start the upward pass would inherit the anchor of the downward one.
    weight.Reset(edge);
    float h10 = 0;
    for (int k = 0; k < m_nCount; ++k)
    {
        const ZP_CEAThresholdPoint& p = m_pScan->points[k];
        const bool valid = p.nThreshold != EA_NO_THRESHOLD;
        weight.Step(m_rows[k][EA_ROW_FREQ], m_rows[k][EA_ROW_THRESH], valid, p.ulDirection, factors[k]);
        if (!valid)
            continue;
        m_rows[k][EA_ROW_SEVERITY] = m_rows[k][EA_ROW_TRIGGERED] * factors[k];
        if (m_rows[k][EA_ROW_SEVERITY] > h10)
            h10 = m_rows[k][EA_ROW_SEVERITY];
    }
    // Scales the largest severity to 100, the height passed to Label below: with a maximum of 250,
    // m is 2.5 and 50 becomes 20. The floor keeps an all-zero curve from dividing by zero.
    float m = h10 / 100;
    if (m < 0.00001f)
        m = 0.00001f;
    for (int k = 0; k < m_nCount; ++k)
        if (m_rows[k][EA_ROW_SEVERITY] != EA_NO_VALUE)
            m_rows[k][EA_ROW_SEVERITY] /= m;
    Label(peak, 100, span, EA_ROW_SEVERITY, EA_ROW_LABEL_SEVERITY);
    m_bAnalysisDone = true;
}

const float (*ZP_CEAPeakAnalysis::BasicRows())[EA_ROWS]
{
    EnsureBasic();
    return m_rows;
}

const float (*ZP_CEAPeakAnalysis::AnalysisRows())[EA_ROWS]
{
    EnsureAnalysis();
    return m_rows;
}

// Trace kinds and row numbers differ, for instance the minimum is kind 1 but row 3, hence the
// mapping. An unknown kind also returns 1 and sets count, but leaves out untouched. A non-null out
// needs room for count floats, and holes are copied as EA_NO_VALUE.
int ZP_CEAPeakAnalysis::GetTrace(int kind, float* out, int& count)
{
    count = m_nCount;
    int row = -1;
    bool analysis = false;
    switch (kind)
    {
    case EA_TRACE_FREQUENCY:
        row = EA_ROW_FREQ;
        break;
    case EA_TRACE_MINIMUM:
        row = EA_ROW_MIN;
        break;
    case EA_TRACE_MAXIMUM:
        row = EA_ROW_MAX;
        break;
    case EA_TRACE_AVERAGE:
        row = EA_ROW_AVG;
        break;
    case EA_TRACE_THRESHOLD:
        row = EA_ROW_THRESH;
        break;
    case EA_TRACE_THRESH_MINUS_MIN:
        row = EA_ROW_THRESH_MINUS_MIN;
        break;
    case EA_TRACE_MAX_MINUS_THRESH:
        row = EA_ROW_MAX_MINUS_THRESH;
        break;
    case EA_TRACE_RELATIVE:
        row = EA_ROW_RELATIVE;
        analysis = true;
        break;
    case EA_TRACE_EXCEEDED:
        row = EA_ROW_EXCEEDED;
        analysis = true;
        break;
    case EA_TRACE_TRIGGERED:
        row = EA_ROW_TRIGGERED;
        analysis = true;
        break;
    case EA_TRACE_SEVERITY:
        row = EA_ROW_SEVERITY;
        analysis = true;
        break;
    case EA_TRACE_LABEL_EXCEEDED:
        row = EA_ROW_LABEL_EXCEEDED;
        analysis = true;
        break;
    case EA_TRACE_LABEL_TRIGGERED:
        row = EA_ROW_LABEL_TRIGGERED;
        analysis = true;
        break;
    case EA_TRACE_LABEL_SEVERITY:
        row = EA_ROW_LABEL_SEVERITY;
        analysis = true;
        break;
    default:
        return 1;
    }
    if (analysis)
        EnsureAnalysis();
    else
        EnsureBasic();
    if (out != nullptr)
        for (int k = 0; k < m_nCount; ++k)
            out[k] = m_rows[k][row];
    return 1;
}
