// The SnapshotHeaders class: ISnapshotHeaders over the catalogue, through which the saved-snapshot browser
// lists snapshots (RetrieveSnapshotHeaders) and deletes them (DeleteSnapshot). Listing asks only for a valid
// session: any logged-in user may list every snapshot. Deleting takes the snapshot's owner (the user who
// saved it) or a user with Administer; anyone else is refused (CALL_NO_PERMISSION) and nothing changes.
// The object keeps no state between calls.
#pragma once

#include "Server/ZPHobrin/SnapshotSelection.h"

#include "HOBRINLib.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zp::hobrin
{
// Asks whether the token's session is valid: CALL_OK, CALL_USER_NOT_LOGGED or CALL_NO_PERMISSION.
using SessionCheck = std::function<std::int32_t(std::int32_t token)>;

// Who deletes: the token's user name (empty when unknown) and whether the session holds Administer; asked
// before the transaction begins.
struct SnapshotDeleter
{
    std::string user;
    bool administer = false;
};
using DeleterLookup = std::function<SnapshotDeleter(std::int32_t token)>;

class CSnapshotHeaders final : public Zephrin::Hobrin::ISnapshotHeaders
{
public:
    // Without a deleter lookup only the session check is made and nobody may delete.
    explicit CSnapshotHeaders(SessionCheck check, DeleterLookup deleter = {});

    // In process. On CALL_OK `headers` receives the result array (VT_ARRAY, the caller clears it); on any
    // other code it is left as it was. _RETURN_CODEs.
    std::int32_t Retrieve(std::int32_t token, const SnapshotFilter& filter, VARIANT& headers);
    std::int32_t Delete(std::int32_t token, std::int32_t uid);

    int RetrieveSnapshotHeaders(int lToken, double dateStartDate, double dateStopDate, int eTimePeriod,
                                std::string bstrSourceString, short nTypeMask,
                                Zephrin::Hobrin::IntSeq nUIDArray, int nUIDArraySize, short nParmsMask,
                                std::shared_ptr<Zephrin::Types::Variant>& pvaSnapshotHeaders, int& plResult,
                                const Ice::Current& = Ice::emptyCurrent) override;
    int DeleteSnapshot(int lToken, int lUID, int& plResult, const Ice::Current& = Ice::emptyCurrent) override;

private:
    SessionCheck m_check;
    DeleterLookup m_deleter;
};

// The check of a SnapshotHeaders object made for a client: the security server's session check (bit 0) with
// the catalogue's judging rule. Without the security server every call is refused.
SessionCheck MakeSessionCheck();
// The deleter of a SnapshotHeaders object made for a client: the session's user name (SecuritySession) and
// the Administer bit (SecurityPermissionCheck).
DeleterLookup MakeDeleterLookup();
} // namespace zp::hobrin
