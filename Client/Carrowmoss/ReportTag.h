// A piece of template or data text with the placeholder and tag tests of the merge.
#pragma once

#include <string>

namespace carrowmoss
{
enum class PlaceholderKind
{
    Plain,
    RepeatStart,
    RepeatEnd,
    Record,
    Table,
    Image
};

class CReportTag
{
public:
    CReportTag() = default;
    explicit CReportTag(std::string value) : text(std::move(value)) {}
    virtual ~CReportTag() = default;

    PlaceholderKind Classify() const;
    bool HasOpenTag() const;
    bool HasCloseTag() const;
    bool IsComplete() const { return HasOpenTag() && HasCloseTag(); }
    // The text up to the first "***" less the one character before it.
    std::string TextBeforePlaceholder() const;
    // The position just after the first complete "***word***"; -1 when there is none.
    long EndOfFirstPlaceholder() const;

    std::string text;
};

// The content of a record (the text between each pair of tags present), its escape undone.
std::string ExtractRecordText(const std::string& record);
} // namespace carrowmoss
