/*
 * Cuts a text at each delimiter and appends copies of the parts to the caller's list.
 */
#include "Common/SplitString.h"

#include <cstddef>

void SplitString(std::string_view text, std::string_view delimiter, std::vector<std::string>& pieces,
                 BOOL bKeepEmpty)
{
    if (delimiter.empty())
        delimiter = ",";
    std::string_view rest = text;
    for (std::size_t at = rest.find(delimiter); at != std::string_view::npos; at = rest.find(delimiter))
    {
        if (at > 0 || bKeepEmpty)
            pieces.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at + delimiter.size());
    }
    // "a,,b," gives a and b, or a, an empty part and b with bKeepEmpty.
    if (!rest.empty())
        pieces.emplace_back(rest);
}
