/*
 * Finds placeholders of the form ***word*** in template text and record tags such as <cell> in
 * data text. Classify tells what a template piece asks for, TextBeforePlaceholder and
 * EndOfFirstPlaceholder tell where to cut it, and ExtractRecordText takes the content out of a
 * data record. The tests are plain, case-sensitive substring searches.
 */
#include "Client/Carrowmoss/ReportTag.h"

#include "Client/Carrowmoss/ReportDataFile.h"

#include <array>

namespace carrowmoss
{
namespace
{
constexpr std::array<const char*, 6> kTagOpenings = {"<rawtext>", "<footer>", "<header>",
                                                     "<image>",   "<name>",   "<cell>"};
constexpr std::array<const char*, 6> kTagClosings = {"<*/rawtext>", "<*/footer>", "<*/header>",
                                                     "<*/image>",   "<*/name>",   "<*/cell>"};

bool HoldsAny(const std::string& text, const std::array<const char*, 6>& tags)
{
    for (const char* tag : tags)
        if (text.find(tag) != std::string::npos)
            return true;
    return false;
}

bool Holds(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}
} // namespace

// The order of the tests decides, not the position in the text: a piece holding ***row*** before
// ***table*** answers Table.
PlaceholderKind CReportTag::Classify() const
{
    if (Holds(text, "***repeat***"))
        return PlaceholderKind::RepeatStart;
    if (Holds(text, "***endrepeat***"))
        return PlaceholderKind::RepeatEnd;
    if (Holds(text, "***name***") || Holds(text, "***header***") || Holds(text, "***footer***"))
        return PlaceholderKind::Record;
    if (Holds(text, "***table***"))
        return PlaceholderKind::Table;
    if (Holds(text, "***row***") || Holds(text, "***cell***") || Holds(text, "***rawtext***"))
        return PlaceholderKind::Record;
    if (Holds(text, "***image***"))
        return PlaceholderKind::Image;
    return PlaceholderKind::Plain;
}

bool CReportTag::HasOpenTag() const
{
    return HoldsAny(text, kTagOpenings);
}

bool CReportTag::HasCloseTag() const
{
    return HoldsAny(text, kTagClosings);
}

std::string CReportTag::TextBeforePlaceholder() const
{
    const size_t first = text.find("***");
    if (first == std::string::npos)
        return text;
    if (first == 0)
        return {};
    // For "ab ***name***" first is 3, so the answer is "ab" without the blank.
    return text.substr(0, first - 1);
}

long CReportTag::EndOfFirstPlaceholder() const
{
    const size_t first = text.find("***");
    if (first == std::string::npos)
        return -1;
    // The search starts behind the opening stars so that they are not found again. In "a
    // ***name***" first is 2 and second is 9, which gives 12.
    const size_t second = text.find("***", first + 3);
    if (second == std::string::npos)
        return -1;
    return static_cast<long>(second + 3);
}

// Contents are joined in the order of kPairs, not of the text, and a kind without both tags adds
// nothing. Within each kind the first pair counts.
std::string ExtractRecordText(const std::string& record)
{
    static constexpr std::array<std::pair<const char*, const char*>, 6> kPairs = {
        {{"<image>", "<*/image>"},
         {"<header>", "<*/header>"},
         {"<footer>", "<*/footer>"},
         {"<rawtext>", "<*/rawtext>"},
         {"<name>", "<*/name>"},
         {"<cell>", "<*/cell>"}}};
    std::string answer;
    for (const auto& [opening, closing] : kPairs)
    {
        const size_t open = record.find(opening);
        if (open == std::string::npos)
            continue;
        const size_t start = open + std::char_traits<char>::length(opening);
        const size_t close = record.find(closing, start);
        if (close == std::string::npos)
            continue;
        answer += UnescapeRecordText(record.substr(start, close - start));
    }
    return answer;
}
} // namespace carrowmoss
