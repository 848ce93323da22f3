// One RF port of a simulated monitor card: its identity texts, states, limit flags and stored monitoring
// plan (250 measurement slots), and its part of the document. The card programs change it from their
// server threads under the document's model lock.
#pragma once

#include "Interfaces/Device/DeviceFieldSizes.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Simulator/SimTrace.h"

class CSimArchive;

struct SimMeasLimit
{
    std::int32_t nState = 1;
    std::int32_t nRelOp = 0;
    double dLevel = 60.0;
    std::uint32_t ulTime = 0;
    std::int32_t nViolations = 0;
    std::uint32_t ulResetTime = 0;
};

// What threshold k of a port answers to the host's statistics request (JBN1EVTSVR): a record from start to
// stop over the scans at n frequencies, the values made by the simulator (CJbnPort::ThresholdStatPoint);
// n 0: the card keeps none for it. Set only by the headless command "thresholdstats" (not in the document).
struct SimThresholdStats
{
    std::uint32_t ulStartTime = 0;
    std::uint32_t ulStopTime = 0;
    std::uint16_t usNumScans = 0;
    std::uint16_t usNumPoints = 0;
};

// One frequency of a threshold's statistics as the card reports it (the wire's eleven values, in order).
struct SimThresholdPoint
{
    std::uint16_t usFrequency; // 5 kHz units
    std::int16_t nThreshold;   // hundredths of a dBmV
    std::uint16_t usStat1;
    std::uint16_t usStat2;
    std::uint16_t usStat3;
    std::uint16_t usDirection; // nonzero: an upper limit
    std::uint16_t usViolated;
    std::int16_t nMinimum; // tenths of a dBmV
    std::int16_t nMaximum;
    std::int16_t nAverage;
    std::uint16_t usExceeded; // scans in which the level passed the threshold
};

struct SimArchLimit
{
    std::int32_t nState = 1;
    std::int32_t nStatId = 0;
    double dLevel = 60.0;
    std::int32_t nRelOp = 0;
};

// A measurement slot; slot i holds the measurement whose id is i.
struct SimMeasurement
{
    std::uint32_t ulMeasId = 0;
    std::int32_t nEnabled = 0;
    double dFreq = 5.0;
    std::uint32_t ulDwell = 2000;
    std::int32_t nRBW = 0;
    std::int32_t nVBW = 0;
    std::int32_t nDetMode = 0;
    SimMeasLimit limits[4];
    SimArchLimit archLimit;
};

class CJbnPort
{
public:
    static constexpr int kMeasSlots = 250;
    static constexpr int kLimits = 5;

    CJbnPort(std::uint16_t usCardId, std::uint16_t usIndex);

    void Serialize(CSimArchive& ar);

    // Marks limit k (0 to 4) violated or not; false for another k.
    bool SetLimitViolated(int k, bool bViolated);
    // Frequency i of a threshold's statistics: every 0.2 MHz from 5 MHz, an upper limit at 10.00 dBmV that
    // the odd frequencies passed in every scan (maximum 15.0 dBmV) and the even ones never (8.0).
    static SimThresholdPoint ThresholdStatPoint(int i, std::uint16_t usNumScans);
    void ClearLimitAcks();
    // Acknowledges limit k: violated cleared, acknowledged set; false (nothing changed) for k of 5 or more.
    bool AckLimit(int k);
    // Every violated limit becomes acknowledged.
    void AckAllLimits();
    // True when k names one of the five limits.
    static bool IsValidLimit(int k) { return k >= 0 && k < kLimits; }

    // The plan (callers hold the model lock, which is the plan's lock: nobody holds it while waiting for
    // the network, so a store never waits long and never goes on without it).
    // Put: the revision, then each measurement whose id is below 250 into the slot of that id with its
    // frequency cut to 0.005 MHz; ids of 250 or more are skipped; the count becomes the number of slots
    // whose enabled field is exactly 1. Slots the plan does not name keep their contents.
    void PutPlan(std::uint32_t ulMajor, std::uint32_t ulMinor, std::span<const SimMeasurement> meas);
    // Init: every slot back to its default (disabled) and the count 250, so that Get lists all 250.
    void InitPlan();
    // Get: the enabled slots in id order when the count is theirs (a stored plan); otherwise (after Init)
    // the first count slots in slot order.
    std::vector<const SimMeasurement*> GetPlan() const;
    // The synthetic points of the plan, in slot order, one per slot whose enabled field is not 0 and whose
    // frequency is finite (caller
    // holds the model lock): the calling thread's random source seeded from the counter; a level of
    // r / 1000 + 3.0 between 26.5 and 27.5 MHz, else r / 100 - 33.0 (r = 1 to 1000), plus the test-point
    // compensation; then five picks, each raising a level below 0 by 20 dB.
    std::vector<SimPlanPoint> BuildPlanPoints() const;
    // f cut to a multiple of 0.005 MHz: trunc((f + 0.0005) x 200) / 200, computed in 64 bits.
    static double CutFrequency(double f);
    // Back to the unconnected state (the plan client's flag).
    void ResetConnections() { m_bPlanClient = false; }

    std::uint16_t m_usIndex;
    std::uint16_t m_usCardId;
    std::uint16_t m_usReserved = 1;
    std::uint16_t m_usPortState = 0;
    char m_szLabel[zp::device::kLabelField]{};
    char m_szLocation[zp::device::kLocationField]{};
    char m_szNotes[zp::device::kNotesField]{};
    double m_dTestPntComp;
    double m_dMaxInputPower = 50.0;
    std::uint32_t m_ulUID = 0;
    std::uint16_t m_usMonState = 0;
    std::uint16_t m_usLimitState = 0;
    std::uint16_t m_usLimitType[kLimits] = {1, 1, 1, 1, 1};
    bool m_bLimitViolated[kLimits] = {};
    bool m_bLimitAcked[kLimits] = {};
    std::uint32_t m_ulPlanMajor = 0;
    std::uint32_t m_ulPlanMinor = 0;
    std::uint32_t m_ulMeasCount = 0;
    SimMeasurement m_meas[kMeasSlots];
    bool m_bHistoryDataAvail = true;
    bool m_bPlanClient = false;
    static constexpr int kThresholds = 4;
    static constexpr int kMaxStatPoints = 250;
    SimThresholdStats m_thresholdStats[kThresholds];
};
