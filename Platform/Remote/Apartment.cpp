// Thread binding and the modal-wait bookkeeping shared by every apartment loop.
#include "Remote/Apartment.h"

#include "Remote/Modal.h"

#include "Com/ThreadWait.h"

#include <algorithm>
#include <cassert>

namespace zp::remote
{
namespace
{
thread_local CApartment* t_current = nullptr;

// A wait below this layer (the object store's wait for the write lock) keeps the apartment serving, and a
// blocking call below it (a device RPC) waits as Modal waits: on a call thread, the apartment pumping.
bool WaitOnBlockingCall(void*, const std::function<void()>& call)
{
    bool ran = false;
    (void)detail::RunModal(
        [&]() -> HRESULT
        {
            ran = true;
            call();
            return S_OK;
        },
        detail::ModalKind::Device);
    return ran;
}

zp::com::ThreadPump PumpOf(CApartment* apartment)
{
    if (!apartment)
        return {};
    return {[](void* self, std::chrono::milliseconds d) { static_cast<CApartment*>(self)->PumpFor(d); },
            apartment, &WaitOnBlockingCall};
}
} // namespace

CApartment::CApartment() : m_thread(std::this_thread::get_id()), m_previous(t_current)
{
    t_current = this;
    zp::com::SetThreadPump(PumpOf(this));
}

CApartment::~CApartment()
{
    assert(IsApartmentThread() && "an apartment ends on its own thread");
    t_current = m_previous;
    zp::com::SetThreadPump(PumpOf(m_previous));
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

void CApartment::RunInline(ModalWait& wait, const std::function<void()>& call)
{
    assert(IsApartmentThread());
    m_waits.push_back(&wait);
    struct Pop
    {
        std::vector<ModalWait*>& waits;
        ~Pop() { waits.pop_back(); }
    } pop{m_waits};
    call();
}

unsigned long CApartment::OutgoingWaitMs() const
{
    if (m_waits.empty())
        return 0;
    const auto waited = std::chrono::steady_clock::now() - m_waits.front()->started;
    return static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
}

bool CApartment::IsNestedCausality(const std::string& causality) const
{
    if (causality.empty())
        return false;
    return std::any_of(m_waits.begin(), m_waits.end(),
                       [&](const ModalWait* w) { return w->causality == causality; });
}
} // namespace zp::remote
