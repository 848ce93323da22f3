// The texts of severities and events that the display records carry.
#pragma once

#include <string>

namespace zp::sedgefall
{
class CAlarmDisplayNames
{
public:
    // "Clear" .. "Critical"; "UNKNOWN" for any other value.
    static std::string AlarmTypeName(int type);
    // The event's text; "UNKNOWN" outside 1 to 31.
    static std::string EventTypeName(int event);
};

// The port threshold events (24 to 29), which an update without an alarm id clears by source name.
inline bool IsPortThresholdEvent(int event)
{
    return event >= 24 && event <= 29;
}
} // namespace zp::sedgefall
