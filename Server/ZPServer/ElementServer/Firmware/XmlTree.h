// XmlTree: the small reader of the firmware packages' release notes. It holds a whole file as text and
// answers the text between an opening tag without attributes and its closing tag; it knows no attributes,
// no entities and no nesting. Positions are signed: the document range of a tiny file can end before it
// begins, or below zero, and then simply finds nothing.
#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace zp::server
{
// Every failure of the reader: no document, no element of the tag, an empty range.
class XmlTreeException : public std::exception
{
public:
    const char* what() const noexcept override { return "XmlTree Exception"; }
};

class XmlTree
{
public:
    using Position = std::ptrdiff_t;

    // A pair of positions in the text, both inclusive for a search.
    struct Range
    {
        Position begin = 0;
        Position end = 0;
    };

    // Reads the file at `path` whole (a carriage return before a line feed is dropped; a file that cannot
    // be opened reads as empty) and sets the document range: from after the first ">" to the last "<" less
    // two. XmlTreeException when the text has no ">", no "<", or its last "<" at position 0.
    explicit XmlTree(const std::string& path);

    // The same reader over text already in memory (line ends treated as in a file).
    static XmlTree from_text(std::string text);

    const std::string& text() const { return m_text; }
    const Range& document() const { return m_document; }

    // The element of `tag` inside `scope`: the first position p of the scope where "<tag>" starts wins;
    // `found` runs from after that opening tag to the first "</tag>" after it, or to the end of the text.
    // 0 when found, -1 when not (found unchanged). XmlTreeException when scope.end is 0.
    int find(const Range& scope, const std::string& tag, Range& found) const;
    // The text of a found range, from its begin up to its end (not included). XmlTreeException when
    // found.end is 0.
    void text_of(const Range& found, std::string& text) const;
    // find, then text_of; XmlTreeException when the scope holds no element of the tag.
    void get(const Range& scope, const std::string& tag, std::string& text) const;

private:
    struct FromText
    {
    };
    XmlTree(FromText, std::string text);
    void set_document();

    std::string m_text;
    Range m_document;
};
} // namespace zp::server
