// The backup client's side of the control-unit manager: each unit's stored backup settings (root
// "backupConfigRoot", one CQNBBackupCfg per unit), the list of connected units, and the server-wide backup
// lock with the client's heartbeat. The lock, the kept heartbeat and the busy flag live on the main thread
// only and are never stored: a restarted server starts unlocked.
#pragma once

#include "Server/ZPServer/ElementServer/ObjectDatabase/os_CString.h"

#include "Com/HResult.h"
#include "Com/Types.h"
#include "ObjectStore/List.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Ref.h"
#include "Remote/ServerObjects.h"

#include <memory>
#include <vector>

namespace Ice
{
class Object;
}

namespace Zephrin::Brenmarsh
{
struct QNBBACKUPCFGPROP;
class IBackupHeartBeatPrx;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
inline constexpr const char* kBackupConfigRoot = "backupConfigRoot";
inline constexpr std::size_t kBackupConfigExpectedSize = 500;
inline constexpr unsigned kBackupHeartbeatTimer = 3;
// The heartbeat's period in milliseconds (a site setting, so that tests can shorten it).
inline constexpr const char* kBackupHeartbeatSetting = "Zephrin.BackupHeartbeatPeriod";
inline constexpr int kBackupHeartbeatDefaultMs = 60000;

inline constexpr HRESULT ZPS_E_BACKUP_CFG_BUSY = static_cast<HRESULT>(0x80044107u);
inline constexpr HRESULT ZPS_E_BACKUP_NO_UNIT = static_cast<HRESULT>(0x80044110u);

// BACKUPSTATUS: NOTBACKEDUP 0, SUCCEEDED 1, FAILED 2.
inline constexpr LONG kBackupNotBackedUp = 0;

// One unit's backup settings. The label, address and serial number are read from the unit each time.
class CQNBBackupCfg : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CQNBBackupCfg, zp::objectstore::Persistent)
public:
    CQNBBackupCfg() = default;
    virtual ~CQNBBackupCfg() = default;

    os_CString m_backupImagePath;
    USHORT m_lastBackupTime[8] = {}; // the _SYSTEMTIME fields in order
    LONG m_lastBackupStatus = kBackupNotBackedUp;
    LONG m_enableScheduledBackup = 1;
    LONG m_unitUid = 0;

    static void Describe(zp::objectstore::Builder<CQNBBackupCfg>& b)
    {
        b.Field("m_backupImagePath", &CQNBBackupCfg::m_backupImagePath);
        b.Field("m_lastBackupTime", &CQNBBackupCfg::m_lastBackupTime);
        b.Field("m_lastBackupStatus", &CQNBBackupCfg::m_lastBackupStatus);
        b.Field("m_enableScheduledBackup", &CQNBBackupCfg::m_enableScheduledBackup);
        b.Field("m_unitUid", &CQNBBackupCfg::m_unitUid);
    }
};
using BackupConfigList = zp::objectstore::List<zp::objectstore::Ref<CQNBBackupCfg>>;

// IQNBBackupCfg's methods as the servant calls them (the caller's access is checked by the servant).
HRESULT qnb_get_backup_cfg(LONG uid, Zephrin::Brenmarsh::QNBBACKUPCFGPROP& cfg);
HRESULT qnb_set_backup_cfg(LONG uid, const Zephrin::Brenmarsh::QNBBACKUPCFGPROP& cfg);
// The UIDs of the control units whose connection status is 0, in the collection's order; count their number.
HRESULT qnb_get_backup_list(SHORT& count, std::vector<LONG>& uids);
// `beat` is the client's heartbeat, already bound to the caller's connection.
HRESULT qnb_lock_qnb(LONG uid, const std::shared_ptr<Zephrin::Brenmarsh::IBackupHeartBeatPrx>& beat);
HRESULT qnb_unlock_qnb();
// IQNBManagement's two lock methods: always S_OK.
HRESULT qnb_lock_for_backup(LONG uid);
HRESULT qnb_unlock_for_backup(LONG uid);

// The servant of IQNBBackupCfg.
std::shared_ptr<Ice::Object> make_qnb_backup_cfg_servant();
} // namespace zp::server
