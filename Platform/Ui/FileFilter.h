// File-dialog filters: the platform's "text|patterns|...||" form turned into Qt's "text (patterns);;...".
#pragma once

#include <string>
#include <vector>

namespace zp::ui
{
struct FileFilterEntry
{
    std::string text;     // "CSV Files (*.csv)"
    std::string patterns; // "*.csv;*.txt" as written
};

// The pairs of a filter in order. A trailing description without patterns is dropped; "" gives none.
std::vector<FileFilterEntry> ParseFileFilter(const std::string& filter);

// Qt's filter string: each entry as "text (p1 p2)", a bracket group that ends the text replaced by the
// entry's patterns, joined by ";;".
std::string ToQtFileFilter(const std::string& filter);
} // namespace zp::ui
