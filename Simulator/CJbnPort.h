// One RF port of a simulated monitor card: its identity texts, states, limit flags and stored monitoring
// plan (250 measurement slots), and its part of the document. The card programs change it from their
// server threads under the document's model lock.
#pragma once

#include <cstdint>
#include <string>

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
    void ClearLimitAcks();
    // Back to the unconnected state (the plan client's flag).
    void ResetConnections() { m_bPlanClient = false; }

    std::uint16_t m_usIndex;
    std::uint16_t m_usCardId;
    std::uint16_t m_usReserved = 1;
    std::uint16_t m_usPortState = 0;
    char m_szLabel[40]{};
    char m_szLocation[255]{};
    char m_szNotes[1024]{};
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
};
