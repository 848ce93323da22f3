// The monitoring-plan records of the server's type library (little-endian, natural alignment; the offsets
// and sizes are part of the interface), the defaults of a fresh slot and a fresh header, the comparison of
// two slots and the conversion to and from the card driver's measurement record.
#pragma once

#include "Com/Bstr.h"

#include <cstddef>
#include <cstdint>

struct JBN1MonMeasStc;

// A plan revision, shown as "%d.%d" (major, minor).
struct MONITORING_PLAN_REV_TAG
{
    std::uint16_t majorRevNumber;
    std::uint16_t minorRevNumber;
};
static_assert(sizeof(MONITORING_PLAN_REV_TAG) == 4);

// The same revision under the names that data records and snapshot logs use.
struct MonPlanRev_t
{
    std::uint16_t uMajorRevNo;
    std::uint16_t uMinorRevNo;
};
static_assert(sizeof(MonPlanRev_t) == 4);

// The header of a plan. The two user names are BSTRs: get_header allocates them, the receiver frees them
// (free_header_strings).
struct MONITORING_PLAN_HEADER_TAG
{
    MONITORING_PLAN_REV_TAG version;
    std::int32_t enabled;    // sent to the card as the port's monitoring state
    std::int32_t createDate; // seconds since 1970, UTC
    BSTR createUserID;
    std::int32_t lastModifiedDate; // seconds since 1970, UTC
    BSTR lastModifiedUserID;
    std::int32_t ackRequired[5]; // thresholds 1 to 4, then the interval threshold; sent as the limit types
};

// One threshold of a measurement (32 bytes).
struct MONITORING_PLAN_MEAS_LIMIT_TAG
{
    std::int16_t state;
    std::int16_t relationalOp; // 1 trips above the level, 0 below
    double level;              // dBmV
    std::uint32_t time;
    std::uint16_t numViolations;
    std::uint32_t resetTime;
};
static_assert(sizeof(MONITORING_PLAN_MEAS_LIMIT_TAG) == 32);
static_assert(offsetof(MONITORING_PLAN_MEAS_LIMIT_TAG, level) == 8);
static_assert(offsetof(MONITORING_PLAN_MEAS_LIMIT_TAG, numViolations) == 20);
static_assert(offsetof(MONITORING_PLAN_MEAS_LIMIT_TAG, resetTime) == 24);

// The interval threshold of a measurement (16 bytes).
struct MONITORING_PLAN_ARCH_LIMIT_TAG
{
    std::int16_t state;
    std::uint16_t statID; // 0 average, 1 maximum, 2 minimum
    std::int16_t relationalOp;
    double level;
};
static_assert(sizeof(MONITORING_PLAN_ARCH_LIMIT_TAG) == 16);

// One measurement slot (184 bytes).
struct MONITORING_PLAN_MEAS_TAG
{
    std::int32_t present; // 1 the slot holds a measurement, 0 free
    std::uint16_t measID; // the slot index
    std::int16_t enabled;
    std::int16_t percentile;
    double freq;             // MHz
    std::uint32_t dwellTime; // microseconds
    std::int16_t rbw;
    std::int16_t vbw;
    std::int16_t detMode; // 0 minimum, non-zero maximum
    MONITORING_PLAN_MEAS_LIMIT_TAG measLimit[4];
    MONITORING_PLAN_ARCH_LIMIT_TAG archLimit[1];
};
static_assert(sizeof(MONITORING_PLAN_MEAS_TAG) == 184);
static_assert(offsetof(MONITORING_PLAN_MEAS_TAG, freq) == 16);
static_assert(offsetof(MONITORING_PLAN_MEAS_TAG, dwellTime) == 24);
static_assert(offsetof(MONITORING_PLAN_MEAS_TAG, detMode) == 32);
static_assert(offsetof(MONITORING_PLAN_MEAS_TAG, measLimit) == 40);
static_assert(offsetof(MONITORING_PLAN_MEAS_TAG, archLimit) == 168);

// The short forms: what a viewer needs to draw the limit lines of a trace (16 and 96 bytes).
struct MONITORING_PLAN_MEAS_LIMIT_SHORT_TAG
{
    std::int16_t state;
    double level;
};
struct MONITORING_PLAN_ARCH_LIMIT_SHORT_TAG
{
    std::int16_t state;
    double level;
};
struct MONITORING_PLAN_MEAS_SHORT_TAG
{
    std::int16_t enabled;
    double freq;
    MONITORING_PLAN_MEAS_LIMIT_SHORT_TAG measLimit[4];
    MONITORING_PLAN_ARCH_LIMIT_SHORT_TAG archLimit[1];
};
static_assert(sizeof(MONITORING_PLAN_MEAS_LIMIT_SHORT_TAG) == 16);
static_assert(sizeof(MONITORING_PLAN_ARCH_LIMIT_SHORT_TAG) == 16);
static_assert(sizeof(MONITORING_PLAN_MEAS_SHORT_TAG) == 96);
static_assert(offsetof(MONITORING_PLAN_MEAS_SHORT_TAG, measLimit) == 16);
static_assert(offsetof(MONITORING_PLAN_MEAS_SHORT_TAG, archLimit) == 80);

namespace zp::server
{
// The slots of a port's working plan.
inline constexpr std::uint32_t kPortPlanSlots = 250;

// A fresh slot: free, dwell 20, RBW 2, VBW 3, maximum detector, thresholds off and tripping above with
// time 1.
MONITORING_PLAN_MEAS_TAG fresh_measurement();
// A fresh header: revision 0.0, disabled, no dates, null users, every acknowledgement flag 1.
MONITORING_PLAN_HEADER_TAG fresh_header();
// Frees the two user names of a header filled by get_header (and nulls them).
void free_header_strings(MONITORING_PLAN_HEADER_TAG& header);

// Two frequencies or levels are equal when they differ by at most 0.0001.
bool plan_values_equal(double a, double b);
// Every field of the two slots alike (the doubles by plan_values_equal).
bool measurements_equal(const MONITORING_PLAN_MEAS_TAG& a, const MONITORING_PLAN_MEAS_TAG& b);
// The fields whose change moves the major revision: present, enabled, frequency.
bool measurement_major_fields_equal(const MONITORING_PLAN_MEAS_TAG& a, const MONITORING_PLAN_MEAS_TAG& b);
// The short form of a slot.
MONITORING_PLAN_MEAS_SHORT_TAG short_measurement(const MONITORING_PLAN_MEAS_TAG& m);

// The card record of a slot (present is not sent) and back (present becomes the card's enabled word).
JBN1MonMeasStc to_card_measurement(const MONITORING_PLAN_MEAS_TAG& m);
MONITORING_PLAN_MEAS_TAG from_card_measurement(const JBN1MonMeasStc& card);
} // namespace zp::server
