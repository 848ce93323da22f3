/*
 * Answers the pages' two session questions from the override while its function is set, else from
 * the login session and the application. The function decides for both: an override with a name
 * but no function leaves UnitUserName asking the application.
 */
#include "Client/Aldmoor/Units/UnitSession.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Common/ClientSession.h"

namespace
{
struct CUnitSessionOverride
{
    std::function<BOOL(long)> hasPrivilege;
    std::string userName;
};
CUnitSessionOverride& UnitOverride()
{
    static CUnitSessionOverride value;
    return value;
}
} // namespace

BOOL UnitHasPrivilege(long lPrivilege)
{
    if (UnitOverride().hasPrivilege)
        return UnitOverride().hasPrivilege(lPrivilege);
    // With no login session the privilege counts as not held.
    CLoginSession* session = GetLoginSession();
    return session != nullptr ? session->HasPrivilege(lPrivilege) : FALSE;
}

std::string UnitUserName()
{
    if (UnitOverride().hasPrivilege)
        return UnitOverride().userName;
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app != nullptr ? app->GetUserName() : std::string();
}

void SetUnitSessionOverride(std::function<BOOL(long)> hasPrivilege, std::string userName)
{
    UnitOverride() = {std::move(hasPrivilege), std::move(userName)};
}
