// Thread binding and the modal-wait bookkeeping shared by every apartment loop.
#include "Remote/Apartment.h"

#include <algorithm>
#include <cassert>

namespace zp::remote
{
namespace
{
thread_local CApartment* t_current = nullptr;
}

CApartment::CApartment() : m_thread(std::this_thread::get_id()), m_previous(t_current)
{
    t_current = this;
}

CApartment::~CApartment()
{
    assert(IsApartmentThread() && "an apartment ends on its own thread");
    t_current = m_previous;
}

CApartment* CApartment::Current()
{
    return t_current;
}

void CApartment::ModalPump(ModalWait& wait)
{
    assert(IsApartmentThread());
    m_waits.push_back(&wait);
    PumpUntil(wait);
    m_waits.pop_back();
}

bool CApartment::IsNestedCausality(const std::string& causality) const
{
    if (causality.empty())
        return false;
    return std::any_of(m_waits.begin(), m_waits.end(),
                       [&](const ModalWait* w) { return w->causality == causality; });
}
} // namespace zp::remote
