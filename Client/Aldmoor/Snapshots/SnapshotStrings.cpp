/*
 * Registers the texts that the Snapshots dialog and its filter dialog look up by id in the shared
 * string table. Either dialog may call the one function here at any time before it loads a text,
 * since only the first call adds anything.
 */
#include "Client/Aldmoor/Snapshots/SnapshotStrings.h"

#include "Ui/StringTable.h"

void AddSnapshotStrings()
{
    // The initializer of a function-local static runs once in the process, so a second call skips
    // the Add.
    static const bool added = []
    {
        zp::ui::CStringTable::Instance().Add({
            {IDS_SNAPSHOT_NO_CONNECT, "Unable to Connect to the Server"},
            {IDS_SNAPSHOT_COL_LABEL, "Label"},
            {IDS_SNAPSHOT_COL_TYPE, "Type"},
            {IDS_SNAPSHOT_COL_SOURCE, "Source"},
            {IDS_SNAPSHOT_COL_TIME, "Date/Time"},
            {IDS_SNAPSHOT_COL_USER, "User"},
            {IDS_SNAPSHOT_QUERY_FAILED,
             "Could not obtain Snapshots information due to a problem communicating "
             "with the Server. HRESULT = %1"},
            {IDS_FILTER_LINE_END, "\r\n"},
            {IDS_KIND_MONITORING_VIEW, "Monitoring View"},
            {IDS_KIND_SPECTRUM_ANALYZER, "Spectrum Analyzer"},
            {IDS_KIND_3D_VIEW, "3D Monitoring View"},
            {IDS_FILTER_AFTER_NOT_BEFORE, "After date must be less than Before date"},
            {IDS_WENDLE3D_DOCUMENT, "Wendle3D.Document"},
            {IDS_SPECTRUM_ANALYZER_DOCUMENT, "SpectrumAnalyzer.Document"},
            {IDS_WENDLE_DOCUMENT, "Wendle.Document"},
            {IDS_DEMOD_SNAPSHOT_DOCUMENT, "DemodAnalyzer.Document"},
            {IDS_KIND_DEMOD_ANALYZER, "Lumivex Analyzer"},
        });
        // The value itself is never used; it only gives the static something to hold.
        return true;
    }();
    (void)added;
}
