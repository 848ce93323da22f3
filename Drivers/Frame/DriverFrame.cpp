/*
 * Fixed-size text fields are filled and read back here, and an address text is checked in layers,
 * length first and then dotted form, on a local copy that reaches the caller only on success.
 */
#include "Drivers/Frame/DriverFrame.h"

#include <arpa/inet.h>

#include <cstring>

namespace zp::driver
{
bool TextToFullField(std::string_view narrow, char* field, std::size_t cbField)
{
    if (narrow.size() > cbField)
        return false;
    // Zeroing first pads a short text: 3 characters in an 8-byte field leave 5 NULs, while exactly
    // 8 leave none.
    std::memset(field, 0, cbField);
    std::memcpy(field, narrow.data(), narrow.size());
    return true;
}

bool TextToField(std::string_view narrow, char* field, std::size_t cbField)
{
    // The same copy with room left for the terminator.
    return narrow.size() < cbField && TextToFullField(narrow, field, cbField);
}

HRESULT BstrFromField(const char* field, std::size_t cbField, BSTR* pOut)
{
    const std::string text = TextFromField(field, cbField);
    BSTR made = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!made)
        return E_OUTOFMEMORY;
    *pOut = made;
    return S_OK;
}

HRESULT CheckAddressLength(std::string_view text, DeviceAddress& out)
{
    const std::string narrow = NarrowText(text);
    if (narrow.size() > kMaxAddressLength)
        return DEVERR_BAD_ARGUMENT;
    // Cannot fail: at most 15 characters and the NUL fit the 16 bytes.
    TextToField(narrow, out.sz, sizeof out.sz);
    return S_OK;
}

HRESULT CheckDottedAddress(std::string_view text, DeviceAddress& out)
{
    DeviceAddress checked;
    HRESULT hr = CheckAddressLength(text, checked);
    if (FAILED(hr))
        return hr;
    in_addr parsed{};
    // Needs the terminator placed above, and all four numbers: "10.1.2" is refused.
    if (inet_pton(AF_INET, checked.sz, &parsed) != 1)
        return DEVERR_BAD_ARGUMENT;
    out = checked;
    return S_OK;
}
} // namespace zp::driver
