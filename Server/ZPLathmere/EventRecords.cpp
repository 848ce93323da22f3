/*
 * Registers the event log's four stored classes with the object store and turns an event type into
 * its display text. The lookup works on the whole value, not bit by bit, and hands out references
 * into tables that live inside the function.
 */
#include "Server/ZPLathmere/EventRecords.h"

#include <map>

namespace zp::lathmere
{
ZP_REGISTER_PERSISTENT(CEvent)
ZP_REGISTER_PERSISTENT(CEventCollection)
ZP_REGISTER_PERSISTENT(CMaintenance)
ZP_REGISTER_PERSISTENT(CEventSender)

const std::string& EventTypeDisplayName(LONG typeOfEvent)
{
    // Both the map and the empty string are static because the caller gets a reference; a local or
    // temporary string would be gone on return.
    static const std::map<LONG, std::string> names = {
        {0x1, "Security Violation"},
        {0x2, "Online/Offline"},
        {0x4, "Online/Offline"},
        {0x8, "Hardware Failure"},
        {0x10, "Fan Failure"},
        {0x20, "Configuration Error"},
        {0x40, "Communication Error"},
        {0x80, "Calibration Required"},
        {0x100, "Measurement Overrange"},
        {0x200, "Configuration Modified"},
        {0x400, "Health Status"},
        {0x800, "Threshold Violation"},
        {0x1000, "New Device"},
        {0x2000, "Threshold Enabled/Disabled"},
        {0x4000, "QNB Event Overflow"},
        {0x8000, "QNB Event Notify Mark Reached"},
        {0x10000, "Internal Event"},
        {0x20000, "Alarm Cleared"},
        {0x40000, "Server Reboot"},
        {0x100000, "Service Account Login"},
        {0x200000, "Threshold 1 Violation"},
        {0x400000, "Threshold 2 Violation"},
        {0x800000, "Threshold 3 Violation"},
        {0x1000000, "Threshold 4 Violation"},
        {0x2000000, "Interval Threshold Violation"},
        {0x4000000, "Alarm Cleared"},
        {0x8000000, "Monitoring Plan Change"},
        {0x10000000, "Purge Port History"},
    };
    static const std::string none;
    const auto it = names.find(typeOfEvent);
    // 0x2 gives "Online/Offline", but 0x6 is not a key although 0x2 and 0x4 both are, so it gives
    // the empty string.
    return it == names.end() ? none : it->second;
}
} // namespace zp::lathmere
