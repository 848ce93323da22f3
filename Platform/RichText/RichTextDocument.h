// A report held for viewing and printing: the operations the report view drives (load, find, caret,
// select, delete, insert a picture, pages, print page by page), over the reader's Qt text documents.
// Positions are positions in the body's text. Pages are laid out in points from the page set-up, so that the
// preview, a printer and a PDF show the same pages whatever the screen's resolution.
#pragma once

#include "RichText/RichTextContent.h"

#include <QImage>
#include <QString>
#include <QTextCursor>

#include <optional>
#include <string>

class QPainter;

namespace zp::richtext
{
// Why a load failed, so that a caller can word it in its own texts.
enum class LoadCause
{
    None,
    FileNotFound,
    PathInvalid, // a folder of the path is missing or not a folder
    TooManyOpenFiles,
    AccessDenied, // no right to read it, or it is a folder
    HardwareError,
    NotRtf, // read, but empty or not RTF
    Other
};

class CRichTextDocument
{
public:
    CRichTextDocument();
    ~CRichTextDocument();
    CRichTextDocument(const CRichTextDocument&) = delete;
    CRichTextDocument& operator=(const CRichTextDocument&) = delete;

    // Loads an RTF file in place of what was held; false with the cause ("cannot open ...: No such file or
    // directory", "... is not RTF ...") and the document unchanged.
    bool LoadFile(const std::string& path, std::string& error, LoadCause* cause = nullptr);
    bool LoadBytes(const QByteArray& bytes, std::string& error);

    // Read-only refuses the editing operations (delete, insert a picture); a loaded document may be edited.
    void SetReadOnly(bool readOnly) { m_bReadOnly = readOnly; }
    bool IsReadOnly() const { return m_bReadOnly; }

    // Lays the body out in pages again (after edits, or when asked); the other operations do it on demand.
    void LayoutPages();

    // The position where text first occurs at or after from, or none.
    std::optional<int> Find(const QString& text, int from = 0) const;
    void SetCaret(int position);
    int Caret() const { return m_cursor.position(); }
    // Selects the text from start to end (the caret ends at end).
    void Select(int start, int end);
    QString SelectedText() const { return m_cursor.selectedText(); }
    // Deletes the selection; false when read-only or nothing is selected.
    bool DeleteSelection();
    // Inserts the picture file at the caret; true only when the file was read as an image. A picture wider
    // than the text is scaled to the text's width.
    bool InsertPicture(const std::string& path);

    int PageCount();
    // The page (1-based, as print jobs count) that holds the caret.
    int CurrentPage();

    // Printing: begin, draw page by page (page from 0) into the painter's page rectangle, end.
    void BeginPrint();
    void DrawPage(QPainter& painter, const QRectF& pageRect, int page);
    void EndPrint() { m_bPrinting = false; }
    bool IsPrinting() const { return m_bPrinting; }

    const PageSetup& Page() const { return m_content.page; }
    QTextDocument& Body() { return *m_content.body; }
    QTextDocument& Header() { return *m_content.header; }
    QTextDocument& Footer() { return *m_content.footer; }
    const RichTextContent& Content() const { return m_content; }
    bool WasTruncated() const { return m_content.bTruncated; }

private:
    void Adopt(RichTextContent&& content);
    void EnsureLayout();
    void FitPictures(QTextDocument& doc);
    void KeepWithNext();
    bool KeepRowsWhole();
    double K() const { return m_k; }
    void DrawBand(QPainter& painter, QTextDocument& band, double top, bool fromBottom, int pageNumber);

    RichTextContent m_content;
    QTextCursor m_cursor;
    double m_k = 1;        // layout units per point
    QImage m_layoutDevice; // at Qt's default resolution: no length is scaled
    bool m_bReadOnly = false;
    bool m_bLaidOut = false;
    bool m_bRowsReset = false; // this layout has taken back the row padding of the last one
    bool m_bPrinting = false;
    int m_nInserted = 0;
};
} // namespace zp::richtext
