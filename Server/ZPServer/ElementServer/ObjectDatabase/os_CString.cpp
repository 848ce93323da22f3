// Persistent string helpers.
#include "Server/ZPServer/ElementServer/ObjectDatabase/os_CString.h"

#include <cstring>

// Copies what fits: 17 characters into 7 bytes give 6 and a terminator.
std::size_t os_CString::copy_to(char* buffer, std::size_t size) const
{
    // A zero size would wrap size - 1.
    if (!buffer || size == 0)
        return 0;
    const std::size_t n = m_text.size() < size - 1 ? m_text.size() : size - 1;
    std::memcpy(buffer, m_text.data(), n);
    buffer[n] = '\0';
    return n;
}
