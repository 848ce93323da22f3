// The violation analysis: the rows of one record, the trigger and edge factors, the normalisation and the
// peak finder, on small hand-made records. No widgets.
#include "Client/Fellgrave/EAPeakAnalysis.h"
#include "Client/Fellgrave/EAPeakLabelSettings.h"

#include "ScratchHives.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// A point at f MHz with a threshold (dBmV, or none), an upper limit, violated, exceeded scans.
ZP_CEAThresholdPoint FgPoint(double mhz, int thresholdHundredths, std::uint16_t exceeded,
                             std::uint32_t direction = 1)
{
    ZP_CEAThresholdPoint p;
    // Frequencies are stored in steps of 0.005 MHz, and the added half rounds instead of
    // truncating: 10 MHz becomes 2000. Thresholds are in hundredths, so 1000 means 10.0, while
    // minimum, maximum and average are in tenths, so 150 means 15.0.
    p.usFrequency = static_cast<std::uint16_t>(mhz / 0.005 + 0.5);
    p.nThreshold = static_cast<std::int16_t>(thresholdHundredths);
    p.ulDirection = direction;
    p.ulViolated = 1;
    p.nMinimum = -100;
    p.nMaximum = 150;
    p.nAverage = 20;
    p.usExceeded = exceeded;
    return p;
}

