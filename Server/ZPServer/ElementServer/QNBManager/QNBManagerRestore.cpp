// IQNBRestore of the control-unit manager: the restore of one unit, up to three runs.
#include "Server/ZPServer/ElementServer/QNBManager/QNBManagerMethods.h"

#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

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
    // No connection test: the restore asks the unit itself. What a failed run changed stays (the
    // transaction commits); the next run starts from there.
    return run_unit_method(
        {token, 2, ZP_TX_LABEL("restore_qnb_mgr"), uid, false, StatusCheck::Off, true, false},
        [](Transaction& tx, CQNB& unit)
        {
            HRESULT hr = E_UNEXPECTED;
            for (int run = 0; run < kRestoreRuns; ++run)
                if (hr = unit.restore(tx); SUCCEEDED(hr))
                    break;
            return hr;
        });
}
} // namespace zp::server
