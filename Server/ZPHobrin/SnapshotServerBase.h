// What the five snapshot-log classes share: the security objects (the permission check and the session the
// user name comes from), the object's current snapshot, and the steps of header and opaque block. Every step
// answers a _RETURN_CODE. The calls to the security server are made before a transaction begins, never in
// one: this single-threaded server serves other calls while it waits on them, and their transactions would
// join an open one.
#pragma once

#include "Server/ZPHobrin/Snapshot.h"

#include "Server/SideServer/DatabasePath.h"
#include "Server/SideServer/PermissionCheck.h"
#include "Server/SideServer/SideTransaction.h"

#include "HOBRINLib.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zephrin::Security
{
class ISecuritySessionPrx;
}

namespace zp::remote
{
class CRemoteObject;
}

namespace zp::hobrin
{
// The catalogue's database path, read at every access.
zp::server::CDatabasePath& DatabasePath();

// The security server's session object, for the user name of a token.
class CSessionLookup
{
public:
    CSessionLookup();
    ~CSessionLookup();
    CSessionLookup(const CSessionLookup&) = delete;
    CSessionLookup& operator=(const CSessionLookup&) = delete;

    // The login name of the token's session; empty without the object, when the call fails or its code is
    // not 0.
    std::string UserOf(std::int32_t token) const;

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Zephrin::Security::ISecuritySessionPrx> m_session;
};

struct SnapshotKind
{
    std::int32_t type;
    std::int32_t subType;
    std::int32_t bit;
    // A new stored snapshot of the kind, in the transaction.
    std::function<CSnapshot*(Transaction&)> make;
};

class CSnapshotServerBase
{
public:
    explicit CSnapshotServerBase(SnapshotKind kind);
    virtual ~CSnapshotServerBase();

    // The permission check with the kind's bit: CALL_OK, CALL_USER_NOT_LOGGED or CALL_NO_PERMISSION.
    std::int32_t Check(std::int32_t token) const;

    std::int32_t LogSnapshot(std::int32_t token, const Zephrin::Hobrin::HeaderInfo& header);
    std::int32_t RetrieveSnapshot(std::int32_t token, std::int32_t uid, std::string& label,
                                  std::string& user);
    std::int32_t LogOCData(std::int32_t token, const std::vector<std::uint8_t>& bytes);
    std::int32_t RetrieveOCData(std::int32_t token, std::uint32_t& size, std::vector<std::uint8_t>& bytes);

    // A typed data call on the current snapshot, after the check: CALL_NO_SNAPSHOT_EXISTS when there is none,
    // it was deleted meanwhile, or it is of another kind (nothing is touched then).
    template <class S>
    std::int32_t WithCurrent(std::int32_t token, bool update, const std::function<void(S&)>& work)
    {
        return WithCurrentSnapshot(token, update,
                                   [&](Transaction&, CSnapshot& snapshot)
                                   {
                                       S* typed = dynamic_cast<S*>(&snapshot);
                                       if (!typed)
                                           return static_cast<std::int32_t>(9); // CALL_NO_SNAPSHOT_EXISTS
                                       work(*typed);
                                       return static_cast<std::int32_t>(0);
                                   });
    }

    // The current snapshot (for tests of the selection).
    const Ref<CSnapshot>& Current() const { return m_current; }

private:
    std::int32_t WithCurrentSnapshot(std::int32_t token, bool update,
                                     const std::function<std::int32_t(Transaction&, CSnapshot&)>& work);

    SnapshotKind m_kind;
    zp::server::CPermissionCheck m_check;
    CSessionLookup m_session;
    Ref<CSnapshot> m_current;
};
} // namespace zp::hobrin
