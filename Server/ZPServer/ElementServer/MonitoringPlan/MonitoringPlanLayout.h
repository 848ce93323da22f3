// The stored form of a measurement slot: one column per field in the table "MONITORING_PLAN_MEAS_TAG",
// whose rows are the stored slots of every plan (and of the dense record array the benchmark compares).
#pragma once

#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlanRecords.h"

#include "ObjectStore/RecordLayout.h"

// Describes three record types to the object store. Each specialisation pairs a record name with a
// Describe that hands the builder a name and a member pointer for each field. The two limit
// records come first because the slot's description includes them as nested fields. The names are
// plain strings kept apart from the members, so renaming a member in C++ leaves its stored name as
// it was.
template <> struct zp::objectstore::RecordTraits<MONITORING_PLAN_MEAS_LIMIT_TAG>
{
    static constexpr const char* kName = "MONITORING_PLAN_MEAS_LIMIT_TAG";
    static void Describe(Builder<MONITORING_PLAN_MEAS_LIMIT_TAG>& b)
    {
        using L = MONITORING_PLAN_MEAS_LIMIT_TAG;
        b.Field("state", &L::state);
        b.Field("relationalOp", &L::relationalOp);
        b.Field("level", &L::level);
        b.Field("time", &L::time);
        b.Field("numViolations", &L::numViolations);
        b.Field("resetTime", &L::resetTime);
    }
};

template <> struct zp::objectstore::RecordTraits<MONITORING_PLAN_ARCH_LIMIT_TAG>
{
    static constexpr const char* kName = "MONITORING_PLAN_ARCH_LIMIT_TAG";
    static void Describe(Builder<MONITORING_PLAN_ARCH_LIMIT_TAG>& b)
    {
        using A = MONITORING_PLAN_ARCH_LIMIT_TAG;
        b.Field("state", &A::state);
        b.Field("statID", &A::statID);
        b.Field("relationalOp", &A::relationalOp);
        b.Field("level", &A::level);
    }
};

template <> struct zp::objectstore::RecordTraits<MONITORING_PLAN_MEAS_TAG>
{
    static constexpr const char* kName = "MONITORING_PLAN_MEAS_TAG";
    static void Describe(Builder<MONITORING_PLAN_MEAS_TAG>& b)
    {
        using M = MONITORING_PLAN_MEAS_TAG;
        // present and enabled are separate fields because a slot can be stored while present is 0.
        b.Field("present", &M::present);
        b.Field("measID", &M::measID);
        b.Field("enabled", &M::enabled);
        b.Field("percentile", &M::percentile);
        b.Field("freq", &M::freq);
        b.Field("dwellTime", &M::dwellTime);
        b.Field("rbw", &M::rbw);
        b.Field("vbw", &M::vbw);
        b.Field("detMode", &M::detMode);
        // The member pointer has the type of an array of four, so the builder learns the extent
        // from the type and no index appears here.
        b.Field("measLimit", &M::measLimit);
        b.Field("archLimit", &M::archLimit);
    }
};
