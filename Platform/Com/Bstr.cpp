/*
 * Builds each string as one malloc block and hands out a pointer past its count, so measuring and
 * freeing step back kPrefix bytes.
 */
#include "Bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

// Layout of one block: [uint32 byte count][bytes][NUL]; the BSTR points at the bytes.
namespace
{
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
} // namespace

BSTR SysAllocString(LPCOLESTR psz)
{
    if (!psz)
        return nullptr;
    const std::size_t len = std::strlen(psz);
    if (len > std::numeric_limits<UINT>::max())
        return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(len));
}

BSTR SysAllocStringLen(LPCOLESTR pch, UINT cch)
{
    // Keeps prefix, text and NUL together within 32 bits: 4294967290 is the largest cch accepted.
    if (cch > std::numeric_limits<std::uint32_t>::max() - kPrefix - 1)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(kPrefix + cch + 1));
    if (!block)
        return nullptr;
    const std::uint32_t count = cch;
    std::memcpy(block, &count, kPrefix);
    BSTR bstr = block + kPrefix;
    if (pch)
        std::memcpy(bstr, pch, cch);
    else
        std::memset(bstr, 0, cch);
    bstr[cch] = '\0';
    return bstr;
}

void SysFreeString(BSTR bstr)
{
    // Null must skip this, since stepping back from it gives no block to free.
    if (bstr)
        std::free(bstr - kPrefix);
}

UINT SysStringLen(BSTR bstr)
{
    if (!bstr)
        return 0;
    // Copied bytewise, so the count is not read through a cast char pointer.
    std::uint32_t count;
    std::memcpy(&count, bstr - kPrefix, kPrefix);
    return count;
}

UINT SysStringByteLen(BSTR bstr)
{
    return SysStringLen(bstr);
}
