/*
 * Prepares a process to run the server's element code against a single control unit. The settings,
 * the account secret, the server globals and the database come first, then the driver libraries,
 * then the element tree and token. The unit itself is stored in an update transaction, and its uid
 * is afterwards filed in the tree and marked connected.
 */
#include "bench/ServerBenchSite/BenchUnit.h"

#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Com/ClassRegistry.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Registry/RegistryKey.h"
#include "Registry/SecretStore.h"

#include <cstdio>
#include <string>

namespace zp::server
{
LONG file_bench_unit(const std::filesystem::path& dir, const BenchUnitSettings& settings,
                     const std::shared_ptr<CBenchElementTree>& tree)
{
    const std::string path = (dir / "ZPdatabase.db").string();
    zp::reg::CRegistryKey key, device;
    // Evaluated from left to right and stopped at the first failure, so the registry values and
    // the secret are written before server_globals_init and initialize_central_database run.
    if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key) != ERROR_SUCCESS ||
        key.WriteString(kDatabaseValue, path) != ERROR_SUCCESS ||
        key.WriteString(kServerIPAddressValue, settings.serverAddress) != ERROR_SUCCESS ||
        zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_ALL_ACCESS,
                                      device) != ERROR_SUCCESS ||
        device.WriteDword(zp::device::kPortMapperValue, settings.portMapper) != ERROR_SUCCESS ||
        zp::reg::CSecretStore().Set("ZPServerAccount", "zpsvc-bench") != ERROR_SUCCESS ||
        FAILED(server_globals_init()) || FAILED(initialize_central_database(path, 1)))
    {
        std::fprintf(stderr, "bench: the settings or the database in %s could not be made\n", dir.c_str());
        return 0;
    }
    for (const char* module : settings.driverModules)
        if (FAILED(zp::com::RegisterServerLibrary(module)))
        {
            std::fprintf(stderr, "bench: %s could not be registered\n", module);
            return 0;
        }
    // One object serves both interfaces, so updates made through one are seen by lookups through
    // the other. It stays installed until release_bench_unit, also when a later step returns 0.
    set_element_hierarchy(tree);
    set_element_hierarchy_update(tree);
    // The server's own token: what the elements pass to the managers they call.
    set_element_token(settings.token);
    DatabasePtr db;
    if (FAILED(open_database(path, false, db)))
        return 0;
    LONG uid = 0;
    const HRESULT hr =
        ZP_UPDATE_TRANSACTION(*db, "bench_file_unit",
                              [&](Transaction& tx)
                              {
                                  auto* unit = tx.New<CQNB>(path);
                                  unit->set_ip_address(settings.unitAddress);
                                  unit->m_keeperStarted = 1;
                                  // The uid comes from the new unit and leaves the transaction
                                  // through the capture; the dictionary uses the same value as its
                                  // key.
                                  uid = unit->get_uid();
                                  tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, unit);
                              });
    // Closed before the result is judged, so success and failure both give the database back.
    close_database(db);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "bench: the unit could not be filed\n");
        return 0;
    }
    // Parent 0 makes the unit a root. This happens only after the transaction succeeded, so the
    // tree does not name a unit that was not stored.
    tree->File(uid, 0);
    store_connection_state(uid, 1);
    return uid;
}

void release_bench_unit()
{
    set_element_hierarchy_update(nullptr);
    set_element_hierarchy(nullptr);
}
} // namespace zp::server
