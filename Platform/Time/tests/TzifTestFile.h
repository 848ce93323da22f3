// Builds small TZif zone files for tests: a version-1 block and a version-2 block with a few transitions,
// then the footer rule.
#pragma once

#include <cstdint>
#include <string>

namespace zp::testing
{
inline void PutBigEndian(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A TZif file of the given version with two transitions, two types and a footer "\n<footer>\n" (version '2'
// and later), so that both data blocks have to be skipped to reach the footer.
inline std::string MakeTzif(char version, const std::string& footer)
{
    std::string out;
    for (int timeSize : {4, 8})
    {
        out += "TZif";
        out.push_back(version);
        out.append(15, '\0');
        const std::uint32_t isutcnt = 2, isstdcnt = 2, leapcnt = 1, timecnt = 2, typecnt = 2, charcnt = 9;
        for (std::uint32_t count : {isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt})
            PutBigEndian(out, count, 4);
        PutBigEndian(out, 1000, timeSize);
        PutBigEndian(out, 2000, timeSize);
        out.push_back(0);
        out.push_back(1);
        for (int type = 0; type < 2; ++type)
        {
            PutBigEndian(out, type == 0 ? 3600 : 7200, 4);
            out.push_back(static_cast<char>(type));
            out.push_back(static_cast<char>(type * 4));
        }
        out.append("CET\0CEST\0", 9);
        PutBigEndian(out, 5000, timeSize); // leap second record
        PutBigEndian(out, 1, 4);
        out.append(2, '\0'); // isstd
        out.append(2, '\0'); // isut
        if (version == '1')
            break;
    }
    if (version != '1')
        out += "\n" + footer + "\n";
    return out;
}
} // namespace zp::testing
