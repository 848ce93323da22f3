// What the RTF reader makes of a file: the body, header and footer as Qt text documents and the page set-up.
// Lengths of the page set-up are in twips (1/20 point), as the file gives them.
#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QTextFormat>

#include <memory>
#include <string>

class QTextDocument;

namespace zp::richtext
{
// Bounds on what one file may make the reader hold; beyond them input is dropped, never trusted.
inline constexpr int kMaxGroupDepth = 256;              // deeper groups share the state of the deepest one
inline constexpr qsizetype kMaxTextChars = 32'000'000;  // characters of text over all three documents
inline constexpr qsizetype kMaxPictureBytes = 32 << 20; // bytes of one picture (hex or \bin)
inline constexpr int kMaxTableColumns = 64;

// Properties the reader puts on formats beside Qt's own.
inline constexpr int kPageNumberProperty = QTextFormat::UserProperty + 1; // char: a \chpgn field
inline constexpr int kKeepNextProperty = QTextFormat::UserProperty + 2;   // block: \keepn
inline constexpr int kRowDropProperty = QTextFormat::UserProperty + 3;    // cell: padding the pages added

// Lengths in the documents are in Qt's layout units: Qt scales some format lengths (margins, widths,
// pictures) from its default resolution to the device and others not, so the documents are laid out on a
// device of exactly that resolution, where no length is scaled, and every length is written in its pixels.
// Fonts keep their point sizes. This is the number of those units in a point.
double LayoutUnitsPerPoint();

struct PageSetup
{
    // RTF's defaults: US Letter, 1.25" left and right, 1" top and bottom; header and footer 0.5" from the
    // edge.
    int paperWidth = 12240;
    int paperHeight = 15840;
    int marginLeft = 1800;
    int marginRight = 1800;
    int marginTop = 1440;
    int marginBottom = 1440;
    int headerY = 720;
    int footerY = 720;

    QSizeF PaperPoints() const { return {paperWidth / 20.0, paperHeight / 20.0}; }
    // The body's frame on the page, in points (multiply by LayoutUnitsPerPoint for the documents' units).
    QRectF TextFramePoints() const;
};

struct RichTextContent
{
    RichTextContent();
    ~RichTextContent();
    RichTextContent(RichTextContent&&) noexcept;
    RichTextContent& operator=(RichTextContent&&) noexcept;

    std::unique_ptr<QTextDocument> body;
    std::unique_ptr<QTextDocument> header; // empty document when the file has none
    std::unique_ptr<QTextDocument> footer;
    PageSetup page;
    bool bTruncated = false; // some text or a picture was dropped at a bound
};

// Reads RTF bytes into content. False with a reason when the bytes are not RTF at all (empty, or no "{\rtf");
// anything after that is read as far as it makes sense, never failing and never asserting.
bool ReadRtf(const QByteArray& bytes, RichTextContent& content, std::string& error);
} // namespace zp::richtext
