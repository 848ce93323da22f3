// The report strings of the client's string table.
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Reports/ReportIds.h"

#include "Ui/StringTable.h"

// Registers the report texts on the first call and does nothing on later ones, so each report can
// call it without checking whether another already has.
void AddReportStrings()
{
    // The initializer of a local static runs once, even when threads arrive together: the others
    // wait until it is done. If it throws, the static stays uninitialized and the next call tries
    // again.
    static const bool added = []
    {
        // Placeholders must suit the code that fills them. The limits are printf patterns, where
        // 2.5 in "<%+0.1f" gives "<+2.5"; others use %1, and IDS_SERVER_NO_RESPONSE has it twice.
        zp::ui::CStringTable::Instance().Add({
            {IDS_REPORT_MP_HEADER, "%s  Monitoring Plan Report"},
            {IDS_REPORT_MP_TITLE, "Monitoring Plan Report"},
            {IDS_REPORT_FLAG_E, "E "},
            {IDS_REPORT_FLAG_T, "T "},
            {IDS_REPORT_FLAG_A, "A "},
            {IDS_REPORT_FLAG_M, "M "},
            {IDS_REPORT_BLANK, " "},
            {IDS_REPORT_EMPTY, "Empty"},
            {IDS_REPORT_DASH, "-"},
            {IDS_REPORT_DASHES, "--"},
            {IDS_REPORT_FLAG_B, "B "},
            {IDS_NO_ACCESS,
             "You do not have access to this command.  Please contact your system administrator "
             "for more information."},
            {IDS_BACKUP_IN_PROGRESS,
             "Modifications to this device cannot be made because it is either being backed up or restored."},
            {IDS_LOGGED_OFF,
             "The administrator has logged you off the system. Please exit the application and "
             "log back in. "},
            {IDS_SERVER_NO_RESPONSE,
             "The server was unable to correctly respond to this command.\n%1\n\n HRESULT = %1"},
            {IDS_HRESULT_FORMAT, "%#x"},
            {IDS_REPORT_DOCUMENT, "Report.Document"},
            {IDS_PLAN_OUT_OF_MEMORY, "Out of Memory - Monitoring Plan"},
            {IDS_PLAN_DEFAULT_OUT_OF_MEMORY, "Out of Memory - Default Measurement"},
            {IDS_PLAN_LOAD_FAILED, "Could not load monitoring plan %1"},
            {IDS_REPORT_SYSTEM_TITLE, "System Configuration Report"},
            {IDS_REPORT_LIMIT_BELOW, "<%+0.1f"},
            {IDS_REPORT_LIMIT_ABOVE, ">%+0.1f"},
            {IDS_REPORT_MP_GENERATING, "Generating Monitoring Plan Report"},
            {IDS_REPORT_SYSTEM_GENERATING, "Generating System Configuration Report"},
        });
        // The value only gives the static something to hold.
        return true;
    }();
    (void)added;
}
