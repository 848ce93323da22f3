#include "Ui/FileFilter.h"

#include <memory>

namespace zp::ui
{
std::vector<FileFilterEntry> ParseFileFilter(const std::string& filter)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : filter)
    {
        if (c == '|')
        {
            parts.push_back(current);
            current.clear();
        }
        else
            current += c;
    }
    if (!current.empty())
        parts.push_back(current);

    std::vector<FileFilterEntry> entries;
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
    {
        if (parts[i].empty() && parts[i + 1].empty())
            break; // the "||" that ends the list
        entries.push_back({parts[i], parts[i + 1]});
    }
    return entries;
}

std::string ToQtFileFilter(const std::string& filter)
{
    std::string result;
    for (const FileFilterEntry& entry : ParseFileFilter(filter))
    {
        std::string patterns = entry.patterns;
        for (char& c : patterns)
            if (c == ';')
                c = ' ';
        // Qt reads the patterns from the last bracket group of the text, so one group with the real
        // patterns, separated by blanks, ends every item.
        std::string item = entry.text;
        const size_t open = item.rfind('(');
        if (!item.empty() && item.back() == ')' && open != std::string::npos)
        {
            item.erase(open);
            while (!item.empty() && item.back() == ' ')
                item.pop_back();
        }
        item += (item.empty() ? "(" : " (") + patterns + ")";
        if (!result.empty())
            result += ";;";
        result += item;
    }
    return result;
}
} // namespace zp::ui
