/*
 * Fills the process's string table with the alarm texts, each under its id from the header, so
 * that they can be loaded by number. The event texts and the performance history texts go in
 * first. The whole job hangs on one static flag, so callers may ask for the texts as often as they
 * like and the table is filled by the first call. Some texts carry placeholders, in two styles,
 * and each must go to a formatter that knows its style.
 */
#include "Client/Aldmoor/Alarms/AlarmStrings.h"

#include "Client/Aldmoor/Events/EventStrings.h"
#include "Client/Aldmoor/PerformanceHistoryLaunch.h"
#include "Ui/StringTable.h"

void AddAlarmStrings()
{
    // The initialiser of a local static runs once, at the first call, and the language makes other
    // threads wait for it. Later calls skip the lambda, so the groups below are not added a second
    // time from here.
    static const bool added = []
    {
        // Brings in the names of the four threshold violations, ids 46195 to 46198. The list below
        // has no entry for them, so without this call they would have no text from here.
        AddEventStrings();
        AddPerformanceHistoryStrings(); // the history viewer's ProgID (46152)
        // Two placeholder styles occur here and cannot be swapped. "%1" marks the first inserted
        // text, and the server response message uses it twice for the same value. "%s" and "%#x"
        // are printf formats: "%#x" turns 0x80004005 into "0x80004005". A changed text must keep
        // its placeholders, as the calling code supplies arguments to match. The two logged-off
        // ids carry the same words, so a change to one normally belongs in the other too.
        zp::ui::CStringTable::Instance().Add({
            {IDS_ALARM_COL_STATUS, "Status"},
            {IDS_ALARM_COL_ACK, "Ack"},
            {IDS_ALARM_COL_HIGHEST, "Highest"},
            {IDS_ALARM_COL_SOURCE, "Source"},
            {IDS_ALARM_COL_EVENT, "Event"},
            {IDS_ALARM_COL_TIME, "Time"},
            {IDS_ALARM_COL_ID, "ID"},
            {IDS_ALARM_NO_CREATE, "Alarm Client can not CreateInstance (%1)"},
            {IDS_ALARM_NO_ADVISE, "Alarm Client can not ADVISE"},
            {IDS_ALARM_NO_VIEW, "User can not view alarms (%1)"},
            {IDS_ALARM_ACKED, "Acked"},
            {IDS_ALARM_REQUIRED, "Required"},
            {IDS_ALARM_NOT_REQUIRED, "Not Required"},
            {IDS_ALARM_NO_ACCESS, "You do not have access to this command.  Please contact your system "
                                  "administrator for more information."},
            {IDS_ALARM_LOGGED_OFF, "The administrator has logged you off the system. Please exit the "
                                   "application and log back in. "},
            {IDS_ALARM_LOGGED_OFF_READ, "The administrator has logged you off the system. Please exit the "
                                        "application and log back in. "},
            {IDS_ALARM_THRESHOLD_VIOLATION, "Threshold Violation"},
            {IDS_ALARM_NO_PHV_DISPATCH, "Unable to Create PHV Dispatch"},
            {IDS_ALARM_ENHANCED_DOCUMENT, "Fellgrave.Document"},
            {IDS_ALARM_SERVER_NO_RESPONSE,
             "The server was unable to correctly respond to this command.\n%1\n\n "
             "HRESULT = %1"},
            {IDS_ALARM_HRESULT_FORMAT, "%#x"},
            {IDS_ALARM_NO_SETUP_CONNECT, "Cannot connect to get Alarm Setup information."},
            {IDS_ALARM_NO_SETUP_READ, "Cannot connect to get Alarm Setup information. (%1)"},
            {IDS_ALARM_SETUP_OVERWRITE,
             "Another user has altered the properties while you had them open.  Do "
             "you want to overwrite their changes?  Selecting \"No\" will erase "
             "any changes you have made."},
            {IDS_ALARM_NO_ALARMS_TO_REPORT, "No Alarms to report!"},
            {IDS_ALARM_REPORT_HEADER, "%s  Alarms Report"},
            {IDS_ALARM_REPORT_TITLE, "Alarm Report"},
            {IDS_ALARM_REPORT_GENERATING, "Generating Alarms Report"},
            {IDS_ALARM_REPORT_CAPTION, "Alarms Report"},
            {IDS_ALARM_NOTIFY_NO_CREATE, "Notification Client can not CreateInstance"},
            {IDS_ALARM_NOTIFY_NO_LIST, "Could not obtain Notification information due to a problem "
                                       "communicating with the Server.  HRESULT = %1"},
            {IDS_ALARM_NOT_NONE, "This alarm may not be set to None."},
            {IDS_ALARM_NO_THRESHOLD_NAMES, "Could not get the Threshold names from the server."},
            {IDS_ALARM_NO_SAVE_THRESHOLD_NAMES, "Unable to save the Threshold names in the Server."},
            {IDS_ALARM_EVENT_BEHAVIOR, "Event Behavior"},
            {IDS_ALARM_ALARM_BEHAVIOR, "Alarm Behavior"},
            {IDS_ALARM_TYPE_SYSTEM, "System"},
            {IDS_ALARM_TYPE_QNB, "QNB"},
            {IDS_ALARM_TYPE_MODEM, "Corrant Modem"},
            {IDS_ALARM_TYPE_JBN, "JBN"},
            {IDS_ALARM_TYPE_PORT, "JBN Port"},
            {IDS_ALARM_EV_ACKNOWLEDGED, "Alarm Acknowledged"},
            {IDS_ALARM_EV_SERVER_REBOOT, "Server Reboot"},
            {IDS_ALARM_EV_SERVICE_LOGIN, "Service Account Login"},
            {IDS_ALARM_EV_CLEARED, "Alarm Cleared"},
            {IDS_ALARM_EV_CONFIG_MODIFIED, "Configuration Modified"},
            {IDS_ALARM_EV_HARDWARE_FAILURE, "Hardware Failure"},
            {IDS_ALARM_EV_CONFIG_ERROR, "Configuration Error"},
            {IDS_ALARM_EV_ONLINE, "Online"},
            {IDS_ALARM_EV_OFFLINE, "Offline"},
            {IDS_ALARM_EV_NEW_DEVICE, "New Device"},
            {IDS_ALARM_EV_FAN_FAILURE, "Fan Failure"},
            {IDS_ALARM_EV_COMM_FAILURE, "Communications Failure"},
            {IDS_ALARM_EV_CALIBRATION, "Calibration Required"},
            {IDS_ALARM_EV_THRESHOLD_ENABLED, "Threshold Enabled/Disabled"},
            {IDS_ALARM_EV_INTERVAL, "Threshold Interval Violation"},
            {IDS_ALARM_EV_OVERRANGE, "Measurement Overrange"},
            {IDS_ALARM_EV_HEALTH, "Health Status"},
            {IDS_ALARM_LEVEL_NONE, "None"},
            {IDS_ALARM_LEVEL_CRITICAL, "Critical"},
            {IDS_ALARM_LEVEL_MAJOR, "Major"},
            {IDS_ALARM_LEVEL_MINOR, "Minor"},
            {IDS_ALARM_LEVEL_WARNING, "Warning"},
        });
        // The value itself carries no news; it gives the static something to hold, and the cast to
        // void after the lambda keeps the compiler from warning about an unused variable.
        return true;
    }();
    (void)added;
}
