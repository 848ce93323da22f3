// The plan editor's strings in the client's string table.
#include "Client/Aldmoor/PlanEditor/PlanEditorIds.h"

#include "Client/Aldmoor/Plans/PlanIds.h"
#include "Ui/StringTable.h"

// Registers the plan strings first and then the editor's own, pairing each listed id with its text
// from PlanEditorText. It may be called from several places, since the work happens on the first
// call only.
void AddPlanEditorStrings()
{
    // The initializer of a function-local static runs once, even if threads race to it, and later
    // calls skip the lambda. The bool exists only to carry that guarantee.
    static const bool added = []
    {
        AddPlanStrings();
        // A new string needs its id here and an entry in the table behind PlanEditorText. An id
        // listed here without such an entry would be registered with an empty text, and an entry
        // whose id is not listed here would not be added by this function.
        for (UINT id : {IDS_PLANED_ENABLED,
                        IDS_PLANED_FREQUENCY,
                        IDS_PLANED_INT_THR,
                        IDS_PLANED_DISABLED_CELL,
                        IDS_PLANED_TITLE,
                        IDS_PLANED_VERSION,
                        IDS_PLANED_CLOSE_ASK,
                        IDS_PLANED_DELETE_ASK,
                        IDS_PLANED_ADD_FAILED,
                        IDS_PLANED_MAX_REACHED,
                        IDS_PLANED_SAVE_FAILED,
                        IDS_PLANED_DUPLICATE,
                        IDS_PLANED_ENTER_VIOLATIONS,
                        IDS_PLANED_ENTER_TOTAL,
                        IDS_PLANED_INVALID_START,
                        IDS_PLANED_INVALID_STOP,
                        IDS_PLANED_SERIES_CAPACITY,
                        IDS_PLANED_STEP_EXCEEDS,
                        IDS_PLANED_HISTORY_OVERWRITE,
                        IDS_HISTPLAN_WIZARD,
                        IDS_HISTPLAN_BROWSE_TITLE,
                        IDS_HISTPLAN_FILTER,
                        IDS_HISTPLAN_NO_PATH,
                        IDS_HISTPLAN_BAD_TYPE,
                        IDS_HISTPLAN_SELECT_OTHER,
                        IDS_HISTPLAN_ONE_TRACE,
                        IDS_HISTPLAN_CANNOT_OPEN,
                        IDS_HISTPLAN_NO_FREQUENCIES,
                        IDS_HISTPLAN_TOO_MANY,
                        IDS_HISTPLAN_FREQ_RANGE,
                        IDS_HISTPLAN_DUPLICATE,
                        IDS_HISTPLAN_COUNT_MISMATCH,
                        IDS_HISTPLAN_BAD_TRACE,
                        IDS_HISTPLAN_LEVEL_RANGE,
                        IDS_HISTPLAN_THRESHOLD_ERROR,
                        IDS_HISTPLAN_OTHER_DELTA,
                        IDS_HISTPLAN_GENERATED,
                        IDS_HISTPLAN_PARSE_ERROR,
                        IDS_HISTPLAN_LEVEL_OUTSIDE,
                        IDS_HISTPLAN_X_ABOVE_Y,
                        IDS_HISTPLAN_INTERVAL_STEP})
            (void)zp::ui::CStringTable::Instance().Add(id, PlanEditorText(id));
        // The value is not used; the static just needs something to be initialized with.
        return true;
    }();
    (void)added;
}
