// A port element's ordered list of monitoring plans (the first is the current plan), as the maintenance
// switch RemoveMP prunes it. The port class implements IPortPlans over its own plan list with
// keep_first_plan_of.
#pragma once

#include "ObjectStore/List.h"
#include "ObjectStore/Ref.h"
#include "ObjectStore/Transaction.h"

#include <cstdint>

namespace zp::server
{
class IPortPlans
{
public:
    // Keeps the first plan and deletes every other one (Transaction::Delete); how many were deleted.
    virtual std::int64_t keep_first_plan(zp::objectstore::Transaction& tx) = 0;

protected:
    ~IPortPlans() = default;
};

// The first plan taken out, every remaining one taken out and deleted, the first put back at the front. A
// second reference to the first plan is dropped from the list, never deleted.
template <class Plan>
std::int64_t keep_first_plan_of(zp::objectstore::Transaction& tx,
                                zp::objectstore::List<zp::objectstore::Ref<Plan>>& plans)
{
    const auto first = plans.RemoveFirst();
    if (!first)
        return 0;
    std::int64_t deleted = 0;
    while (const auto next = plans.RemoveFirst())
    {
        if (*next == *first)
            continue;
        if (Plan* plan = tx.Get(*next))
        {
            tx.Delete(plan);
            ++deleted;
        }
    }
    plans.InsertFirst(*first);
    return deleted;
}
} // namespace zp::server
