// The thread's deferred unit work.
#include "Server/ZPServer/ElementServer/ManagerFrame/DeferredUnitWork.h"

#include <utility>

namespace zp::server
{
namespace
{
// The innermost live object of this thread. The m_previous links make a stack, so objects must end
// in the reverse order of their construction, on the thread that made them.
thread_local CDeferredUnitWork* t_deferredUnitWork = nullptr;
} // namespace

CDeferredUnitWork::CDeferredUnitWork() : m_previous(t_deferredUnitWork)
{
    t_deferredUnitWork = this;
}

CDeferredUnitWork::~CDeferredUnitWork()
{
    t_deferredUnitWork = m_previous;
}

CDeferredUnitWork* CDeferredUnitWork::gathering()
{
    // Only the innermost object is looked at: while it is Off, an outer one that is gathering
    // stays hidden.
    return t_deferredUnitWork && t_deferredUnitWork->m_phase == Phase::Gathering ? t_deferredUnitWork
                                                                                 : nullptr;
}

CDeferredUnitWork* CDeferredUnitWork::replaying()
{
    return t_deferredUnitWork && t_deferredUnitWork->m_phase == Phase::Replaying ? t_deferredUnitWork
                                                                                 : nullptr;
}

void CDeferredUnitWork::begin_gathering()
{
    m_steps.clear();
    m_taken.clear();
    m_whole = false;
    m_phase = Phase::Gathering;
}

void CDeferredUnitWork::begin_replaying()
{
    // m_steps stays, so a retried frame is handed the same work again.
    m_taken.clear();
    m_phase = Phase::Replaying;
}

void CDeferredUnitWork::add(LONG uid, std::shared_ptr<void> work, std::function<bool()> calls)
{
    m_steps.push_back({uid, std::move(work), std::move(calls), false});
}

void CDeferredUnitWork::run()
{
    m_phase = Phase::Off;
    for (Step& step : m_steps)
    {
        // Set before the calls, so the replay also gets the work of the step that failed; later
        // steps stay unmade and give null.
        step.made = true;
        if (!step.calls())
            break;
    }
}

std::shared_ptr<void> CDeferredUnitWork::take_work(LONG uid)
{
    // The second take for a uid starts with skip 1, passes that uid's first step and returns its
    // second.
    std::size_t skip = m_taken[uid]++;
    for (const Step& step : m_steps)
        if (step.uid == uid && skip-- == 0)
            return step.made ? step.work : nullptr;
    return nullptr;
}
} // namespace zp::server
