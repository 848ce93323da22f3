// The control-unit manager's firmware installations: a single version and a
// package on one unit, each in the unit frame (no backup lock) with the unit's
// connection status checked first. An installation stores nothing in the
// database, so it runs in a read transaction: no write lock is held while the
// unit receives and installs its images.
#include "Server/ZPServer/ElementServer/QNBManager/QNBManagerMethods.h"

#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

namespace zp::server
{
namespace
{
constexpr DWORD kFirmwarePermission = 0x1000;
} // namespace

HRESULT qnb_set_firmware_version(LONG token, LONG uid, double revision, LONG transferFile)
{
    UnitCall call{token, kFirmwarePermission, ZP_TX_LABEL("set_firmware_ver_qnb_mgr"), uid};
    call.kind = TransactionKind::ReadOnly;
    return run_unit_method(call, [&](Transaction& tx, CQNB& unit)
                           { return unit.set_firmware_version(tx, revision, transferFile); });
}

HRESULT qnb_set_firmware_package(LONG token, LONG uid, const std::string& package)
{
    UnitCall call{token, kFirmwarePermission, ZP_TX_LABEL("set_firmware_pkg_qnb_mgr"), uid};
    call.kind = TransactionKind::ReadOnly;
    return run_unit_method(call, [&](Transaction& tx, CQNB& unit)
                           { return unit.install_firmware_package(tx, package); });
}
} // namespace zp::server
