// The main client's string table.
#include "Client/Aldmoor/AldmoorIds.h"

#include "Ui/StringTable.h"

// Fills the process's string table with the main client's texts, keyed by resource id. The whole
// set goes in as one Add call inside the initializer of a function-local static, which is what
// keeps later calls from adding it again. The value names 46169 to 46174 and 46176 to 46183 stand
// as plain numbers because the header names just the first id of each run.
void AddAldmoorStrings()
{
    // C++ runs this initializer on the first call; a second thread arriving meanwhile waits for
    // it, and if it throws, the next call tries again.
    static const bool added = []
    {
        // Placeholders such as %1 and %d must survive any rewording, since values are put in their
        // place.
        zp::ui::CStringTable::Instance().Add({
            {IDS_DOC_TEMPLATE, "Aldmoor\n\nClient\n\n\nAldmoor.Document\nClient Document"},
            {IDS_MAIN_TOOLBAR, "Zephrin - ToolBar"},
            {IDS_TOOLBAR_STATE, "ZPClientToolbars"},
            {IDS_VERSION_SPLASH, "Version %d.%d"},
            {IDS_LOGGED_OFF,
             "The administrator has logged you off the system. Please exit the application and "
             "log back in. "},
            {IDS_MAIN_TITLE, "Morvane Zephrin"},
            {IDS_OLE_INIT_FAILED, "AfxOleInit failed in Aldmoor"},
            {IDS_HIERARCHY_NO_ADVISE, "Communications Hierarchy can not ADVISE"},
            {IDS_HIERARCHY_NO_CREATE, "Communications Hierarchy can not CreateInstance ( %1)"},
            {IDS_CRITICAL, "Critical"},
            {IDS_MAJOR, "Major"},
            {IDS_MINOR, "Minor"},
            {IDS_WARNING, "Warning"},
            {IDS_USERNAME_PANE, "Username: %1              "},
            {IDS_HRESULT_FORMAT, "%#x"},
            {IDS_NO_SERVER_INSTANCE, "Cannot create server instance (%1)"},
            {IDS_DEMOD_DOCUMENT, "DemodAnalyzer.Document"},
            {IDS_REGISTRY_KEY, "Kestrow"},
            {IDS_PLACEMENT_SECTION, "ZPClientSettings"},
            {IDS_PLACEMENT_MAINFRAME, "MainFrame"},
            {46169, "Flags"},
            {46170, "ShowCmd"},
            {46171, "Left"},
            {46172, "Top"},
            {46173, "Right"},
            {46174, "Bottom"},
            {46176, "MinPositionX"},
            {46177, "MinPositionY"},
            {46178, "MaxPositionX"},
            {46179, "MaxPositionY"},
            {46180, "Splitter1CurrentX"},
            {46181, "Splitter1MinX"},
            {46182, "Spitter2CurrentX"},
            {46183, "Splitter2MinX"},
            {IDS_TOOLBAR_TITLE, "Zephrin - ToolBar"},
            {IDS_VIOLATION, "Violation"},
            {IDS_APP_TITLE, "Morvane Zephrin"},
            {IDS_SERVERINFO_KEY, "SOFTWARE\\Kestrow\\YD\\Client\\ServerInfo"},
            {IDS_SERVERINFO_MISSING,
             "Cannot initialize Zephrin Client. Server information is missing in the registry!"},
            {IDS_HELP_FILE, "ZPClient.chm"},
            {IDS_ALL_VERSIONS, "All Versions"},
        });
        // The value carries no result; it just gives the static something to hold.
        return true;
    }();
    (void)added;
}
