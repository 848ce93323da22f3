// The switch RemoveConReq: every control unit's pending connection requests removed.
#include "Server/ZPServer/ElementServer/Brenmarsh/Maintenance.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/MaintenanceDatabase.h"

#include "Server/ServerCommon/MaintenanceConsole.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Log/Log.h"
#include "ObjectStore/AddressSpaceMarker.h"

namespace zp::server
{
// Walks the "networkElements" dictionary in one update transaction and empties the pending list of
// each control unit it finds, deleting the request objects as it goes. The count is kept outside
// the transaction body and logged after success; the transaction's result is what the caller gets.
HRESULT remove_con_req(CMaintenanceConsole& console)
{
    // The caption is the one the unit's other maintenance switches show.
    CMaintenanceDatabase db(console, "/RemoveMP Error");
    if (!db.Opened())
        return db.Result();
    std::int64_t removed = 0;
    const HRESULT hr =
        ZP_UPDATE_TRANSACTION(*db.Handle(), "remove_connect_req",
                              [&](Transaction& tx)
                              {
                                  // The body can run again when the transaction is begun again;
                                  // without this reset, requests counted in the abandoned pass
                                  // would be counted twice.
                                  removed = 0;
                                  auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                  // Without the dictionary nothing is changed, and the count stays
                                  // 0.
                                  if (!elements)
                                      return;
                                  for (const auto& [uid, ref] : elements->Entries())
                                  {
                                      // One marker per element: unit, list and r are fetched after
                                      // it and must not be used past its Release.
                                      zp::objectstore::AddressSpaceMarker marker(tx);
                                      auto* unit = dynamic_cast<CQNB*>(tx.Get(ref));
                                      if (unit && unit->get_type() == ELEMENT_QNB)
                                          if (ConnectionRequestList* list = unit->pending_requests(tx, false))
                                              while (const auto request = list->RemoveFirst())
                                              {
                                                  // The entry has already left the list here. One
                                                  // whose object is not found is still counted: three
                                                  // entries with one such give two deletions and a
                                                  // count of 3.
                                                  if (CConnectionRequest* r = tx.Get(*request))
                                                      tx.Delete(r);
                                                  ++removed;
                                              }
                                      marker.Release();
                                  }
                              });
    if (SUCCEEDED(hr))
        zp::log::Write(zp::log::Level::Info, "maintenance", "RemoveConReq: %lld connection requests removed",
                       static_cast<long long>(removed));
    return hr;
}
} // namespace zp::server
