// CoInitialize / CoInitializeEx / CoUninitialize: per-thread bookkeeping of which concurrency model a thread
// entered and how often. Nothing more happens here: calls are not marshalled between apartments and objects
// are not tied to threads (the remoting layer brings its own apartment thread and dispatcher). Activation
// (CoCreateInstance, CoGetClassObject) refuses threads that never initialised, as the platform did, so that a
// thread missing its CoInitialize shows up in tests.
#pragma once

#include "HResult.h"

enum COINIT : DWORD
{
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
};

// S_OK for the thread's first call, S_FALSE for each further call with the same model (each needs its own
// CoUninitialize), RPC_E_CHANGED_MODE (nothing counted) for a call with the other model. pvReserved must be
// null.
HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit);
// The single-threaded model.
HRESULT CoInitialize(void* pvReserved);
// Undoes one successful CoInitialize(Ex) of the calling thread; without one it does nothing.
void CoUninitialize();

namespace zp::com
{
enum class Apartment
{
    None,
    SingleThreaded,
    MultiThreaded,
};
// The model the calling thread entered, None when it has not initialised.
Apartment CurrentApartment();
} // namespace zp::com
