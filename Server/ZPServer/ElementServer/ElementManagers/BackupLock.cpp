// The element managers' backup locks.
#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"

#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"

#include <array>

namespace zp::server
{
namespace
{
// Slot 0 is the ports' lock and slot 1 the cards'; both start unlocked.
std::array<BackupLockState, 2> g_locks;

BackupLockState& lock_of(BackupLockKind kind)
{
    return g_locks[kind == BackupLockKind::Ports ? 0 : 1];
}
} // namespace

BackupLockState backup_lock(BackupLockKind kind)
{
    return lock_of(kind);
}

void set_backup_lock(BackupLockKind kind, BackupLockState state)
{
    lock_of(kind) = state;
}

HRESULT check_backup_lock(BackupLockKind kind, LONG uid)
{
    const BackupLockState lock = lock_of(kind);
    if (!lock.locked)
        return S_OK;
    const auto tree = element_hierarchy();
    if (!tree)
        return S_OK;
    LONG unit = 0;
    if (FAILED(tree->GetParent(uid, unit)))
        return S_OK;
    // With port 30 on card 20 of unit 10, the first GetParent gave 20, so a second climb
    // overwrites unit with 10; a card's first parent is already its unit.
    if (kind == BackupLockKind::Ports)
    {
        const LONG card = unit;
        if (FAILED(tree->GetParent(card, unit)))
            return S_OK;
    }
    if (unit != lock.unit)
        return S_OK;
    return kind == BackupLockKind::Ports ? ZPS_E_PORT_BACKUP_LOCKED : ZPS_E_CARD_BACKUP_LOCKED;
}

std::function<HRESULT()> backup_lock_check(BackupLockKind kind, LONG uid)
{
    // Captured by value, so the function may outlive this call; the lock is read when it runs, not
    // when it is made.
    return [kind, uid] { return check_backup_lock(kind, uid); };
}
} // namespace zp::server
