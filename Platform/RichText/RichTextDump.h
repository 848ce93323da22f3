// A text dump of what the reader made, for tests and for a person reading a report's model: the page set-up,
// header and footer, paragraphs with their alignment, indents and tab stops, runs with their formatting,
// tabs and line breaks, pictures with their size in points, tables as rows of cells, page breaks.
#pragma once

#include <QString>

#include <string>

class QTextDocument;

namespace zp::richtext
{
struct RichTextContent;

std::string DumpContent(const RichTextContent& content);
std::string DumpDocument(const QTextDocument& doc);
// The words of a document in order, separated by single blanks.
QString DocumentWords(const QTextDocument& doc);
} // namespace zp::richtext
