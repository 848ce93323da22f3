#include "Drivers/Frame/DriverFrame.h"

#include <arpa/inet.h>

#include <cstring>

namespace zp::driver
{
std::string NarrowText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();)
    {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t code = c;
        std::size_t length = 1;
        if (c >= 0xF0)
            length = 4;
        else if (c >= 0xE0)
            length = 3;
        else if (c >= 0xC0)
            length = 2;
        if (length > 1)
        {
            if (i + length > utf8.size())
            {
                out.push_back('?');
                break;
            }
            code = c & (0x3F >> (length - 1));
            for (std::size_t k = 1; k < length; ++k)
                code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        else if (c >= 0x80)
            code = '?'; // a stray continuation byte
        out.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
        i += length;
    }
    return out;
}

std::string TextFromField(const char* field, std::size_t cbField)
{
    const void* nul = std::memchr(field, 0, cbField);
    const std::size_t length = nul ? static_cast<const char*>(nul) - field : cbField;
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
    {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
        {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool TextToFullField(std::string_view narrow, char* field, std::size_t cbField)
{
    if (narrow.size() > cbField)
        return false;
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
    if (inet_pton(AF_INET, checked.sz, &parsed) != 1)
        return DEVERR_BAD_ARGUMENT;
    out = checked;
    return S_OK;
}
} // namespace zp::driver
