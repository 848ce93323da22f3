#include "Outside/ZDADriver/ModemLink.h"

#include "Interfaces/Device/DeviceRpcClient.h"

#include <arpa/inet.h>

#include <cstring>

namespace zp::zda
{
namespace
{
constexpr std::size_t kMaxAddressLength = 15;
} // namespace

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
    const std::size_t length =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : cbField;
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

HRESULT BstrFromText(std::string_view utf8, BSTR* pOut)
{
    if (!pOut)
        return E_POINTER;
    BSTR made = SysAllocStringLen(utf8.data(), static_cast<UINT>(utf8.size()));
    if (!made)
        return E_OUTOFMEMORY;
    *pOut = made;
    return S_OK;
}

bool IsDottedAddress(std::string_view text)
{
    if (text.size() > kMaxAddressLength)
        return false;
    const std::string copy(text);
    in_addr parsed{};
    return copy.size() == std::strlen(copy.c_str()) && inet_pton(AF_INET, copy.c_str(), &parsed) == 1;
}

bool CModemLink::MakeClient()
{
    m_pClient = zp::device::CreateDeviceClient(m_address.c_str(), m_ulProgram, 1);
    return m_pClient != nullptr;
}

void CModemLink::Drop()
{
    if (m_pClient)
        clnt_destroy(m_pClient);
    m_pClient = nullptr;
}

HRESULT CModemLink::Open(std::string_view address, LinkProc connect)
{
    Drop();
    m_address = address;
    if (!MakeClient())
        return DEVERR_COMM_FAILURE;
    const HRESULT hr = Put<void>(connect, nullptr);
    if (hr != S_OK)
        Drop();
    return hr;
}

HRESULT CModemLink::Close(LinkProc disconnect)
{
    const HRESULT hr = Put<void>(disconnect, nullptr);
    Drop();
    return hr;
}
} // namespace zp::zda
