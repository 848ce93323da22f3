// The system controller's work on one control unit's cards and hardware: the card list of the
// configuration report and the two whole-unit synchronisations.
#include "Server/ZPServer/ElementServer/SystemController/SystemControllerManager.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "BRENMARSHLibRecords.h"

namespace zp::server
{
namespace
{
constexpr HRESULT ZPS_E_SYNC_DATABASE = static_cast<HRESULT>(0x80044101u);
constexpr HRESULT ZPS_E_SYNC_NO_UNIT = static_cast<HRESULT>(0x80044110u);

// The unit found in a read transaction "sync_to_qnb" of the central database, then the synchronisation,
// which asks the unit between transactions of its own (none is open while the unit answers). `missing`
// when the UID names no control unit, `databaseError` when the look-up fails.
HRESULT sync_unit(LONG uid, HRESULT missing, HRESULT databaseError,
                  HRESULT (*operation)(const std::string&, LONG))
{
    const char* name = get_database_name();
    if (!name)
        return databaseError;
    DatabasePtr db;
    if (FAILED(open_database(name, false, db)))
        return databaseError;
    bool found = false;
    const HRESULT hr = run_transaction(*db, ZP_TX_LABEL("sync_to_qnb"), TransactionKind::ReadOnly,
                                       [&](Transaction&)
                                       {
                                           auto* unit = dynamic_cast<CQNB*>(find_element(uid));
                                           found = unit && unit->get_type() == ELEMENT_QNB;
                                       });
    close_database(db);
    if (FAILED(hr))
        return databaseError;
    if (!found)
        return missing;
    return operation(name, uid);
}

// The unit's operation in the manager frame with the label: 0x80044020 when the UID names no control unit.
HRESULT on_unit(LONG token, const TransactionLabel& label, LONG uid,
                const std::function<HRESULT(Transaction&, CQNB&)>& operation)
{
    return run_manager_method(token, 0, label,
                              [&](Transaction& tx)
                              {
                                  CNetworkElement* element = nullptr;
                                  const HRESULT hr = lookup_element(
                                      uid, [](CNetworkElement& e) { return e.get_type() == ELEMENT_QNB; },
                                      element);
                                  auto* unit = dynamic_cast<CQNB*>(element);
                                  if (FAILED(hr) || !unit)
                                      return FAILED(hr) ? hr : ZPS_E_NO_SUCH_ELEMENT;
                                  return operation(tx, *unit);
                              });
}
} // namespace

HRESULT get_jbn_list(LONG token, LONG uid, LONG& count, std::vector<Zephrin::Brenmarsh::JBNINFO>& list)
{
    return on_unit(token, ZP_TX_LABEL("get_jbn_list_sc_mgr"), uid,
                   [&](Transaction& tx, CQNB& unit) { return unit.get_jbn_list(tx, count, list); });
}

HRESULT get_zda_list(LONG token, LONG uid, Zephrin::Brenmarsh::ZDAINFO& info)
{
    return on_unit(token, ZP_TX_LABEL("get_zda_list_sc_mgr"), uid,
                   [&](Transaction& tx, CQNB& unit) { return unit.get_zda_info(tx, info); });
}

HRESULT sync_from_qnb(LONG uid)
{
    return sync_unit(uid, ZPS_E_SYNC_NO_UNIT, ZPS_E_SYNC_DATABASE, &CQNB::run_sync_to_hardware);
}

HRESULT sync_to_qnb(LONG uid)
{
    return sync_unit(uid, ZPS_E_NO_SUCH_ELEMENT, ZPS_E_DATABASE_EXCEPTION, &CQNB::run_syncqnb_to_hardware);
}
} // namespace zp::server
