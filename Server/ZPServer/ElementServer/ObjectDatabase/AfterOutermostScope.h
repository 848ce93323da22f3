// Holds the work that frames queue to run after the outermost transaction (run_after_outermost_transaction
// and its "if kept" form) until the scope ends, across the several top-level transactions made inside it;
// each of them still drops its own "if kept" work when it is not kept. For a walk that commits in runs but
// must do what its steps ask only once all of them are done. Implemented with the frames' queue in
// DatabaseTransaction.cpp. One thread.
#pragma once

namespace zp::server
{
class CAfterOutermostScope
{
public:
    CAfterOutermostScope();
    ~CAfterOutermostScope();
    CAfterOutermostScope(const CAfterOutermostScope&) = delete;
    CAfterOutermostScope& operator=(const CAfterOutermostScope&) = delete;
};
} // namespace zp::server
