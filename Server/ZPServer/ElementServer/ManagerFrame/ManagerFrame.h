// The frame of the central server's manager methods that take a security token, and the functions it is
// made of: the rights check with the process-wide logged-off flag, the element lookup, the live-data count.
//
// A manager method runs:
//   1. its out values cleared (the caller, where its method says so);
//   2. the backup lock, for methods that honour it (backupLock);
//   3. check_rights with the token and the method's permission code: refused, 0x80044009 when the logged-off
//      flag was set (which is then cleared), else 0x80044005;
//   4. the central database opened (0x80044007 when it cannot be) and one update transaction with the
//      method's label, retried as run_transaction does;
//   5. to 7. the body: the element lookup (lookup_element), the device's connection status where needed, the
//      element operation, its device results through map_device_error where the method says so. A failed
//      body aborts the transaction, so that nothing it stored survives; otherwise the transaction commits;
//   8. a database exception inside the transaction gives 0x80044000.
#pragma once

#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Com/Types.h"

#include <functional>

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

// Steps 2 to 8. body's failure is the method's answer (its work undone); its success commits.
[[nodiscard]] HRESULT run_manager_method(LONG token, DWORD permission, const TransactionLabel& label,
                                         const std::function<HRESULT(Transaction&)>& body,
                                         const std::function<HRESULT()>& backupLock = {});
} // namespace zp::server
