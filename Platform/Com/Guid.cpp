/*
 * Turns GUIDs into text and back and makes random ones; parsing goes through the header's
 * ParseGuid, so run-time strings follow the same rules as compile-time literals.
 */
#include "Guid.h"

#include <cstdio>
#include <random>

std::string StringFromGUID(REFGUID g)
{
    // 38 characters and the terminating null.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

HRESULT GUIDFromString(std::string_view text, GUID* guid)
{
    if (!guid)
        return E_POINTER;
    // A parse failure leaves *guid as the caller had it.
    auto parsed = zp::com::detail::ParseGuid(text);
    if (!parsed)
        return CO_E_CLASSSTRING;
    *guid = *parsed;
    return S_OK;
}

GUID NewGuid()
{
    // One engine per thread, so no lock is needed.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    const std::uint64_t hi = engine();
    const std::uint64_t lo = engine();
    GUID g;
    g.Data1 = static_cast<std::uint32_t>(hi >> 32);
    g.Data2 = static_cast<std::uint16_t>(hi >> 16);
    // The top four bits hold the version: 0xABCD becomes 0x4BCD.
    g.Data3 = static_cast<std::uint16_t>((hi & 0x0FFFu) | 0x4000u);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<std::uint8_t>(lo >> (56 - 8 * i));
    // The top two bits hold the variant, binary 10: 0xFF becomes 0xBF.
    g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3Fu) | 0x80u);
    return g;
}
