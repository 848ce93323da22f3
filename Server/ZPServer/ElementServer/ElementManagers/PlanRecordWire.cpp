// The plan records between the wire and the server.
#include "Server/ZPServer/ElementServer/ElementManagers/PlanRecordWire.h"

#include <algorithm>
#include <iterator>

namespace zp::server
{
using zp::com::CBstr;

// Turns the server's plan records into the wire's and back, field by field. The wire has signed
// fields where the server's are unsigned, so values cross as the same bits: a revision of 40000
// leaves as -25536 and plan_rev_from_wire makes it 40000 again. plan_header_from_wire and
// plan_meas_from_wire start from a fresh record and overwrite what was sent; the list functions
// apply the single-record ones in order.
Zephrin::Brenmarsh::MONITORING_PLAN_REV_TAG plan_rev_to_wire(const MONITORING_PLAN_REV_TAG& r)
{
    return {static_cast<short>(r.majorRevNumber), static_cast<short>(r.minorRevNumber)};
}

MONITORING_PLAN_REV_TAG plan_rev_from_wire(const Zephrin::Brenmarsh::MONITORING_PLAN_REV_TAG& r)
{
    return {static_cast<std::uint16_t>(r.majorRevNumber), static_cast<std::uint16_t>(r.minorRevNumber)};
}

Zephrin::Brenmarsh::MONITORING_PLAN_HEADER_TAG plan_header_to_wire(const MONITORING_PLAN_HEADER_TAG& h)
{
    Zephrin::Brenmarsh::MONITORING_PLAN_HEADER_TAG w;
    w.version = plan_rev_to_wire(h.version);
    w.enabled = h.enabled;
    w.createDate = h.createDate;
    // A null user name goes out as an empty string, since the wire's string has no null; the
    // receiver cannot tell the two apart.
    w.createUserID = h.createUserID ? std::string(zp::com::BstrView(h.createUserID)) : std::string();
    w.lastModifiedDate = h.lastModifiedDate;
    w.lastModifiedUserID =
        h.lastModifiedUserID ? std::string(zp::com::BstrView(h.lastModifiedUserID)) : std::string();
    w.ackRequired.assign(std::begin(h.ackRequired), std::end(h.ackRequired));
    return w;
}

// The returned header borrows its two user names from `users`, whose CBstr objects own them. It
// must not go through free_header_strings, and reassigning or ending `users` leaves its pointers
// dangling.
MONITORING_PLAN_HEADER_TAG plan_header_from_wire(const Zephrin::Brenmarsh::MONITORING_PLAN_HEADER_TAG& w,
                                                 CBstr (&users)[2])
{
    MONITORING_PLAN_HEADER_TAG h = fresh_header();
    h.version = plan_rev_from_wire(w.version);
    h.enabled = w.enabled;
    h.createDate = w.createDate;
    h.lastModifiedDate = w.lastModifiedDate;
    users[0] = CBstr(w.createUserID);
    users[1] = CBstr(w.lastModifiedUserID);
    h.createUserID = users[0].Get();
    h.lastModifiedUserID = users[1].Get();
    // Entries the caller did not send keep the fresh value.
    for (std::size_t k = 0; k < std::size(h.ackRequired) && k < w.ackRequired.size(); ++k)
        h.ackRequired[k] = w.ackRequired[k];
    return h;
}

Zephrin::Brenmarsh::MONITORING_PLAN_MEAS_TAG plan_meas_to_wire(const MONITORING_PLAN_MEAS_TAG& m)
{
    Zephrin::Brenmarsh::MONITORING_PLAN_MEAS_TAG w;
    w.present = m.present;
    w.measID = static_cast<short>(m.measID);
    w.enabled = m.enabled;
    w.percentile = m.percentile;
    w.freq = m.freq;
    w.dwellTime = static_cast<int>(m.dwellTime);
    w.rbw = m.rbw;
    w.vbw = m.vbw;
    w.detMode = m.detMode;
    // Each threshold is sent, set or not, because an entry is known by its position alone; leaving
    // one out would shift the rest.
    for (const MONITORING_PLAN_MEAS_LIMIT_TAG& l : m.measLimit)
        w.measLimit.push_back({l.state, l.relationalOp, l.level, static_cast<int>(l.time),
                               static_cast<short>(l.numViolations), static_cast<int>(l.resetTime)});
    for (const MONITORING_PLAN_ARCH_LIMIT_TAG& a : m.archLimit)
        w.archLimit.push_back({a.state, static_cast<short>(a.statID), a.relationalOp, a.level});
    return w;
}

MONITORING_PLAN_MEAS_TAG plan_meas_from_wire(const Zephrin::Brenmarsh::MONITORING_PLAN_MEAS_TAG& w)
{
    MONITORING_PLAN_MEAS_TAG m = fresh_measurement();
    m.present = w.present;
    m.measID = static_cast<std::uint16_t>(w.measID);
    m.enabled = w.enabled;
    m.percentile = w.percentile;
    m.freq = w.freq;
    m.dwellTime = static_cast<std::uint32_t>(w.dwellTime);
    m.rbw = w.rbw;
    m.vbw = w.vbw;
    m.detMode = w.detMode;
    // Bounded by both sizes: a longer list is cut at the server's array, and a list of two entries
    // sets thresholds 0 and 1 and leaves the others as fresh_measurement made them.
    for (std::size_t i = 0; i < std::size(m.measLimit) && i < w.measLimit.size(); ++i)
    {
        const Zephrin::Brenmarsh::MONITORING_PLAN_MEAS_LIMIT_TAG& l = w.measLimit[i];
        m.measLimit[i].state = l.state;
        m.measLimit[i].relationalOp = l.relationalOp;
        m.measLimit[i].level = l.level;
        m.measLimit[i].time = static_cast<std::uint32_t>(l.time);
        m.measLimit[i].numViolations = static_cast<std::uint16_t>(l.numViolations);
        m.measLimit[i].resetTime = static_cast<std::uint32_t>(l.resetTime);
    }
    for (std::size_t i = 0; i < std::size(m.archLimit) && i < w.archLimit.size(); ++i)
    {
        const Zephrin::Brenmarsh::MONITORING_PLAN_ARCH_LIMIT_TAG& a = w.archLimit[i];
        m.archLimit[i].state = a.state;
        m.archLimit[i].statID = static_cast<std::uint16_t>(a.statID);
        m.archLimit[i].relationalOp = a.relationalOp;
        m.archLimit[i].level = a.level;
    }
    return m;
}

// Slot i of the plan becomes element i of the sequence. Slots are not filtered by their `present`
// field, so positions stay true.
Zephrin::Brenmarsh::PlanMeasSeq plan_slots_to_wire(const std::vector<MONITORING_PLAN_MEAS_TAG>& slots)
{
    Zephrin::Brenmarsh::PlanMeasSeq w;
    w.reserve(slots.size());
    for (const MONITORING_PLAN_MEAS_TAG& m : slots)
        w.push_back(plan_meas_to_wire(m));
    return w;
}

// Operators, times and statistic ids do not travel in the short form: a threshold is reduced to
// its state and level.
Zephrin::Brenmarsh::MONITORING_PLAN_MEAS_SHORT_TAG plan_short_to_wire(const MONITORING_PLAN_MEAS_SHORT_TAG& m)
{
    Zephrin::Brenmarsh::MONITORING_PLAN_MEAS_SHORT_TAG w;
    w.enabled = m.enabled;
    w.freq = m.freq;
    for (const auto& limit : m.measLimit)
        w.measLimit.push_back({limit.state, limit.level});
    for (const auto& limit : m.archLimit)
        w.archLimit.push_back({limit.state, limit.level});
    return w;
}

int plan_short_list_to_wire(const std::vector<MONITORING_PLAN_MEAS_SHORT_TAG>& records, LONG count,
                            Zephrin::Brenmarsh::PlanMeasShortSeq& plan)
{
    // A count outside the vector is pulled in: with four records, -1 gives 0, 3 gives 3 and 9
    // gives 4. The returned number is therefore the size of `plan`.
    const auto n = static_cast<std::size_t>(std::clamp<LONG>(count, 0, static_cast<LONG>(records.size())));
    plan.clear();
    plan.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        plan.push_back(plan_short_to_wire(records[i]));
    return static_cast<int>(n);
}
} // namespace zp::server
