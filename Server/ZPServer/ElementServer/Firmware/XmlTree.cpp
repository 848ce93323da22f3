// The release-notes reader.
#include "Server/ZPServer/ElementServer/Firmware/XmlTree.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace zp::server
{
namespace
{
// The text as a text-mode read gives it: each carriage return that stands before a line feed is dropped.
std::string xml_text_mode(std::string raw)
{
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
    {
        // The bounds test comes first so that a carriage return at the very end is kept, as is one
        // without a line feed.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        text.push_back(raw[i]);
    }
    return text;
}
} // namespace

XmlTree::XmlTree(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // If the file does not open, the text stays empty and set_document throws.
    if (in)
        m_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    m_text = xml_text_mode(std::move(m_text));
    set_document();
}

XmlTree::XmlTree(FromText, std::string text) : m_text(xml_text_mode(std::move(text)))
{
    set_document();
}

XmlTree XmlTree::from_text(std::string text)
{
    return XmlTree(FromText{}, std::move(text));
}

void XmlTree::set_document()
{
    const std::size_t first = m_text.find('>');
    if (first == std::string::npos)
        throw XmlTreeException();
    const std::size_t last = m_text.rfind('<');
    if (last == std::string::npos || last == 0)
        throw XmlTreeException();
    // In <r><a>x</a></r> the first > is at 2 and the last < at 11, so the range is 3 to 9 and the
    // outer element itself lies outside it. The cast to a signed type comes before the
    // subtraction, so a last < at 1 gives -1 instead of wrapping.
    m_document.begin = static_cast<Position>(first) + 1;
    m_document.end = static_cast<Position>(last) - 2;
}

int XmlTree::find(const Range& scope, const std::string& tag, Range& found) const
{
    if (scope.end == 0)
        throw XmlTreeException();
    const std::string opening = "<" + tag + ">";
    const auto size = static_cast<Position>(m_text.size());
    // The scope's end is inclusive, hence size - 1; with an empty text last is -1 and the loop
    // does not run.
    const Position last = std::min(scope.end, size - 1);
    for (Position p = std::max<Position>(scope.begin, 0); p <= last; ++p)
    {
        if (m_text[static_cast<std::size_t>(p)] != '<' ||
            m_text.compare(static_cast<std::size_t>(p), opening.size(), opening) != 0)
            continue;
        found.begin = p + static_cast<Position>(opening.size());
        // The closing tag is sought in the whole text, not just in the scope, so the found range
        // may reach beyond scope.end. With nested elements of the same tag, the first closing tag
        // ends the range.
        const std::size_t closing = m_text.find("</" + tag + ">", static_cast<std::size_t>(found.begin));
        found.end = closing == std::string::npos ? size : static_cast<Position>(closing);
        return 0;
    }
    return -1;
}

void XmlTree::text_of(const Range& found, std::string& text) const
{
    if (found.end == 0)
        throw XmlTreeException();
    const auto size = static_cast<Position>(m_text.size());
    // Clamping keeps any range inside the text, and the end never falls below the begin, so the
    // length cannot be negative.
    const Position begin = std::clamp<Position>(found.begin, 0, size);
    const Position end = std::clamp<Position>(found.end, begin, size);
    text.assign(m_text, static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

void XmlTree::get(const Range& scope, const std::string& tag, std::string& text) const
{
    Range found;
    if (find(scope, tag, found) == -1)
        throw XmlTreeException();
    text_of(found, text);
}
} // namespace zp::server
