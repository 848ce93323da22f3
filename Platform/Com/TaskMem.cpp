/*
 * Forwards to the C heap, pinning down the zero-size cases that malloc and realloc leave to the
 * implementation.
 */
#include "TaskMem.h"

#include <cstdlib>

void* CoTaskMemAlloc(std::size_t cb)
{
    return std::malloc(cb ? cb : 1);
}

void* CoTaskMemRealloc(void* pv, std::size_t cb)
{
    if (!pv)
        return CoTaskMemAlloc(cb);
    if (cb == 0)
    {
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb);
}

void CoTaskMemFree(void* pv)
{
    std::free(pv);
}
