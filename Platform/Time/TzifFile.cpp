// Finding the footer rule of a TZif zone file. Every count is checked against the bytes there are before it
// is used, so a cut or damaged file gives an error, never a read past the end.
#include "Time/TzifFile.h"

#include <cstdint>

namespace
{
constexpr size_t kHeaderSize = 44;

std::uint32_t BigEndian32(std::string_view bytes, size_t at)
{
    std::uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Size of the data block after a header, for 4-byte (version 1) or 8-byte transition times.
bool DataBlockSize(std::string_view bytes, size_t header, std::uint64_t timeSize, std::uint64_t* pSize)
{
    if (bytes.size() < header + kHeaderSize || bytes.substr(header, 4) != "TZif")
        return false;
    const std::uint64_t isutcnt = BigEndian32(bytes, header + 20);
    const std::uint64_t isstdcnt = BigEndian32(bytes, header + 24);
    const std::uint64_t leapcnt = BigEndian32(bytes, header + 28);
    const std::uint64_t timecnt = BigEndian32(bytes, header + 32);
    const std::uint64_t typecnt = BigEndian32(bytes, header + 36);
    const std::uint64_t charcnt = BigEndian32(bytes, header + 40);
    *pSize =
        timecnt * timeSize + timecnt + typecnt * 6 + charcnt + leapcnt * (timeSize + 4) + isstdcnt + isutcnt;
    return true;
}

bool Fail(std::string* pError, const char* why)
{
    if (pError)
        *pError = why;
    return false;
}
} // namespace

bool ReadTzifFooter(std::string_view bytes, std::string* pRule, std::string* pError)
{
    std::uint64_t v1Size = 0;
    if (!DataBlockSize(bytes, 0, 4, &v1Size))
        return Fail(pError, "not a TZif zone file");
    const char version = bytes[4];
    if (version < '2')
        return Fail(pError, "TZif version 1 file: it holds no rule for the years after its table");
    if (v1Size > bytes.size() - kHeaderSize)
        return Fail(pError, "TZif file cut short in its first data block");
    const size_t header2 = kHeaderSize + static_cast<size_t>(v1Size);
    std::uint64_t v2Size = 0;
    if (!DataBlockSize(bytes, header2, 8, &v2Size))
        return Fail(pError, "TZif file without its second header");
    if (v2Size > bytes.size() - header2 - kHeaderSize)
        return Fail(pError, "TZif file cut short in its second data block");
    const std::string_view footer = bytes.substr(header2 + kHeaderSize + static_cast<size_t>(v2Size));
    if (footer.size() < 2 || footer.front() != '\n')
        return Fail(pError, "TZif file without its footer");
    const size_t end = footer.find('\n', 1);
    if (end == std::string_view::npos)
        return Fail(pError, "TZif footer without its closing newline");
    if (end == 1)
        return Fail(pError, "TZif footer is empty: the zone has no rule for the years after its table");
    *pRule = std::string(footer.substr(1, end - 1));
    return true;
}
