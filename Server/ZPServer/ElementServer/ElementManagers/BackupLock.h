// The two process-wide backup locks of the element managers: one for ports, one for cards, each a flag and
// the UID of the control unit being backed up. The writes that honour a lock run its check before their
// rights check. Main thread only, as every manager method.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <functional>

namespace zp::server
{
inline constexpr HRESULT ZPS_E_PORT_BACKUP_LOCKED = static_cast<HRESULT>(0x8004431Bu);
inline constexpr HRESULT ZPS_E_CARD_BACKUP_LOCKED = static_cast<HRESULT>(0x80044201u);

enum class BackupLockKind
{
    Ports, // the parent's parent of the port is the unit
    Cards, // the parent of the card is the unit
};

struct BackupLockState
{
    bool locked = false;
    LONG unit = 0;
};

BackupLockState backup_lock(BackupLockKind kind);
void set_backup_lock(BackupLockKind kind, BackupLockState state);

// S_OK unless the lock is set and the element's unit (asked of the process's element tree, the hierarchy
// model with the server's token) is the locked one: 0x8004431b for ports, 0x80044201 for cards. A failing
// hierarchy call counts as unlocked.
HRESULT check_backup_lock(BackupLockKind kind, LONG uid);
// The check as a frame call's backupLock.
std::function<HRESULT()> backup_lock_check(BackupLockKind kind, LONG uid);
} // namespace zp::server
