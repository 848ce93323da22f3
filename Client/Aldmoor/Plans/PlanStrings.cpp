// The plan functions' strings of the client's string table.
#include "Client/Aldmoor/Plans/PlanIds.h"

#include "Client/Aldmoor/Reports/ReportIds.h"
#include "Ui/StringTable.h"

// Every IDS_ constant of PlanIds.h has an entry here, whereas the dialog, control and animation
// ids have none. The call has to come before the first LoadResString of a plan id, which is why
// CVerifyMonitoringPlanAnimate::Execute makes it ahead of loading its status text and caption.
// Repeating the call costs no more than a check of the static below, so a new entry point can make
// it without knowing whether another has already done so. A new string needs both its constant in
// the header and its text in this list.
void AddPlanStrings()
{
    // The lambda runs while the local static is initialised, so the language guarantees one
    // completed run even when several threads arrive together; the later ones wait until the table
    // is filled. If something inside throws, the static stays uninitialised and the next call
    // starts the lambda again from its first line. Nothing called from the lambda may come back
    // into AddPlanStrings, because re-entering the initialisation of a local static is undefined
    // behaviour.
    static const bool added = []
    {
        // The report strings are added along with the plan's, so code that has called
        // AddPlanStrings can load both sets without a second call. Being inside the lambda, this
        // too is skipped once the initialisation has succeeded.
        AddReportStrings();
        // Several texts are templates whose placeholders must keep their number, order and type,
        // since the arguments are supplied elsewhere. With limits 5.0 and 65.0 the frequency text
        // ends "5.0 MHz to 65.0 MHz", and with the name of threshold 2 the X text reads "an
        // invalid Threshold 2 X value". Other limits, such as 250 rows or 100000 uSec, are spelled
        // out, so a changed check needs its text changed too. The column line is a single string
        // made of adjacent literals: 6 general names, 4 times 6 for the thresholds and 4 for the
        // interval threshold give the 34 fields of a row.
        zp::ui::CStringTable::Instance().Add({
            {IDS_PLAN_THRESHOLD_1, "Threshold 1"},
            {IDS_PLAN_THRESHOLD_2, "Threshold 2"},
            {IDS_PLAN_THRESHOLD_3, "Threshold 3"},
            {IDS_PLAN_THRESHOLD_4, "Threshold 4"},
            {IDS_PLAN_INTERVAL_THRESHOLD, "Interval Threshold"},
            {IDS_PLAN_ALTERED_BY_OTHER,
             "Another user has altered the properties while you had them open. You will not be able to save "
             "your current changes. Please re-attempt your changes after exiting and re-entering this "
             "dialog."},
            {IDS_PLAN_DEFAULT_OVERWRITE, "Another user has altered the properties while you had them open.  "
                                         "Do you want to overwrite their "
                                         "changes?  Selecting \"No\" will erase any changes you have made."},
            {IDS_PLAN_DUPLICATE_FREQUENCY, "Duplicate frequencies in Plan not allowed!"},
            {IDS_PLAN_SERIES_FULL,
             "Complete series could not be added.\nMaximum number of measurements already exist in plan."},
            {IDS_PLAN_PASTE_OVERWRITE,
             "Measurements already exist in %1 Monitoring Plan and will be overwritten. Continue?"},
            {IDS_PLAN_CLIENT_DIR_VALUE, "ZephrinClientDir"},
            {IDS_PLAN_CLIENT_KEY, "software\\kestrow\\yd\\client"},
            {IDS_PLAN_EXPORTS_FOLDER, "Exports\\"},
            {IDS_PLAN_CSV_EXT, "csv"},
            {IDS_PLAN_CSV_FILTER, "Comma Delimited Format (*.csv) | *.csv ||"},
            {IDS_PLAN_EDIT_INVALID, "Monitoring Plan Edit Interface is Invalid!"},
            {IDS_PLAN_WORD_ENABLED, "Enabled"},
            {IDS_PLAN_WORD_DISABLED, "Disabled"},
            {IDS_PLAN_WORD_MINIMUM, "Minimum"},
            {IDS_PLAN_WORD_MAXIMUM, "Maximum"},
            {IDS_PLAN_WORD_ABOVE, "Above"},
            {IDS_PLAN_WORD_BELOW, "Below"},
            {IDS_PLAN_WORD_AVERAGE, "Average"},
            {IDS_PLAN_CSV_UNITS_LABEL, "Units Of Measurement :"},
            {IDS_PLAN_CSV_NO_ROWS,
             "Cannot import the Monitoring Plan since there are no frequencies available "
             "in the selected file! "},
            {IDS_PLAN_CSV_TOO_MANY_ROWS, "Cannot import the Monitoring Plan since there are more than 250 "
                                         "frequencies available in the selected file! "},
            {IDS_PLAN_CSV_FIELD_COUNT,
             "The file contains incorrect number of measurement parameters . Please verify!"},
            {IDS_PLAN_BAD_FREQUENCY,
             "At least one of the monitoring plan measurements contains an invalid "
             "Frequency value.\nThe frequency value should be within the range of %.1f "
             "MHz to %.1f MHz."},
            {IDS_PLAN_CSV_BAD_DWELL,
             "At least one of the monitoring plan measurements contains an invalid Dwell "
             "Time.  The value should be within the range of 0 uSec to 100000 uSec."},
            {IDS_PLAN_CSV_BAD_RBW,
             "At least one of the monitoring plan measurements contains an invalid RBW. The "
             "value should be one of the following : 1000/300/30."},
            {IDS_PLAN_CSV_BAD_VBW,
             "At least one of the monitoring plan measurements contains an invalid VBW. The "
             "value should be one of the following : 1000/300/100/30/10."},
            {IDS_PLAN_CSV_BAD_DETECTOR,
             "At least one of the monitoring plan measurements contains an invalid "
             "Detector Mode. The mode should be 'Maximum' or 'Minimum'."},
            {IDS_PLAN_CSV_BAD_METRIC, "At least one of the monitoring plan measurements contains an invalid "
                                      "Interval Thresh Metric.  The value should be one of the following :  "
                                      "Average/Max/Min"},
            {IDS_PLAN_CSV_BAD_FIRST_LINE,
             "The first line in the file contains invalid entries. Please verify!"},
            {IDS_PLAN_CSV_COLUMNS,
             "Freq Status,Frequency,Dwell,RBW,VBW,Detector Mode,T1 Status,Trigger T1 When,T1 Level,T1 Z,T1 "
             "X,T1 "
             "Y,T2 Status, Trigger T2 When,T2 Level,T2 Z,T2 X,T2 Y,T3 Status, Trigger T3 When,T3 Level,T3 "
             "Z,T3X,"
             "T3 Y,T4 Status, Trigger T4 When,T4 Level,T4 Z,T4 X,T4 Y,Int Thresh Status,Int. Thresh Metric,"
             "Trigger Int. Thresh When,Int.Thresh. Level"},
            {IDS_PLAN_UNIT_DBMV, "dBmV"},
            {IDS_PLAN_UNIT_DBUV, "dBuV"},
            {IDS_PLAN_UNIT_DBM, "dBm"},
            {IDS_PLAN_CSV_IMPORTED, "Monitoring Plan Successfully Imported!"},
            {IDS_PLAN_CSV_EXPORTED, "Monitoring Plan Successfully Exported!"},
            {IDS_PLAN_CSV_NOTHING_TO_EXPORT,
             "The selected port does not have any monitoring plans to export!"},
            {IDS_PLAN_CSV_BAD_STATUS,
             "At least one of the monitoring plan measurements contains an invalid %s Status."},
            {IDS_PLAN_CSV_BAD_TRIGGER,
             "At least one of the monitoring plan measurements contains an invalid %s Trigger criteria."},
            {IDS_PLAN_CSV_BAD_LEVEL,
             "At least one of the monitoring plan measurements contains an invalid %s "
             "level. The value should lie within the range of -99 dBmV to +99 dBmV."},
            {IDS_PLAN_CSV_PLAN_NAME, "Monitring Plan"},
            {IDS_PLAN_CSV_BAD_X, "At least one of the monitoring plan measurements contains an invalid %s X "
                                 "value. The value should lie within the range of 0 to 1000."},
            {IDS_PLAN_CSV_BAD_Y, "At least one of the monitoring plan measurements contains an invalid %s Y "
                                 "value. The value should lie within the range of 0 to 1000."},
            {IDS_PLAN_CSV_BAD_Z, "At least one of the monitoring plan measurements contains an invalid %s Z "
                                 "value. The value should lie within the range of 0 to 1000."},
            {IDS_PLAN_VERIFY_CAPTION, "Monitoring View"},
            {IDS_PLAN_VERIFY_STATUS, "Verifying Monitoring Plan..."},
            {IDS_PLAN_CSV_BAD_UNIT, "The file contains invalid unit of measurement. Please verify!"},
            {IDS_PLAN_CSV_MONITORING_LABEL, "Monitoring :"},
            {IDS_PLAN_CSV_BAD_MONITORING, "The file contains invalid  'Enable Monitoring' state."},
        });
        // The value carries no information: it gives the static something to be initialised with,
        // and the cast to void below keeps the compiler from warning about an unused variable.
        return true;
    }();
    (void)added;
}
