// The plan editor's texts; the file reader takes them from here, the dialogs from the string table.
#include "Client/Aldmoor/PlanEditor/PlanEditorIds.h"

#include <iterator>

namespace
{
// Pairs a string id with its text. Both members are constant-friendly, so the whole table can be
// constexpr and needs no initialization at run time.
struct PlanEditorTextEntry
{
    UINT id;
    // Points at a string literal, so it stays valid for the whole run and nobody frees it.
    const char* text;
};

// Two kinds of placeholder are mixed here. Entries with %1 take numbered inserts, while those with
// %s, %.1f or %5.3f are printf formats, whose argument order and types must match at the place of
// use: the threshold error takes a string and then a double, and 12.5 prints there as 12.500. The
// file filter is a list of label and pattern pairs split by bars and closed by a double bar. The
// limit of 250 and the level bounds are written into the texts, so a change to those limits in
// code does not reach them.
constexpr PlanEditorTextEntry kPlanEditorTexts[] = {
    {IDS_PLANED_ENABLED, "Enabled"},
    {IDS_PLANED_FREQUENCY, "Frequency"},
    {IDS_PLANED_INT_THR, "Int. Thr."},
    {IDS_PLANED_DISABLED_CELL, "--"},
    {IDS_PLANED_TITLE, "Monitoring Plan - %1"},
    {IDS_PLANED_VERSION, "Version: %1"},
    {IDS_PLANED_CLOSE_ASK,
     "The Monitoring Plan and/or Default Measurement has been modified. \nSave changes?"},
    {IDS_PLANED_DELETE_ASK, "Delete selected measurement?"},
    {IDS_PLANED_ADD_FAILED,
     "Measurement could not be added.\nMaximum number of measurements already exist in plan."},
    {IDS_PLANED_MAX_REACHED, "Maximum number of measurements already reached."},
    {IDS_PLANED_SAVE_FAILED, "Could not save monitoring plan"},
    {IDS_PLANED_DUPLICATE, "Duplicate Frequency"},
    {IDS_PLANED_ENTER_VIOLATIONS, "Please enter Number of Violations"},
    {IDS_PLANED_ENTER_TOTAL, "Please enter Total Measurements"},
    {IDS_PLANED_INVALID_START, "Invalid Start Frequency"},
    {IDS_PLANED_INVALID_STOP, "Invalid Stop Frequency"},
    {IDS_PLANED_SERIES_CAPACITY,
     "Your chosen settings exceed the maximum number of allowed Monitoring Plan measurements "
     "(250).\nStop Frequency recalculated based on Start Frequency and Step Size."},
    {IDS_PLANED_STEP_EXCEEDS, "Step size exceedes frequency range"},
    {IDS_PLANED_HISTORY_OVERWRITE,
     "Creating a monitoring plan from a Performance History file will overwrite the "
     "current monitoring plan.  Are you sure you want to proceed?"},
    {IDS_HISTPLAN_WIZARD, "Wizard"},
    {IDS_HISTPLAN_BROWSE_TITLE, "Select a Performance History file"},
    {IDS_HISTPLAN_FILTER, "Performance History Files (*.csv)|*.csv|All Files (*.*)|*.*||"},
    {IDS_HISTPLAN_NO_PATH, "Please enter a Performance History file to proceed."},
    {IDS_HISTPLAN_BAD_TYPE, "Invalid Performance History type.  Must be of type \"Time Window Summary\""},
    {IDS_HISTPLAN_SELECT_OTHER, "Please select a different Performance History file."},
    {IDS_HISTPLAN_ONE_TRACE, "There may be only one Performance History trace in the file."},
    {IDS_HISTPLAN_CANNOT_OPEN,
     "Unable to open the file.  Make sure there are no other applications with this file "
     "open and try again."},
    {IDS_HISTPLAN_NO_FREQUENCIES, "No frequencies are in this Performance History file."},
    {IDS_HISTPLAN_TOO_MANY, "More than 250 frequencies in this Performance History file"},
    {IDS_HISTPLAN_FREQ_RANGE, "One or more frequencies are not within the range %.1f MHz to %.1f MHz."},
    {IDS_HISTPLAN_DUPLICATE,
     "Two or more instances of frequency %5.3f MHz found in the Performance History file. "
     "This will cause monitoring plan generation to fail."},
    {IDS_HISTPLAN_COUNT_MISMATCH, "Number of frequencies and level entries must match."},
    {IDS_HISTPLAN_BAD_TRACE,
     "Invalid Performance History trace type.  The Performance History trace must be of "
     "type Average, Maximum, or Minimum."},
    {IDS_HISTPLAN_LEVEL_RANGE, "One or more levels are out of the range."},
    {IDS_HISTPLAN_THRESHOLD_ERROR, "An error has occurred with %s for frequency %5.3f MHz."},
    {IDS_HISTPLAN_OTHER_DELTA,
     "Please select a different delta for this threshold or use a different performance "
     "history file."},
    {IDS_HISTPLAN_GENERATED, "Monitoring Plan successful generated."},
    {IDS_HISTPLAN_PARSE_ERROR, "Parse Error"},
    {IDS_HISTPLAN_LEVEL_OUTSIDE,
     "The level for the threshold will be outside\r\nof the range -99.0 dBmV to 99.0 dBmV."},
    {IDS_HISTPLAN_X_ABOVE_Y,
     "The X out of Y parameter for %s has an X which is greater than Y.   This must be "
     "corrected before you can continue."},
    {IDS_HISTPLAN_INTERVAL_STEP, "Configure Interval\nThreshold"},
};
} // namespace

// Searches the table from the top and returns the first match, so with a repeated id the later
// entry would never be seen. It does not touch the string table, which lets it work before
// AddPlanEditorStrings has run; that function takes its texts from here.
const char* PlanEditorText(UINT id)
{
    // A linear scan is enough for a table this small, and it puts no ordering rule on the entries.
    for (const PlanEditorTextEntry& e : kPlanEditorTexts)
        if (e.id == id)
            return e.text;
    // An unknown id gives an empty string and not a null pointer, so callers can build a string
    // from the result without a check.
    return "";
}
