/*
 * Turns severity and event numbers into text by using the number as a table index after a range
 * check. A text's position is its code, so an entry inserted in the middle shifts the text of
 * every later code.
 */
#include "AlarmDisplayNames.h"

#include <array>

namespace zp::sedgefall
{
std::string CAlarmDisplayNames::AlarmTypeName(int type)
{
    static constexpr std::array<const char*, 6> kNames = {"UNKNOWN", "Clear", "Warning",
                                                          "Minor",   "Major", "Critical"};
    // Negative values are refused before the cast to size_t, which would turn -1 into a huge
    // index; 5 gives "Critical", 6 "UNKNOWN".
    if (type < 0 || type >= static_cast<int>(kNames.size()))
        return "UNKNOWN";
    return kNames[static_cast<std::size_t>(type)];
}

std::string CAlarmDisplayNames::EventTypeName(int event)
{
    // Texts repeat (1, 8, 16, 21 and 31 read the same), so a text can't be turned back into its
    // event. Entries 24 to 29 must stay in step with IsPortThresholdEvent.
    static constexpr std::array<const char*, 32> kNames = {
        "UNKNOWN",
        "Configuration Modified",
        "Alarm Ack",
        "Alarm Silenced",
        "User Login",
        "User Logout",
        "Security Violation",
        "Server Shutdown Startup",
        "Configuration Modified",
        "Hardware Failure",
        "Configuration Error",
        "Online/Offline",
        "New Device",
        "Communication Error",
        "Fan Failure",
        "Health Status",
        "Configuration Modified",
        "Hardware Failure",
        "Configuration Error",
        "Communication Failure",
        "Calibration Required",
        "Configuration Modified",
        "Threshold Enabled/Disabled",
        "Measurement Overrange",
        "Threshold Violation",
        "Threshold 1 Violation",
        "Threshold 2 Violation",
        "Threshold 3 Violation",
        "Threshold 4 Violation",
        "Threshold Interval Violation",
        "Communication Failure",
        "Configuration Modified",
    };
    if (event < 1 || event >= static_cast<int>(kNames.size()))
        return "UNKNOWN";
    return kNames[static_cast<std::size_t>(event)];
}
} // namespace zp::sedgefall
