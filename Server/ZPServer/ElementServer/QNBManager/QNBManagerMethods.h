// The control-unit manager's methods as its servants call them, and the frame pieces they share. Each
// takes the caller's token first and answers the method's HRESULT; out values are cleared before any
// check. Not for use outside this library.
#pragma once

#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"

#include "Com/Types.h"

#include <string>
#include <vector>

namespace Zephrin::Brenmarsh
{
struct QNBADVANCEDPROP;
struct QNBCOMMPROP;
struct GENERALPROP;
struct QNBHARDWAREPROP;
struct NOTESPROP;
struct QNBSTATUSPROP;
struct PORTHARDWAREPROP;
struct SLOT_TABLE;
struct FIRMWAREPACKAGEPROP;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
class CQNB;
class CAlarmSetupStore;

inline constexpr HRESULT ZPS_E_DUPLICATE_UNIT = static_cast<HRESULT>(0x80044101u);
inline constexpr HRESULT ZPS_E_UNIT_NOT_REMOVED = static_cast<HRESULT>(0x80044104u);
inline constexpr HRESULT ZPS_E_NOT_A_UNIT = static_cast<HRESULT>(0x80044105u);
inline constexpr HRESULT ZPS_E_UNIT_LOCKED = static_cast<HRESULT>(0x80044108u);
inline constexpr HRESULT ZPS_E_NO_DICTIONARY = static_cast<HRESULT>(0x80044008u);

// The backup lock of one unit: 0x80044108 when the unit is the one locked for backup.
HRESULT unit_backup_lock(LONG uid);
// The rights check; a refusal writes "Security check failed" when `logRefusal`, and answers
// 0x80044009 (once after a logged-off session) or 0x80044005.
HRESULT unit_rights(LONG token, DWORD permission, bool logRefusal);

// One method on one unit: the frame's rights (skipped when `rightsDone`), the backup lock when `lock`,
// the transaction, the unit looked up (0x80044020), its connection status when `status` says so, then op.
struct UnitCall
{
    LONG token = 0;
    DWORD permission = 0;
    TransactionLabel label;
    LONG uid = 0;
    bool lock = false;
    StatusCheck status = StatusCheck::OwnStatus;
    bool rightsDone = false;
    bool abortOnFailure = true;
    LONG* version = nullptr;
    TransactionKind kind = TransactionKind::Update; // a method that writes nothing: ReadOnly
};
[[nodiscard]] HRESULT run_unit_method(const UnitCall& call,
                                      const std::function<HRESULT(Transaction&, CQNB&)>& op);

// IQNBProperties and IQNBPropertiesEx (QNBManagerProperties.cpp).
HRESULT qnb_get_all(LONG token, LONG uid, Zephrin::Brenmarsh::QNBADVANCEDPROP& advanced,
                    Zephrin::Brenmarsh::QNBCOMMPROP& comm, Zephrin::Brenmarsh::GENERALPROP& general,
                    Zephrin::Brenmarsh::QNBHARDWAREPROP& hardware, Zephrin::Brenmarsh::NOTESPROP& notes,
                    Zephrin::Brenmarsh::QNBSTATUSPROP& status, LONG& versionNumber);
// versionNumber null: SetAll (permission 2); otherwise VerifyAndSetAll (permission 1) with its version test.
HRESULT qnb_set_all(LONG token, LONG uid, const LONG* versionNumber,
                    const Zephrin::Brenmarsh::QNBADVANCEDPROP& advanced,
                    const Zephrin::Brenmarsh::QNBCOMMPROP& comm, Zephrin::Brenmarsh::GENERALPROP& general,
                    const Zephrin::Brenmarsh::NOTESPROP& notes,
                    const Zephrin::Brenmarsh::QNBSTATUSPROP& status, std::string* lastUser);
HRESULT qnb_set_comm(LONG token, LONG uid, const LONG* versionNumber,
                     const Zephrin::Brenmarsh::QNBCOMMPROP& comm, std::string* lastUser);
HRESULT qnb_get_version_number(LONG token, LONG uid, LONG& versionNumber);
HRESULT qnb_set_hw_properties(LONG token, LONG uid, const Zephrin::Brenmarsh::PORTHARDWAREPROP& hardware);
HRESULT qnb_get_live_hw_properties(LONG token, LONG uid, Zephrin::Brenmarsh::QNBHARDWAREPROP& hardware);
HRESULT qnb_get_model_number(LONG token, LONG uid, std::string& modelNumber);
// The maximum input power a port of a card of that model gets for the value asked.
double port_max_input_power(const std::string& cardModel, double maxInputPower);

// IQNBManagement (QNBManagement.cpp).
HRESULT qnb_add_qnb(LONG token, const Zephrin::Brenmarsh::QNBCOMMPROP& comm, LONG& uid);
HRESULT qnb_add_zda(LONG token, LONG parentId, LONG& uid);
HRESULT qnb_add_jbn(LONG token, LONG parentId, SHORT slotNumber, const std::string& label, LONG& uid);
HRESULT qnb_delete_zda(LONG token, LONG qnbId, LONG zdaId);
HRESULT qnb_delete_jbn(LONG token, LONG qnbId, LONG jbnId);
HRESULT qnb_remove_qnb(LONG token, LONG uid);
HRESULT qnb_set_time(LONG token, LONG uid);
HRESULT qnb_is_initialized(LONG uid);
HRESULT qnb_get_slot_table(LONG token, LONG uid, USHORT& size,
                           std::vector<Zephrin::Brenmarsh::SLOT_TABLE>& table);
HRESULT qnb_reset_qnb(LONG token, LONG uid);
HRESULT qnb_add_virtual_zda(LONG token, LONG slaveId, LONG masterId, LONG& uid);

// IFirmwareUpdate's listing and current version, the newest package of IPackageFirmwareUpdate and
// IPackageFirmwareUpdate2 (QNBFirmwareVersions.cpp).
HRESULT qnb_get_version_numbers(LONG token, LONG uid, std::vector<double>& versions);
HRESULT qnb_get_current_version_number(LONG token, LONG uid, double& currentVersion);
HRESULT qnb_get_latest_firmware_package_props(LONG token, Zephrin::Brenmarsh::FIRMWAREPACKAGEPROP& props);
HRESULT qnb_get_qnb2_firmware_version(LONG token, std::string& version);
// The installations of a single version and of a package (QNBFirmwareInstall.cpp).
HRESULT qnb_set_firmware_version(LONG token, LONG uid, double revision, LONG transferFile);
HRESULT qnb_set_firmware_package(LONG token, LONG uid, const std::string& package);
// IQNBRestore (QNBManagerRestore.cpp): permission 2 (a refusal logged), 0x80044020 for no control unit,
// else the unit's restore run up to three times until one succeeds; the last run's result.
HRESULT qnb_restore(LONG token, LONG uid);

// The control units' alarm setups (IAlarmSetup), with their own edit counter.
CAlarmSetupStore& qnb_alarm_setups();
} // namespace zp::server