// Feeds hand-made points into one scan record and reads the analysis back as traces. The settings
// are shared through a static pointer, which is set before a test runs and cleared before the
// settings object is destroyed.
class Fellgrave1Analysis : public ScratchHivesTest
{
protected:
    void SetUp() override
    {
        ScratchHivesTest::SetUp();
        m_settings = std::make_unique<ZP_CEAPeakLabelSettings>();
        ZP_CEAPeakAnalysis::SetSettings(m_settings.get());
        m_scan = std::make_unique<ZP_CEAScanData>();
        m_analysis = std::make_unique<ZP_CEAPeakAnalysis>(m_scan.get());
    }
    void TearDown() override
    {
        ZP_CEAPeakAnalysis::SetSettings(nullptr);
        m_settings.reset();
        ScratchHivesTest::TearDown();
    }
    // Fills the record in place and sets the count last. Points beyond the new count stay from an
    // earlier call, so they must not influence a shorter record.
    void Use(const std::vector<ZP_CEAThresholdPoint>& points, std::uint16_t scans)
    {
        m_scan->usNumScans = scans;
        m_scan->usNumFreqs = static_cast<std::uint16_t>(points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            m_scan->points[i] = points[i];
        m_analysis->SetCount(static_cast<int>(points.size()));
    }
    std::vector<float> Trace(int kind)
    {
        // The buffer has room for the largest record and is preset to -1. The count starts at -1
        // too, so a GetTrace that forgets to set it makes resize throw instead of passing
        // unnoticed.
        std::vector<float> out(EA_MAX_FREQS, -1);
        int count = -1;
        EXPECT_EQ(1, m_analysis->GetTrace(kind, out.data(), count));
        out.resize(static_cast<std::size_t>(count));
        return out;
    }
    // In a label trace EA_NO_VALUE marks a frequency without a label; anything else counts as
    // labelled.
    std::vector<bool> Labelled(int kind)
    {
        std::vector<bool> labelled;
        for (float v : Trace(kind))
            labelled.push_back(v != EA_NO_VALUE);
        return labelled;
    }

    std::unique_ptr<ZP_CEAPeakLabelSettings> m_settings;
    std::unique_ptr<ZP_CEAScanData> m_scan;
    std::unique_ptr<ZP_CEAPeakAnalysis> m_analysis;
};

TEST_F(Fellgrave1Analysis, AFrequencyWithoutThresholdHasNoValuesAndNoLabel)
{
    Use({FgPoint(10, 1000, 5), FgPoint(11, EA_NO_THRESHOLD, 9), FgPoint(12, 1000, 5)}, 10);
    const float(*rows)[EA_ROWS] = m_analysis->AnalysisRows();
    // The rows that depend on a threshold must be blank for the middle point, whereas its
    // frequency and measured maximum remain. The check on rows[0] shows that the neighbours are
    // not blanked with it.
    for (int r : {1, 2, 4, 7, 8, 9, 10, 11, 12, 13})
        EXPECT_EQ(EA_NO_VALUE, rows[1][r]) << "row " << r;
    EXPECT_FLOAT_EQ(11.0f, rows[1][EA_ROW_FREQ]);
    EXPECT_FLOAT_EQ(15.0f, rows[1][EA_ROW_MAX]);
    EXPECT_NE(EA_NO_VALUE, rows[0][EA_ROW_EXCEEDED]);
}

TEST_F(Fellgrave1Analysis, BasicRowsInSinglePrecision)
{
    // Direction 0 makes this a lower limit, with threshold 250 = 2.5 and minimum 12 = 1.2. It has
    // only the distance 1.3 below the threshold, and the upper limit beside it only 15.0 - 10.0 =
    // 5.0 above.
    ZP_CEAThresholdPoint lower = FgPoint(20, 250, 1, 0);
    lower.nMinimum = 12;
    Use({FgPoint(10, 1000, 5), lower}, 4);
    const std::vector<float> threshold = Trace(EA_TRACE_THRESHOLD);
    // Compared exactly, because the conversion has to be the single-precision product itself and
    // not a rounded double.
    EXPECT_EQ(static_cast<float>(1000) * 0.01f, threshold[0]);
    const std::vector<float> maxMinus = Trace(EA_TRACE_MAX_MINUS_THRESH);
    EXPECT_FLOAT_EQ(15.0f - 10.0f, maxMinus[0]);
    EXPECT_EQ(EA_NO_VALUE, maxMinus[1]);
    const std::vector<float> threshMinus = Trace(EA_TRACE_THRESH_MINUS_MIN);
    EXPECT_EQ(EA_NO_VALUE, threshMinus[0]);
    EXPECT_FLOAT_EQ(2.5f - 1.2f, threshMinus[1]);
    // An unknown kind copies nothing but sets the count.
    std::vector<float> out(3, -7);
    int count = 0;
    EXPECT_EQ(1, m_analysis->GetTrace(99, out.data(), count));
    EXPECT_EQ(2, count);
    EXPECT_EQ(-7, out[0]);
}

TEST_F(Fellgrave1Analysis, ExceededPercentWithOneOrZeroScans)
{
    // Zero scans are counted as one, which avoids a division by zero: 3 exceeded scans give 300
    // percent in both cases, against 3 / 4 = 75 percent below.
    for (std::uint16_t scans : {0, 1})
    {
        Use({FgPoint(10, 1000, 3)}, scans);
        EXPECT_FLOAT_EQ(300.0f, Trace(EA_TRACE_EXCEEDED)[0]) << scans << " scans";
    }
    Use({FgPoint(10, 1000, 3)}, 4);
    EXPECT_FLOAT_EQ(75.0f, Trace(EA_TRACE_EXCEEDED)[0]);
}

TEST_F(Fellgrave1Analysis, TriggerFactorFromTheStatistics)
{
    struct Case
    {
        std::uint16_t s1, s2, s3;
        float factor;
    };
    // Two candidates compete, statistic 2 over statistic 1 and (statistic 3 + 1) over statistic 3,
    // and the larger applies but never less than 1. With 2 of 4 scans exceeded the base is 50
    // percent, so the first case gives 150.
    const Case cases[] = {
        {2, 6, 0, 3.0f},  // statistic 2 / statistic 1
        {0, 6, 0, 1.0f},  // statistic 1 of 0: no ratio
        {6, 2, 0, 1.0f},  // statistic 2 not larger
        {0, 0, 4, 1.25f}, // (4 + 1) / 4
        {4, 5, 4, 1.25f}, // the larger of 5/4 and 5/4
        {0, 0, 1, 1.0f},  // statistic 3 of 1 counts not
    };
    for (const Case& c : cases)
    {
        ZP_CEAThresholdPoint p = FgPoint(10, 1000, 2);
        p.usStat1 = c.s1;
        p.usStat2 = c.s2;
        p.usStat3 = c.s3;
        Use({p}, 4);
        EXPECT_FLOAT_EQ(50.0f * c.factor, Trace(EA_TRACE_TRIGGERED)[0]) << c.s1 << " " << c.s2 << " " << c.s3;
    }
}

TEST_F(Fellgrave1Analysis, EdgeFactorNearBandEndsDirectionChangesAndTighteningThresholds)
{
    // Width 0.45 MHz and gain 7 at setting 0; 0.1 MHz steps over 3 MHz with the same value everywhere.
    m_settings->m_nEdgeSensitivity = 0;
    m_settings->m_nSensitivity = 0;
    std::vector<ZP_CEAThresholdPoint> points;
    for (int i = 0; i <= 30; ++i)
    {
        const double mhz = 10.0 + 0.1 * i;
        // Upper limits, looser from 11.5 MHz; a lower limit from 12.5 MHz on.
        const std::uint32_t direction = i >= 25 ? 0 : 1;
        points.push_back(FgPoint(mhz, i < 15 ? 1000 : 1100, 1, direction));
    }
    Use(points, 1);
    const std::vector<float> severity = Trace(EA_TRACE_SEVERITY);
    const std::vector<float> freq = Trace(EA_TRACE_FREQUENCY);
    // The factor right at an anchor, where the distance is zero: 1 + 7 * 0.2025 = 2.4175.
    const float peak = 1 + 7 * 0.45f * 0.45f;
    // Severity is normalised so that the largest value is 100. Since that largest value belongs to
    // the peak factor, multiplying by it recovers the factor of each point.
    auto factorAt = [&](int i) { return severity[static_cast<std::size_t>(i)] / 100.0f * peak; };
    EXPECT_NEAR(peak, factorAt(0), 1e-3) << "band start";
    EXPECT_NEAR(peak, factorAt(30), 1e-3) << "band end";
    EXPECT_NEAR(peak, factorAt(25), 1e-3) << "direction change";
    // Walking down, the step at 11.5 MHz is a tightening one (anchor 11.4); walking up it is not.
    EXPECT_NEAR(peak, factorAt(14), 1e-3) << "tightening towards lower frequencies";
    EXPECT_NEAR(1.0f, factorAt(7), 1e-3) << "a plain stretch";
    // At 11.9 MHz the point lies 0.5 MHz from the anchor at 11.4, outside the width of 0.45. An
    // anchor wrongly set at 11.5 would be only 0.4 away and raise the factor to about 1.0175,
    // which the tolerance would catch.
    EXPECT_NEAR(1.0f, factorAt(19), 1e-3) << "a plain stretch";
    // Point 2 is 0.2 MHz from the band start, leaving d = 0.25 and a factor of 1 + 7 * 0.0625 =
    // 1.4375. The distance is taken from the trace so that it carries the same float rounding.
    const float d = 0.45f - (freq[2] - freq[0]);
    EXPECT_NEAR(1 + 7 * d * d, factorAt(2), 1e-3);

    // A tightening upper threshold (lower level) moves the anchor.
    points.clear();
    for (int i = 0; i <= 30; ++i)
        points.push_back(FgPoint(10.0 + 0.1 * i, i < 15 ? 1100 : 1000, 1, 1));
    Use(points, 1);
    const std::vector<float> tightened = Trace(EA_TRACE_SEVERITY);
    // Point 15, at 11.5 MHz, is the first with the stricter level and so carries the anchor; point
    // 8, at 10.8 MHz, is out of reach of it and of the band start.
    EXPECT_NEAR(peak, tightened[15] / 100.0f * peak, 1e-3);
    EXPECT_NEAR(1.0f, tightened[8] / 100.0f * peak, 1e-3);
}

TEST_F(Fellgrave1Analysis, LargestSeverityZeroStaysZero)
{
    // Nothing exceeded, so the largest severity is 0 and normalising by it would give no number;
    // the values have to stay 0.
    Use({FgPoint(10, 1000, 0), FgPoint(11, 1000, 0)}, 4);
    for (float v : Trace(EA_TRACE_SEVERITY))
        EXPECT_EQ(0.0f, v);
}

TEST_F(Fellgrave1Analysis, SensitivityTables)
{
    EXPECT_FLOAT_EQ(0.45f, EAEdgeWidth(0));
    EXPECT_FLOAT_EQ(7.0f, EAEdgeGain(0));
    // Setting 9 lies past the end of the table and falls back to the width of setting 0; the
    // coefficient for a negative setting is 0.
    EXPECT_FLOAT_EQ(0.45f, EAEdgeWidth(9));
    EXPECT_FLOAT_EQ(1.25f, EAEdgeWidth(8));
    EXPECT_FLOAT_EQ(15.0f, EAEdgeGain(8));
    EXPECT_FLOAT_EQ(0.08f, EAPeakCoefficient(1));
    EXPECT_FLOAT_EQ(10.0f, EAPeakCoefficient(8));
    EXPECT_FLOAT_EQ(0.0f, EAPeakCoefficient(-1));
}

TEST_F(Fellgrave1Analysis, PeakSensitivityZeroLabelsNothing)
{
    m_settings->m_nSensitivity = 0;
    // The middle point stands out clearly with 4 between two values of 1, so only the sensitivity
    // of 0 can be what keeps it unlabelled.
    Use({FgPoint(10, 1000, 1), FgPoint(11, 1000, 4), FgPoint(12, 1000, 1)}, 4);
    for (int kind : {EA_TRACE_LABEL_EXCEEDED, EA_TRACE_LABEL_TRIGGERED, EA_TRACE_LABEL_SEVERITY})
        for (bool labelled : Labelled(kind))
            EXPECT_FALSE(labelled) << kind;
}

TEST_F(Fellgrave1Analysis, ThreeEqualNeighboursLeaveTheMiddleOut)
{
    ZP_CEAPeakFinder finder;
    // The arguments are the sensitivity setting, the largest value that will be added and the
    // frequency span; they have to match the points given to Add.
    ASSERT_TRUE(finder.Setup(4, 10, 100));
    // Gives 1, 10, 10, 10, 1: the middle value has no lower neighbour on either side, and the end
    // points are below theirs.
    for (int i = 0; i < 5; ++i)
        finder.Add(i >= 1 && i <= 3 ? 10.0f : 1.0f, 10.0f * i);
    finder.Find();
    EXPECT_FALSE(finder.IsPeak(2));
    EXPECT_FALSE(finder.IsPeak(0));
    EXPECT_FALSE(finder.IsPeak(4));
}

TEST_F(Fellgrave1Analysis, TwoEqualPeaksCloseTogetherAreBothLabelled)
{
    // Span 100 MHz, the peaks 5 MHz apart (within the tenth of the band).
    ZP_CEAPeakFinder finder;
    ASSERT_TRUE(finder.Setup(4, 10, 100));
    const float values[] = {1, 10, 1, 10, 1};
    const float freqs[] = {0, 40, 42.5f, 45, 100};
    // Neither of two equal heights is higher than the other, so neither suppresses the other
    // however close they are; the dip between them stays unlabelled.
    for (int i = 0; i < 5; ++i)
        finder.Add(values[i], freqs[i]);
    finder.Find();
    EXPECT_TRUE(finder.IsPeak(1));
    EXPECT_TRUE(finder.IsPeak(3));
    EXPECT_FALSE(finder.IsPeak(2));
}

TEST_F(Fellgrave1Analysis, LowerPeakSuppressedByDistanceRule)
{
    ZP_CEAPeakFinder finder;
    // Setting 1: K = 0.08 * 10 / 100; a peak of 9 at 100 MHz, 90 MHz past the band of the peak of 10:
    // penalty 0.008 * 8100 keeps it; a peak of 6 within the band of the peak of 10 goes.
    ASSERT_TRUE(finder.Setup(1, 10, 100));
    // The band is a tenth of the span, 10 MHz. The 6 lies 6 MHz from the 10 and gets no relief
    // from distance, while for the 9 the penalty of 0.008 * 8100 = 64.8 exceeds the whole height
    // of the 10.
    const float values[] = {10, 1, 6, 1, 1, 1, 1, 1, 1, 9};
    const float freqs[] = {0, 3, 6, 20, 30, 40, 50, 60, 70, 100};
    for (int i = 0; i < 10; ++i)
        finder.Add(values[i], freqs[i]);
    finder.Find();
    EXPECT_TRUE(finder.IsPeak(0));
    EXPECT_FALSE(finder.IsPeak(2)) << "within the band of a higher peak";
    EXPECT_TRUE(finder.IsPeak(9)) << "far from it";
}

TEST_F(Fellgrave1Analysis, OneFrequencyAtAQuarterOfTheHeightIsLabelled)
{
    // A record of one frequency: span 0, no division by it.
    ZP_CEAPeakFinder finder;
    // The single value 2 is exactly a quarter of the largest value 8, so this also pins that the
    // limit itself is included.
    ASSERT_TRUE(finder.Setup(4, 8, 0));
    finder.Add(2, 10);
    finder.Find();
    EXPECT_TRUE(finder.IsPeak(0));

    Use({FgPoint(10, 1000, 2)}, 4);
    const std::vector<float> labels = Trace(EA_TRACE_LABEL_SEVERITY);
    ASSERT_EQ(1u, labels.size());
    // A label trace carries the frequency in MHz, not the height: the exceeded value here would be
    // 50 percent, but the label reads 10.
    EXPECT_FLOAT_EQ(10.0f, labels[0]);
    EXPECT_FLOAT_EQ(10.0f, Trace(EA_TRACE_LABEL_EXCEEDED)[0]);
}

TEST_F(Fellgrave1Analysis, SensitivitiesKeptOnlyWhileTheFlagIsSet)
{
    m_settings->m_nSensitivity = 7;
    m_settings->m_nEdgeSensitivity = 2;
    // Destroying the settings object is what writes it to the store, and constructing one reads it
    // back, so the test goes through both by ending and starting lifetimes.
    m_settings.reset(); // flag off: stored nothing but the flag
    {
        ZP_CEAPeakLabelSettings again;
        EXPECT_FALSE(again.m_bSave);
        // The 7 set before was not stored, so the default of 4 comes back.
        EXPECT_EQ(4, again.m_nSensitivity);
        again.m_bSave = true;
        again.m_nSensitivity = 7;
        again.m_nEdgeSensitivity = 2;
    }
    // Built after the block has ended, when the previous object has already stored its values with
    // the flag set.
    ZP_CEAPeakLabelSettings kept;
    EXPECT_TRUE(kept.m_bSave);
    EXPECT_EQ(7, kept.m_nSensitivity);
    EXPECT_EQ(2, kept.m_nEdgeSensitivity);
    m_settings = std::make_unique<ZP_CEAPeakLabelSettings>();
}
} // namespace
