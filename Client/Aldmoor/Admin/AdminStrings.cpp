/*
 * Registers the administration command's strings and formats an HRESULT as text through a format
 * string kept in the string table.
 */
#include "Client/Aldmoor/Admin/AdminIds.h"

#include "Client/Aldmoor/AldmoorIds.h"
#include "Ui/StringTable.h"

#include <cstdio>

void AddAdminStrings()
{
    // The static's initializer runs on the first call only, so repeated calls add nothing twice.
    static const bool added = []
    {
        AddAldmoorStrings();
        zp::ui::CStringTable::Instance().Add({
            {IDS_ADMINISTRATION, "Administration"},
            {ID_ADMINISTRATION, "Provides administration utilities"},
        });
        return true;
    }();
    (void)added;
}

std::string AdminHResultText(HRESULT hr)
{
    AddAldmoorStrings();
    char text[32];
    std::snprintf(text, sizeof text, zp::ui::LoadResString(IDS_HRESULT_FORMAT).c_str(),
                  static_cast<unsigned>(hr));
    return text;
}
