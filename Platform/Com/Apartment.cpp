/*
 * Keeps a count and a model per thread in a thread_local record, so the functions need no lock and
 * one thread's calls leave the others' state alone.
 */
#include "Apartment.h"

namespace
{
struct ThreadState
{
    zp::com::Apartment apartment = zp::com::Apartment::None;
    unsigned count = 0;
};
thread_local ThreadState t_state;
} // namespace

HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit)
{
    if (pvReserved)
        return E_INVALIDARG;
    zp::com::Apartment wanted;
    if (dwCoInit == COINIT_MULTITHREADED)
        wanted = zp::com::Apartment::MultiThreaded;
    else if (dwCoInit == COINIT_APARTMENTTHREADED)
        wanted = zp::com::Apartment::SingleThreaded;
    else
        return E_INVALIDARG;
    // The model binds only while the count is above 0; a fully uninitialised thread may enter the
    // other one.
    if (t_state.count > 0 && t_state.apartment != wanted)
        return RPC_E_CHANGED_MODE;
    t_state.apartment = wanted;
    // The test sees the old count: 0 gives S_OK, 1 gives S_FALSE.
    return t_state.count++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(void* pvReserved)
{
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize()
{
    if (t_state.count == 0)
        return;
    if (--t_state.count == 0)
        t_state.apartment = zp::com::Apartment::None;
}

namespace zp::com
{
Apartment CurrentApartment()
{
    return t_state.apartment;
}
} // namespace zp::com
