/*
 * Puts the event log's texts into the client's string table, where the list, the dialogs and the
 * export look them up by id. AddEventStrings may be called from any place that needs the texts,
 * and as often as wanted, because a static local does the work on the first call.
 */
#include "Client/Aldmoor/Events/EventStrings.h"

#include "Ui/StringTable.h"

void AddEventStrings()
{
    // The initializer runs once, on the first call that reaches it; the language makes other
    // threads wait until it is done. Later calls only pass the finished static.
    static const bool added = []
    {
        // Some entries are more than display texts. EventTypeText compares an event's type with
        // the four threshold texts and with "Alarm Cleared", so a new wording here would stop
        // those events from being recognized. The threshold ids must also stay consecutive, since
        // that code adds 0 to 3 to the first one.
        zp::ui::CStringTable::Instance().Add({
            {IDS_EVENT_COL_TYPE, "Event Type          "},
            {IDS_EVENT_COL_SOURCE, "Source"},
            {IDS_EVENT_COL_DATE, "Date/Time"},
            {IDS_EVENT_COL_ID, "Event ID"},
            {IDS_EVENT_LINE_END, " \r\n"},
            {IDS_EVENT_RANGE_SEPARATOR, " - "},
            {IDS_EVENT_AFTER_NOT_BEFORE, "After date must be less than Before date"},
            {IDS_EVENT_NO_SERVER, "Can not connect to Event Server  (%1)"},
            {IDS_EVENT_CONFIGURATION_MODIFIED, "Configuration Modified"},
            {IDS_EVENT_HARDWARE_FAILURE, "Hardware Failure"},
            {IDS_EVENT_CONFIGURATION_ERROR, "Configuration Error"},
            {IDS_EVENT_NEW_DEVICE, "New Device"},
            {IDS_EVENT_COMMUNICATIONS_ERROR, "Communications Error"},
            {IDS_EVENT_FAN_FAILURE, "Fan Failure"},
            {IDS_EVENT_CALIBRATION_REQUIRED, "Calibration Required"},
            {IDS_EVENT_THRESHOLD_ENABLED, "Threshold Enabled/Disabled"},
            {IDS_EVENT_THRESHOLD_1, "Threshold 1 Violation"},
            {IDS_EVENT_THRESHOLD_1 + 1, "Threshold 2 Violation"},
            {IDS_EVENT_THRESHOLD_1 + 2, "Threshold 3 Violation"},
            {IDS_EVENT_THRESHOLD_1 + 3, "Threshold 4 Violation"},
            {IDS_EVENT_INTERVAL_VIOLATION, "Threshold Interval Violation"},
            {IDS_EVENT_MEASUREMENT_OVERRANGE, "Measurement Overrange"},
            {IDS_EVENT_HEALTH_STATUS, "Health Status"},
            {IDS_EVENT_ALARM_CLEARED, "Alarm Cleared"},
            {IDS_EVENT_PLAN_MODIFIED, "Monitoring Plan Modified"},
            {IDS_EVENT_PURGE, "Performance Data Purge"},
            {IDS_EVENT_REPORT_TITLE, "Event Report"},
            {IDS_EVENT_REPORT_HEADER, "%s  Events Report"},
            {IDS_EVENT_EXPORT_NO_SERVER, "There was an error connecting to the server machine.  Please "
                                         "contact your system administrator."},
            {IDS_EVENT_EXPORT_FILTER, "Comma Delimited Format (*.csv) | *.csv ||"},
            {IDS_EVENT_EXPORT_EXT, "csv"},
            {IDS_EVENT_BAD_SEGMENT,
             "The event server sent a page of events in a form the client cannot read."},
            {IDS_EVENT_EXPORT_WRITE_FAILED, "The export file %1 could not be written."},
        });
        return true;
    }();
    (void)added;
}
