// The initialisation of a new central database.
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"

#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlan.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

namespace zp::server
{
// Makes the database file first and then creates all its roots in a single update transaction, so
// the new database holds either the whole set of roots or none. `beforeCommit` runs as the last
// step inside that transaction, when everything is made but nothing is committed yet. The database
// is closed whatever the transaction answered.
HRESULT initialize_central_database(const std::string& path, int schemaVersion,
                                    const std::function<void()>& beforeCommit)
{
    DatabasePtr db;
    if (const HRESULT hr = create_database(path, schemaVersion, db); FAILED(hr))
        return hr;
    using zp::objectstore::Ref;
    const HRESULT hr = ZP_UPDATE_TRANSACTION(
        *db, "tx1",
        [&](Transaction& tx)
        {
            tx.SetRoot("elementLabels", Ref<zp::objectstore::Dictionary<os_CString>>(
                                            tx.New<zp::objectstore::Dictionary<os_CString>>(500)));
            tx.SetRoot("networkElements", Ref<ElementDictionary>(tx.New<ElementDictionary>(500)));
            tx.SetRoot("UID", std::int64_t{0});
            (void)CAlarmSetupRoot::create(tx);
            tx.CreateRoot("timeConverted");
            tx.SetRoot("broadcastDefault", Ref<CBroadcastProperties>(tx.New<CBroadcastProperties>()));
            (void)create_default_plan(tx);
            if (beforeCommit)
                beforeCommit();
        });
    close_database(db);
    // S_FALSE passes SUCCEEDED, so it is turned into the failure E_ABORT; otherwise a caller
    // testing with FAILED would take it for an initialised database. S_OK and real failures go
    // through unchanged.
    return hr == S_FALSE ? E_ABORT : hr;
}
} // namespace zp::server
