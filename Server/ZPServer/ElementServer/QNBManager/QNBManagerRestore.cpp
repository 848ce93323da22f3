// IQNBRestore of the control-unit manager: the restore of one unit, up to three runs.
#include "Server/ZPServer/ElementServer/QNBManager/QNBManagerMethods.h"

#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include <string>

namespace zp::server
{
namespace
{
constexpr int kRestoreRuns = 3;
} // namespace

HRESULT qnb_restore(LONG token, LONG uid)
{
    if (const HRESULT hr = unit_rights(token, 2, true); FAILED(hr))
        return hr;
    // No connection test: the restore asks the unit itself. The unit is looked up in a read frame; each
    // run then talks to the unit between frames of its own, none open while it answers. What a failed run
    // changed stays; the next run starts from there.
    UnitCall call{token, 2, ZP_TX_LABEL("restore_qnb_mgr"), uid, false, StatusCheck::Off, true, false};
    call.kind = TransactionKind::ReadOnly;
    std::string path;
    bool found = false; // the frame may answer before it runs the step
    const HRESULT looked = run_unit_method(call,
                                           [&](Transaction& tx, CQNB&)
                                           {
                                               found = true;
                                               path = tx.path();
                                               return S_OK;
                                           });
    if (FAILED(looked) || !found)
        return looked;
    HRESULT hr = E_UNEXPECTED;
    for (int run = 0; run < kRestoreRuns; ++run)
        if (hr = CQNB::run_restore(path, uid); SUCCEEDED(hr))
            break;
    return hr;
}
} // namespace zp::server
