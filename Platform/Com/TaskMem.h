// The task allocator: memory that one side allocates and the other frees ([out] records, arrays of names,
// the text of ProgIDFromCLSID). Any thread; blocks from one function family must be freed by the same family.
#pragma once

#include "Types.h"

#include <cstddef>

// Null when out of memory. A request of 0 bytes gives a valid, distinct block.
void* CoTaskMemAlloc(std::size_t cb);
// As realloc: null pv allocates; cb 0 frees pv and gives null; on failure null and pv stays valid.
void* CoTaskMemRealloc(void* pv, std::size_t cb);
// Null is allowed.
void CoTaskMemFree(void* pv);
