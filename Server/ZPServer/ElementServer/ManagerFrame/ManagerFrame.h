// The frame of the central server's manager methods that take a security token, and the functions it is
// made of: the rights check with the process-wide logged-off flag, the element lookup, the live-data count.
//
// A manager method runs:
//   1. its out values cleared (the caller, where its method says so);
//   2. the backup lock, for methods that honour it (backupLock);
//   3. check_rights with the token and the method's permission code: refused, 0x80044009 when the logged-off
//      flag was set (which is then cleared), else 0x80044005;
//   4. the central database opened (0x80044007 when it cannot be) and one update transaction (a read one
//      where the call says so) with the method's label, retried as run_transaction does;
//   5. to 7. the body: the element lookup (lookup_element), the device's connection status where needed, the
//      element operation, its device results through map_device_error where the method says so. A failed
//      body aborts the transaction, so that nothing it stored survives; otherwise the transaction commits;
//   8. a database exception inside the transaction gives 0x80044000.
#pragma once

#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Com/Types.h"

#include <functional>
#include <span>

namespace zp::server
{
class CNetworkElement;

// 1 when the security server grants the permission code to the token, else 0 (also when slot 0 of the
// interface cache is empty). A return code of 30 (the session was logged off) sets the logged-off flag.
// Any thread.
int check_rights(LONG token, DWORD permission);

// The process-wide logged-off flag: set by check_rights, read and cleared by the refusing method.
bool logged_off_flag();
void set_logged_off_flag(bool set);
// Step 3's refusal: 0x80044009 when the flag is set (and clears it), else 0x80044005.
HRESULT refusal_code();

// The element of the UID from the element manager's collection (valid inside the caller's transaction), or
// null when there is no element manager or no such element.
CNetworkElement* find_element(LONG uid);
// The element manager's has_data_connections: 1 when at least one live-data session is open; 0 without an
// element manager.
int get_data_connection_count();
// Step 5: the element of the UID when it is of the kind the manager serves (isKind), else 0x80044020.
HRESULT lookup_element(LONG uid, const std::function<bool(CNetworkElement&)>& isKind,
                       CNetworkElement*& element);

// How a method treats the element's connection status.
enum class StatusCheck
{
    Off,          // not asked
    NotConnected, // anything but S_OK gives 0x80044010
    OwnStatus,    // anything but S_OK is the method's answer as it stands
};

// One call of the frame: whose rights (none without a token), the permission values asked in order (each
// must be granted), the transaction's label, whether a failed body undoes its work, the backup lock that
// runs before the rights check, and the transaction's kind: a body that writes nothing runs in a read
// transaction (no write lock, no durable commit; inside another frame of the thread, a read savepoint).
struct FrameCall
{
    bool checkRights = true;
    LONG token = 0;
    std::span<const DWORD> permissions;
    TransactionLabel label;
    bool abortOnFailure = true;
    std::function<HRESULT()> backupLock;
    TransactionKind kind = TransactionKind::Update;
};

// The frame of a method's later step, after its unit calls: the rights were asked in its first frame, so
// none here; the label; a failure aborts.
inline FrameCall later_step_frame(const TransactionLabel& label)
{
    FrameCall call;
    call.checkRights = false;
    call.label = label;
    return call;
}

// The element a method works on: its UID, the kind its manager serves (isKind; null takes any), the status
// check, and the version-number output (null when the method has none): 0 at the start, the element's
// get_version_number after the operation, also when that failed.
struct ElementTarget
{
    LONG uid = 0;
    std::function<bool(CNetworkElement&)> isKind;
    StatusCheck status = StatusCheck::NotConnected;
    LONG* version = nullptr;
};

// Steps 2 to 8 around body: the backup lock, the rights, the central database opened, one update
// transaction retried as run_transaction does. A failed body aborts the transaction when call says so (its
// work undone) or commits it; either way its result is the answer. A database error is 0x80044000.
[[nodiscard]] HRESULT run_frame(const FrameCall& call, const std::function<HRESULT(Transaction&)>& body);
// run_frame with step 5's element: looked up in the transaction (0x80044020 for no element or another
// kind), its connection status checked, then the operation.
[[nodiscard]] HRESULT run_element_frame(const FrameCall& call, const ElementTarget& target,
                                        const std::function<HRESULT(Transaction&, CNetworkElement&)>& op);

// run_frame with one permission value and an aborting body.
[[nodiscard]] HRESULT run_manager_method(LONG token, DWORD permission, const TransactionLabel& label,
                                         const std::function<HRESULT(Transaction&)>& body,
                                         const std::function<HRESULT()>& backupLock = {});
} // namespace zp::server
