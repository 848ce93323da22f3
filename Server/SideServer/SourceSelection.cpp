/*
 * Stateless helpers for selecting by source label and date: they split a label text into patterns,
 * round a date, find the start of a period and thin out a UID list. None depends on another's
 * result.
 */
#include "Server/SideServer/SourceSelection.h"

#include <algorithm>
#include <charconv>

namespace zp::server
{
namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string Trimmed(std::string_view piece)
{
    while (!piece.empty() && IsBlank(piece.front()))
        piece.remove_prefix(1);
    while (!piece.empty() && IsBlank(piece.back()))
        piece.remove_suffix(1);
    return std::string(piece);
}
} // namespace

// The text " a ;;b" gives "a", "" and "b", and "a;" gives "a" and "", because the piece after the
// last semicolon counts too.
std::vector<std::string> SourcePatterns(std::string_view text, EmptySourceText empty)
{
    std::vector<std::string> patterns;
    if (text.empty() && empty == EmptySourceText::NoPattern)
        return patterns;
    for (;;)
    {
        const std::size_t semicolon = text.find(';');
        // Without a semicolon the position is npos, and substr then takes the whole rest.
        patterns.push_back(Trimmed(text.substr(0, semicolon)));
        if (semicolon == std::string_view::npos)
            break;
        text.remove_prefix(semicolon + 1);
    }
    return patterns;
}

DATE RoundedAsPercentF(DATE date)
{
    // As "%f" writes it, without a locale: to_chars never uses one.
    char text[512];
    // 0.1234567 becomes 0.123457. The largest double needs 309 digits before the point, so the
    // buffer has ample room.
    const auto written = std::to_chars(text, text + sizeof text, date, std::chars_format::fixed, 6);
    if (written.ec != std::errc())
        return date;
    double rounded = date;
    std::from_chars(text, written.ptr, rounded);
    return rounded;
}

DATE PeriodStart(LONG timePeriod, DATE nowUtc)
{
    switch (timePeriod)
    {
    case 0: // past hour
        return nowUtc - 1.0 / 24.0;
    case 1: // past day
        return nowUtc - 1.0;
    case 2: // past week
        return nowUtc - 7.0;
    case 3: // past month
        return nowUtc - 30.0;
    case 4: // past six months
        return nowUtc - 180.0;
    default:
        // Zero is 30 December 1899 as a DATE, so an unknown period reaches back past any recent
        // date.
        return 0;
    }
}

std::vector<LONG> DistinctUids(std::vector<LONG> uids)
{
    // unique drops only equal neighbours, hence the sort first: 5, 2, 5 becomes 2, 5.
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}
} // namespace zp::server
