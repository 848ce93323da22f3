// The reader of the RTF subset our report templates and their merge produce (README.md lists it): a byte
// scanner with a stack of group states writing into Qt text documents through cursors. Every number from
// the file is clamped before use, every index checked, and nothing here asserts on input.
#include "RichText/RichTextContent.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zp::richtext
{
double LayoutUnitsPerPoint()
{
    // Qt's default resolution: 96 when the application asks for it, else the primary screen's.
    int dpi = 96;
    // Without an application object or a primary screen the value stays at 96.
    if (QCoreApplication::instance() && !QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            dpi = qRound(screen->logicalDotsPerInchY());
    // At 96 dots per inch a point is 96 / 72 = 1.333 layout units, at 120 it is 1.667. The lower
    // bound of 1 keeps the factor above zero.
    return std::max(dpi, 1) / 72.0;
}

// Margins that leave less than an inch of text shrink in proportion, so that the frame stays on the paper.
static std::pair<double, double> FitMargins(int paper, int before, int after)
{
    // Paper and margins are in twips, 1440 to the inch and 20 to the point; the pair returned is
    // in points.
    const double room = paper - 1440.0;
    const double margins = before + after;
    if (margins <= room)
        return {before / 20.0, (paper - before - after) / 20.0};
    // Paper 12240 with margins 8000 and 4000 leaves room for 10800, so the scale is 0.9: the first
    // margin becomes 7200 twips or 360 points, and the text gets the remaining 1440 twips or 72
    // points. Paper under an inch gives a scale of 0 and still a 72 point width.
    const double scale = margins > 0 ? std::max(0.0, room) / margins : 0.0;
    return {before * scale / 20.0, std::max(72.0, (paper - margins * scale) / 20.0)};
}

QRectF PageSetup::TextFramePoints() const
{
    const auto [left, width] = FitMargins(paperWidth, marginLeft, marginRight);
    const auto [top, height] = FitMargins(paperHeight, marginTop, marginBottom);
    return {left, top, width, height};
}

RichTextContent::RichTextContent() = default;
RichTextContent::~RichTextContent() = default;
RichTextContent::RichTextContent(RichTextContent&&) noexcept = default;
RichTextContent& RichTextContent::operator=(RichTextContent&&) noexcept = default;

namespace
{
// Windows-1252's 0x80..0x9F; the rest of the code page is Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// A line separator breaks the line inside the same text block, so the paragraph keeps one block
// format across the break.
constexpr QChar kRtfLineBreak = QChar::LineSeparator;
// The most rows a table grows by at one time, see PrepareForContent.
constexpr int kRowBatch = 64;

// What the bytes of a group are taken for. A group inherits it from the one around it, so
// everything nested in a skipped group is skipped too.
enum class Dest
{
    Text,
    FontTable,
    ColorTable,
    Picture,
    Skip
};

// The values are indexes into CRtfReader::m_sinks; their order must match the order in which the
// constructor fills that array.
enum class Target
{
    Body,
    Header,
    Footer
};

// Character formatting as the words set it. The comparison decides in CRtfReader::Char whether a
// character can join the waiting run, so a new field takes part in that by itself. The default of
// 24 half points is 12 points.
struct CharState
{
    int font = -1; // -1: the document's default font
    int halfPoints = 24;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int fore = 0;
    int back = 0;
    int highlight = 0;
    bool operator==(const CharState&) const = default;
};

struct TabStop
{
    int pos = 0;
    int kind = 0; // 0 left, 1 right, 2 centre
};

// Paragraph formatting, with distances in twips. It is read when a paragraph ends, not when it
// starts, so a word in the middle of a paragraph still shapes the whole of it. Being in a table is
// part of this state, which is why "\pard" takes a paragraph out of the table unless "\intbl"
// follows.
struct ParaState
{
    Qt::Alignment align = Qt::AlignLeft;
    int li = 0, ri = 0, fi = 0, sb = 0, sa = 0, sl = 0;
    bool slMult = false;
    std::vector<TabStop> tabs;
    // Set by "\tqr" or "\tqc" for the next "\tx" only, which then puts it back to 0.
    int pendingTabKind = 0;
    bool inTable = false;
    bool keepNext = false;
};

// Everything a "{" saves and a "}" restores. OpenGroup pushes a copy and CloseGroup drops it, so a
// format set inside a group ends with the group. State that must outlast a group, such as the row
// definition, belongs in CRtfReader instead.
struct GroupState
{
    CharState chr;
    ParaState para;
    Dest dest = Dest::Text;
    Target target = Target::Body;
    int uc = 1;
    bool bFresh = true; // nothing read yet in this group: an unknown word here names a destination
    bool bStar = false; // "\*" just read: the next word names an ignorable destination
};

struct Border
{
    bool on = false;
    int width = 15; // twips
    int color = 0;
};

struct CellDef
{
    int right = 0;     // \cellx, twips from the left margin
    Border borders[4]; // top, left, bottom, right
    int shading = -1;  // colour index
    bool vCenter = false;
};

// The row format collected from "\trowd" on. It stays in force until the next "\trowd", so rows
// that follow without a definition of their own take the same one.
struct RowDef
{
    std::vector<CellDef> cells;
    int gap = 108;
    int left = 0;
    bool centre = false;
    bool header = false;
};

// The writing position in one of the three documents. Text waits in pending as one run of equal
// format, and new blocks, rows and columns are only noted in the flags and in col;
// PrepareForContent makes them when content arrives. That way a mark at the end of a text leaves
// no empty paragraph or row behind.
struct Sink
{
    QTextDocument* doc = nullptr;
    QTextCursor cursor;
    QString pending;
    CharState pendingChr;
    bool bPendingBreak = false; // a \page or \sect: the next paragraph starts a page
    bool bNeedBlock = false;    // a paragraph has ended: the next content opens a new block
    QTextTable* table = nullptr;
    // The current cell. After the last cell of a row col may equal the number of columns, where no
    // cell exists yet.
    int row = 0, col = 0;
    bool bRowEnded = false;
    // How many rows from the top on are header rows; a later header row below an ordinary one does
    // not count.
    int headerRows = 0;
    bool bOnlyHeaderRows = true;
};

// The value is bounded as 64 bits and narrowed afterwards; the other way round a large number
// would wrap before the check.
int Clamp(std::int64_t v, int lo, int hi)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, lo, hi));
}

// The words the reader tells apart. wUnknown and wKnownNoOp both change nothing in running text,
// but an unknown word that opens a group makes the whole group skipped, while a known one leaves
// its text to be read.
enum Word
{
    wUnknown,
    wKnownNoOp,
    // destinations
    wFontTable,
    wColorTable,
    wPict,
    wHeader,
    wFooter,
    wSkipDest,
    wShpPict,
    // document
    wAnsiCpg,
    wDeff,
    wPaperW,
    wPaperH,
    wMargL,
    wMargR,
    wMargT,
    wMargB,
    // characters
    wPlain,
    wB,
    wI,
    wUl,
    wUlNone,
    wStrike,
    wF,
    wFs,
    wCf,
    wCb,
    wHighlight,
    wRed,
    wGreen,
    wBlue,
    wU,
    wUc,
    wBin,
    // paragraphs
    wPard,
    wPar,
    wLine,
    wPage,
    wTab,
    wQl,
    wQc,
    wQr,
    wQj,
    wLi,
    wRi,
    wFi,
    wSb,
    wSa,
    wSl,
    wSlMult,
    wTx,
    wTqr,
    wTqc,
    wKeepN,
    wChPgn,
    wSect,
    wSectd,
    wSbkNone,
    wSbkPage,
    // tables
    wTrowd,
    wTrgaph,
    wTrleft,
    wTrqc,
    wTrhdr,
    wCellx,
    wClbrdrt,
    wClbrdrl,
    wClbrdrb,
    wClbrdrr,
    wBrdrs,
    wBrdrth,
    wBrdrw,
    wBrdrcf,
    wClcbpat,
    wClvertalc,
    wIntbl,
    wCell,
    wRow,
    // pictures
    wPngBlip,
    wJpegBlip,
    wPicW,
    wPicH,
    wPicWGoal,
    wPicHGoal,
    wPicScaleX,
    wPicScaleY,
};

// Built once, on the first call. The lookup is by exact spelling, upper and lower case included.
// Several words may share one value: the kinds of underline listed here all come out as a plain
// one.
const std::unordered_map<std::string, Word>& WordTable()
{
    static const std::unordered_map<std::string, Word> table = {
        {"fonttbl", wFontTable},
        {"colortbl", wColorTable},
        {"pict", wPict},
        {"header", wHeader},
        {"footer", wFooter},
        {"stylesheet", wSkipDest},
        {"info", wSkipDest},
        {"headerf", wSkipDest},
        {"footerf", wSkipDest},
        {"fldinst", wSkipDest},
        {"nonshppict", wSkipDest}, // the stand-in picture beside "{\*\shppict{\pict ...}}"
        {"shppict", wShpPict},
        {"rtf", wKnownNoOp},
        {"ansi", wKnownNoOp},
        {"ansicpg", wAnsiCpg},
        {"deff", wDeff},
        {"paperw", wPaperW},
        {"paperh", wPaperH},
        {"margl", wMargL},
        {"margr", wMargR},
        {"margt", wMargT},
        {"margb", wMargB},
        {"plain", wPlain},
        {"b", wB},
        {"i", wI},
        {"ul", wUl},
        {"ulw", wUl},
        {"uld", wUl},
        {"uldb", wUl},
        {"uldash", wUl},
        {"ulth", wUl},
        {"ulnone", wUlNone},
        {"strike", wStrike},
        {"f", wF},
        {"fs", wFs},
        {"cf", wCf},
        {"cb", wCb},
        {"highlight", wHighlight},
        {"red", wRed},
        {"green", wGreen},
        {"blue", wBlue},
        {"u", wU},
        {"uc", wUc},
        {"bin", wBin},
        {"pard", wPard},
        {"par", wPar},
        {"line", wLine},
        {"n", wLine}, // the plan report's headings break their lines with "\n"
        {"page", wPage},
        {"tab", wTab},
        {"ql", wQl},
        {"qc", wQc},
        {"qr", wQr},
        {"qj", wQj},
        {"li", wLi},
        {"ri", wRi},
        {"fi", wFi},
        {"sb", wSb},
        {"sa", wSa},
        {"sl", wSl},
        {"slmult", wSlMult},
        {"tx", wTx},
        {"tqr", wTqr},
        {"tqc", wTqc},
        {"keepn", wKeepN},
        {"chpgn", wChPgn},
        {"sect", wSect},
        {"sectd", wSectd},
        {"sbknone", wSbkNone},
        {"sbkpage", wSbkPage},
        {"trowd", wTrowd},
        {"trgaph", wTrgaph},
        {"trleft", wTrleft},
        {"trqc", wTrqc},
        {"trhdr", wTrhdr},
        {"cellx", wCellx},
        {"clbrdrt", wClbrdrt},
        {"clbrdrl", wClbrdrl},
        {"clbrdrb", wClbrdrb},
        {"clbrdrr", wClbrdrr},
        {"brdrs", wBrdrs},
        {"brdrth", wBrdrth},
        {"brdrw", wBrdrw},
        {"brdrcf", wBrdrcf},
        {"clcbpat", wClcbpat},
        {"clvertalc", wClvertalc},
        {"intbl", wIntbl},
        {"cell", wCell},
        {"row", wRow},
        {"pngblip", wPngBlip},
        {"jpegblip", wJpegBlip},
        {"picw", wPicW},
        {"pich", wPicH},
        {"picwgoal", wPicWGoal},
        {"pichgoal", wPicHGoal},
        {"picscalex", wPicScaleX},
        {"picscaley", wPicScaleY},
        // Words that change nothing we show but commonly open a formatting group; known, so that their group
        // is not taken for an unknown destination.
        {"lang", wKnownNoOp},
        {"langfe", wKnownNoOp},
        {"langnp", wKnownNoOp},
        {"langfenp", wKnownNoOp},
        {"rtlch", wKnownNoOp},
        {"ltrch", wKnownNoOp},
        {"loch", wKnownNoOp},
        {"hich", wKnownNoOp},
        {"dbch", wKnownNoOp},
        {"af", wKnownNoOp},
        {"afs", wKnownNoOp},
        {"fcs", wKnownNoOp},
        {"insrsid", wKnownNoOp},
        {"charrsid", wKnownNoOp},
        {"noproof", wKnownNoOp},
        {"cgrid", wKnownNoOp},
        {"field", wKnownNoOp},
        {"fldrslt", wKnownNoOp},
        {"fswiss", wKnownNoOp},
        {"froman", wKnownNoOp},
        {"fmodern", wKnownNoOp},
        {"fnil", wKnownNoOp},
        {"fcharset", wKnownNoOp},
        {"fprq", wKnownNoOp},
        {"brdrnone", wKnownNoOp},
        {"trbrdrt", wKnownNoOp},
        {"trbrdrl", wKnownNoOp},
        {"trbrdrb", wKnownNoOp},
        {"trbrdrr", wKnownNoOp},
        {"clvertalt", wKnownNoOp},
        {"widctlpar", wKnownNoOp},
        {"s", wKnownNoOp},
        {"cs", wKnownNoOp},
        {"ds", wKnownNoOp},
        {"ltrpar", wKnownNoOp},
        {"rtlpar", wKnownNoOp},
        {"super", wKnownNoOp},
        {"sub", wKnownNoOp},
        {"nosupersub", wKnownNoOp},
        {"up", wKnownNoOp},
        {"dn", wKnownNoOp},
        {"caps", wKnownNoOp},
        {"scaps", wKnownNoOp},
        {"kerning", wKnownNoOp},
        {"expnd", wKnownNoOp},
        {"expndtw", wKnownNoOp},
        {"charscalex", wKnownNoOp},
        {"nowidctlpar", wKnownNoOp},
    };
    return table;
}

// Run scans the bytes and hands groups, words, symbols and text on; those change the top of the
// group stack or write to the sink its target names. Words set state, and text and pictures use
// the state as it is at that moment. Each step that moves a sink's cursor must flush the waiting
// text first, or that text would land at the new place.
class CRtfReader
{
public:
    // The reader keeps references to both arguments, so they must outlive it, and the three
    // documents must exist already.
    CRtfReader(const QByteArray& bytes, RichTextContent& content) : m_bytes(bytes), m_content(content)
    {
        m_sinks[0].doc = content.body.get();
        m_sinks[1].doc = content.header.get();
        m_sinks[2].doc = content.footer.get();
        for (Sink& sink : m_sinks)
            sink.cursor = QTextCursor(sink.doc);
    }

    void Run();

private:
    // scanning
    void ControlWord(std::string_view word, std::optional<std::int64_t> param);
    void ControlSymbol(char c);
    void OpenGroup();
    void CloseGroup();
    void TextByte(unsigned char byte);
    void Char(QChar c);
    void Chars(const QString& text);
    bool SkippingAfterUnicode();

    // writing
    GroupState& State() { return m_stack.back(); }
    Sink& CurrentSink() { return m_sinks[static_cast<int>(State().target)]; }
    void Flush(Sink& sink);
    QTextCharFormat CharFormat(const CharState& chr) const;
    QTextBlockFormat BlockFormat(const ParaState& para, bool pageBreak) const;
    void PrepareForContent(Sink& sink);
    void EndParagraph(Sink& sink);
    void FinishOpenParagraph(Sink& sink, const ParaState& para);
    void LeaveTable(Sink& sink);
    void ApplyRowFormats(Sink& sink);
    void EndCell(Sink& sink);
    void EndRow(Sink& sink);
    void PageBreak();
    void FinishPicture();
    void FinishFontEntry();
    QColor Color(int index) const;

    const QByteArray& m_bytes;
    RichTextContent& m_content;
    qsizetype m_pos = 0;
    qsizetype m_lastContent = 0; // the last byte that is not white space
    std::vector<GroupState> m_stack;
    int m_overflowDepth = 0; // groups opened past kMaxGroupDepth
    int m_skipAfterUnicode = 0;
    // Counted over body, header and footer together.
    qsizetype m_textChars = 0;
    Sink m_sinks[3];

    // document tables
    std::unordered_map<int, QString> m_fonts;
    int m_defaultFont = 0;
    // The number from the latest "\f" in the font table, under which the name being read is
    // stored.
    int m_fontEntry = 0;
    QString m_fontName;
    std::vector<QColor> m_colors; // index 0: "auto" (invalid)
    int m_red = 0, m_green = 0, m_blue = 0;
    // Tells an entry with no components, the automatic colour, from one that spells out black as
    // three zeros.
    bool m_bColorSet = false;
    // The decoder keeps its state from byte to byte, which a code page with two-byte characters
    // needs, since the bytes arrive singly.
    std::optional<QStringDecoder> m_decoder; // empty: Windows-1252
    const double m_k = LayoutUnitsPerPoint();
    // Twips to layout units: at 96 dots per inch 1440 twips are 72 points, or 96 units.
    double Tw(double twips) const { return twips / 20.0 * m_k; }
    bool m_bSectPending = false; // a "\sect" ended a section: the next content may start a page
    bool m_bFinished = false;    // the document's group has closed

    // row definition and the cell being defined
    RowDef m_rowDef;
    CellDef m_cellDef;
    // The side the next border words apply to, as an index into CellDef::borders; at -1 they are
    // ignored.
    int m_borderSide = -1;
    // Whether the section that is starting begins on a new page.
    bool m_bSectionBreaks = true;

    // picture being read
    QByteArray m_pictData;
    int m_pictKind = 0; // 0 unknown, 1 PNG, 2 JPEG
    int m_picW = 0, m_picH = 0, m_picWGoal = 0, m_picHGoal = 0, m_picScaleX = 100, m_picScaleY = 100;
    // The first digit of a byte whose second has not come yet, or -1. It is kept here because line
    // ends may fall between the two.
    int m_hexHigh = -1;
    int m_pictureCount = 0;
};

void CRtfReader::Run()
{
    m_lastContent = m_bytes.size() - 1;
    while (m_lastContent >= 0 && (m_bytes[m_lastContent] == ' ' || m_bytes[m_lastContent] == '\r' ||
                                  m_bytes[m_lastContent] == '\n' || m_bytes[m_lastContent] == '\t' ||
                                  m_bytes[m_lastContent] == '\0'))
        --m_lastContent;
    // With this entry at the bottom, a stack of 1 means outside the document and 2 means directly
    // in the document's group; Run and CloseGroup count on those sizes.
    m_stack.push_back(GroupState{}); // outside every group
    const qsizetype n = m_bytes.size();
    while (m_pos < n)
    {
        const char c = m_bytes[m_pos++];
        switch (c)
        {
        case '{':
            OpenGroup();
            break;
        case '}':
            CloseGroup();
            if (m_stack.size() == 1 && m_overflowDepth == 0)
                m_pos = n; // the document's own group has ended
            break;
        case '\\':
        {
            if (m_pos >= n)
                break;
            const char next = m_bytes[m_pos];
            if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'))
            {
                const qsizetype start = m_pos;
                while (m_pos < n && ((m_bytes[m_pos] >= 'a' && m_bytes[m_pos] <= 'z') ||
                                     (m_bytes[m_pos] >= 'A' && m_bytes[m_pos] <= 'Z')))
                    ++m_pos;
                // A longer word is cut to 32 letters. No word in the table is that long, so it
                // stays unknown, and the scan has still passed all of it.
                const std::string_view word(m_bytes.constData() + start,
                                            static_cast<size_t>(std::min<qsizetype>(m_pos - start, 32)));
                std::optional<std::int64_t> param;
                bool negative = false;
                // A minus belongs to the word only when a digit follows; otherwise it is left in
                // place and read as text.
                if (m_pos < n && m_bytes[m_pos] == '-' && m_pos + 1 < n && m_bytes[m_pos + 1] >= '0' &&
                    m_bytes[m_pos + 1] <= '9')
                {
                    negative = true;
                    ++m_pos;
                }
                if (m_pos < n && m_bytes[m_pos] >= '0' && m_bytes[m_pos] <= '9')
                {
                    std::int64_t v = 0;
                    while (m_pos < n && m_bytes[m_pos] >= '0' && m_bytes[m_pos] <= '9')
                    {
                        // Past 2^40 further digits are consumed but no longer added, so the number
                        // cannot overflow 64 bits however long it is.
                        if (v < (std::int64_t{1} << 40))
                            v = v * 10 + (m_bytes[m_pos] - '0');
                        ++m_pos;
                    }
                    param = negative ? -v : v;
                }
                if (m_pos < n && m_bytes[m_pos] == ' ')
                    ++m_pos; // the delimiter blank belongs to the word
                ControlWord(word, param);
            }
            else
            {
                ++m_pos;
                ControlSymbol(next);
            }
            break;
        }
        case '\r':
        case '\n':
        case '\0':
            break; // line ends are no text
        default:
            TextByte(static_cast<unsigned char>(c));
            break;
        }
    }
    // Groups still open at the end are closed; the open paragraph is kept.
    while (m_stack.size() > 2)
    {
        m_pos = m_bytes.size();
        CloseGroup();
    }
    if (!m_bFinished)
        FinishOpenParagraph(m_sinks[0], State().para);
}

// The last paragraph of a body, header or footer has no paragraph mark of its own: it takes the paragraph
// state it ends with.
void CRtfReader::FinishOpenParagraph(Sink& sink, const ParaState& para)
{
    Flush(sink);
    // An open table is closed with its last row. When the last paragraph has already had its mark,
    // nothing is open and the format must not be set again: the cursor still stands in that
    // finished paragraph.
    if (sink.table)
        LeaveTable(sink);
    else if (!sink.bNeedBlock)
        sink.cursor.setBlockFormat(BlockFormat(para, sink.bPendingBreak));
}

// Pushes a copy of the current state. Beyond the depth limit groups are only counted, so that
// their closing braces still match, and the words in them act on the deepest state that was kept.
void CRtfReader::OpenGroup()
{
    m_skipAfterUnicode = 0;
    if (m_stack.size() > static_cast<size_t>(kMaxGroupDepth))
    {
        ++m_overflowDepth;
        return;
    }
    // A "\*" followed by a group instead of a word skips the outer group. This comes before the
    // copy, so the inner group inherits the skipping.
    if (State().bStar)
    {
        State().bStar = false;
        State().dest = Dest::Skip;
    }
    GroupState inner = State();
    inner.bFresh = true;
    m_stack.push_back(std::move(inner));
}

// Ends a group: waiting text is written, the state goes back to the outer group's, and what the
// group was collecting is finished off. Which of those steps apply is seen by comparing the closed
// group with the one around it.
void CRtfReader::CloseGroup()
{
    m_skipAfterUnicode = 0;
    if (m_overflowDepth > 0)
    {
        --m_overflowDepth;
        return;
    }
    if (m_stack.size() <= 1)
        return; // a "}" with no group open
    // A "}" that would end the document's group while more follows is a stray one in the text: ignored.
    if (m_stack.size() == 2 && m_pos - 1 < m_lastContent)
        return;
    const GroupState closing = State();
    Flush(CurrentSink());
    // The body is finished before the pop, because leaving a table reads the paragraph state from
    // the top of the stack.
    if (m_stack.size() == 2)
    {
        FinishOpenParagraph(m_sinks[0], closing.para);
        m_bFinished = true;
    }
    m_stack.pop_back();
    // The target is inherited, so it differs from the outer one only for the group that held
    // "\header" or "\footer"; groups nested in that do not end the header early.
    if (closing.target != State().target && closing.dest == Dest::Text)
        FinishOpenParagraph(m_sinks[static_cast<int>(closing.target)], closing.para);
    // Only the outermost picture group finishes the picture. It does so after the pop, so the
    // picture is placed with the state of the text around it.
    if (closing.dest == Dest::Picture && State().dest != Dest::Picture)
        FinishPicture();
    if (closing.dest == Dest::FontTable && State().dest == Dest::FontTable && !m_fontName.trimmed().isEmpty())
        FinishFontEntry(); // "{\f1 Arial}" without its ";"
}

bool CRtfReader::SkippingAfterUnicode()
{
    if (m_skipAfterUnicode > 0)
    {
        --m_skipAfterUnicode;
        return true;
    }
    return false;
}

// Takes one byte of content, raw or from a "\'" pair, and treats it as the group's destination
// asks: part of a font name, the end of a colour, a picture digit or a character.
void CRtfReader::TextByte(unsigned char byte)
{
    GroupState& st = State();
    st.bFresh = false;
    // Plain text after "\*" names no destination, so the group is skipped.
    if (st.bStar)
    {
        st.bStar = false;
        st.dest = Dest::Skip;
    }
    if (SkippingAfterUnicode())
        return;
    switch (st.dest)
    {
    case Dest::Skip:
        return;
    case Dest::FontTable:
        if (byte == ';')
            FinishFontEntry();
        else
            m_fontName.append(QChar(byte));
        return;
    case Dest::ColorTable:
        // A colour's index is its place in the table, so an entry without components is stored
        // too. A table that opens with ";" gets the automatic colour at index 0 and its first real
        // colour at 1.
        if (byte == ';')
        {
            if (m_colors.size() < 4096)
                m_colors.push_back(m_bColorSet ? QColor(m_red, m_green, m_blue) : QColor());
            m_red = m_green = m_blue = 0;
            m_bColorSet = false;
        }
        return;
    case Dest::Picture:
    {
        int v = -1;
        if (byte >= '0' && byte <= '9')
            v = byte - '0';
        else if (byte >= 'a' && byte <= 'f')
            v = byte - 'a' + 10;
        else if (byte >= 'A' && byte <= 'F')
            v = byte - 'A' + 10;
        // Anything but a hex digit is passed over, without losing a first digit that is waiting.
        if (v < 0)
            return;
        // Two digits make a byte: "8" waits as 8, then "9" gives 8 * 16 + 9 = 137.
        if (m_hexHigh < 0)
            m_hexHigh = v;
        else
        {
            if (m_pictData.size() < kMaxPictureBytes)
                m_pictData.append(static_cast<char>(m_hexHigh * 16 + v));
            else
                m_content.bTruncated = true;
            m_hexHigh = -1;
        }
        return;
    }
    case Dest::Text:
        break;
    }
    if (byte == '\t')
        Char(QChar('\t'));
    else if (byte < 0x80)
        Char(QChar(byte));
    else if (!m_decoder)
        Char(QChar(byte < 0xA0 ? kCp1252High[byte - 0x80] : char16_t(byte)));
    else
    {
        const char b = static_cast<char>(byte);
        // The first byte of a two-byte character gives no text yet; the character comes with the
        // second.
        Chars(m_decoder->decode(QByteArrayView(&b, 1)));
    }
}

// The way every character of text takes into a document. It is added to the waiting run, and a
// change of format closes that run first.
void CRtfReader::Char(QChar c)
{
    if (State().dest != Dest::Text)
        return;
    if (m_textChars >= kMaxTextChars)
    {
        m_content.bTruncated = true;
        return;
    }
    ++m_textChars;
    Sink& sink = CurrentSink();
    if (!sink.pending.isEmpty() && !(sink.pendingChr == State().chr))
        Flush(sink);
    // The place is worked out only at the start of a run. This is enough because ending a
    // paragraph, cell or row flushes, so the first character after one finds pending empty and has
    // the new block, cell or row opened for it.
    if (sink.pending.isEmpty())
    {
        PrepareForContent(sink);
        sink.pendingChr = State().chr;
    }
    sink.pending.append(c);
}

void CRtfReader::Chars(const QString& text)
{
    for (QChar c : text)
        Char(c);
}

// An invalid colour stands for "automatic" and for an index outside the table; callers test for it
// and fall back to their default.
QColor CRtfReader::Color(int index) const
{
    if (index <= 0 || static_cast<size_t>(index) >= m_colors.size())
        return {};
    return m_colors[static_cast<size_t>(index)];
}

QTextCharFormat CRtfReader::CharFormat(const CharState& chr) const
{
    QTextCharFormat f;
    // A font number missing from the table falls back to the default font; if that is missing too,
    // no family is set and the document's own font applies.
    auto font = m_fonts.find(chr.font < 0 ? m_defaultFont : chr.font);
    if (font == m_fonts.end())
        font = m_fonts.find(m_defaultFont);
    if (font != m_fonts.end())
        f.setFontFamilies(QStringList{font->second});
    f.setFontPointSize(chr.halfPoints / 2.0);
    f.setFontWeight(chr.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(chr.italic);
    f.setFontUnderline(chr.underline);
    f.setFontStrikeOut(chr.strike);
    const QColor fore = Color(chr.fore);
    if (fore.isValid())
        f.setForeground(fore);
    // A highlight wins over the background of "\cb" when both are set.
    const QColor back = Color(chr.highlight > 0 ? chr.highlight : chr.back);
    if (back.isValid())
        f.setBackground(back);
    return f;
}

QTextBlockFormat CRtfReader::BlockFormat(const ParaState& para, bool pageBreak) const
{
    QTextBlockFormat f;
    f.setAlignment(para.align);
    f.setLeftMargin(Tw(para.li));
    f.setRightMargin(Tw(para.ri));
    f.setTextIndent(Tw(para.fi));
    f.setTopMargin(Tw(para.sb));
    f.setBottomMargin(Tw(para.sa));
    // As a multiple, 240 is single spacing, so 360 gives 150 percent. Otherwise the sign decides:
    // 360 is a line at least 18 points high, -360 a line of exactly 18. Zero leaves the height to
    // the font.
    if (para.sl != 0)
    {
        if (para.slMult)
            f.setLineHeight(std::max(1, para.sl) * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        else if (para.sl > 0)
            f.setLineHeight(Tw(para.sl), QTextBlockFormat::MinimumHeight);
        else
            f.setLineHeight(Tw(-para.sl), QTextBlockFormat::FixedHeight);
    }
    if (!para.tabs.empty())
    {
        QList<QTextOption::Tab> tabs;
        for (const TabStop& t : para.tabs)
            tabs.append(QTextOption::Tab(Tw(t.pos), t.kind == 1   ? QTextOption::RightTab
                                                    : t.kind == 2 ? QTextOption::CenterTab
                                                                  : QTextOption::LeftTab));
        f.setTabPositions(tabs);
    }
    // Qt's block format has no such setting, so it travels as a property of the reader's own.
    if (para.keepNext)
        f.setProperty(kKeepNextProperty, true);
    if (pageBreak)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    return f;
}

// Writes the waiting run with the format it was collected under, not the current one, which may
// have changed since. With nothing waiting it does nothing, so callers need not check.
void CRtfReader::Flush(Sink& sink)
{
    if (sink.pending.isEmpty())
        return;
    sink.cursor.insertText(sink.pending, CharFormat(sink.pendingChr));
    sink.pending.clear();
}

// Puts the sink's cursor where the coming content of the current paragraph belongs: into the table's cell
// for a paragraph in a table, after the table for one that is not.
void CRtfReader::PrepareForContent(Sink& sink)
{
    // The break waits for the first content of the new section, so that a "\sbknone" read in
    // between can still cancel it. Content of a header or footer does not use it up.
    if (m_bSectPending && &sink == &m_sinks[0])
    {
        m_bSectPending = false;
        if (m_bSectionBreaks)
            sink.bPendingBreak = true;
    }
    const ParaState& para = State().para;
    if (!para.inTable)
    {
        if (sink.table)
            LeaveTable(sink);
        // The block that the last paragraph mark left owing is made now that there is something to
        // put in it.
        if (sink.bNeedBlock)
        {
            Flush(sink);
            sink.cursor.insertBlock();
            sink.bNeedBlock = false;
        }
        return;
    }
    // The first content in a table makes the table, from the row definition as it stands. A file
    // that gives no cells gets one column an inch wide.
    if (!sink.table)
    {
        Flush(sink);
        const int columns = std::clamp(static_cast<int>(m_rowDef.cells.size()), 1, kMaxTableColumns);
        QTextTableFormat tf;
        tf.setBorder(0);
        tf.setBorderCollapse(true);
        tf.setCellSpacing(0);
        tf.setCellPadding(Tw(std::clamp(m_rowDef.gap, 0, 1440)));
        tf.setLeftMargin(Tw(std::max(0, m_rowDef.left)));
        if (m_rowDef.centre)
            tf.setAlignment(Qt::AlignHCenter);
        QList<QTextLength> widths;
        int left = m_rowDef.left;
        for (int i = 0; i < columns; ++i)
        {
            // The file gives right edges and Qt wants widths: with the row's left at -108 and
            // edges at 2892 and 5892, both columns are 3000 twips wide. An edge that does not lie
            // beyond the one before still gives a width of 1.
            const int right =
                i < static_cast<int>(m_rowDef.cells.size()) ? m_rowDef.cells[i].right : left + 1440;
            widths.append(QTextLength(QTextLength::FixedLength, Tw(std::max(1, right - left))));
            left = std::max(left, right);
        }
        tf.setColumnWidthConstraints(widths);
        // A page break asked for before the table passes to the table as a whole, since its cells
        // do not carry one.
        if (sink.bPendingBreak)
            tf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        sink.bPendingBreak = false;
        sink.bNeedBlock = false;
        sink.table = sink.cursor.insertTable(1, columns, tf);
        sink.row = 0;
        sink.col = 0;
        sink.bRowEnded = false;
        sink.headerRows = 0;
        sink.bOnlyHeaderRows = true;
        sink.cursor = sink.table->cellAt(0, 0).firstCursorPosition();
    }
    else if (sink.bRowEnded)
    {
        Flush(sink);
        // Rows are added in batches: each structural change makes the table rebuild its cell grid. The rows
        // not used are taken away when the table ends.
        if (sink.row + 1 >= sink.table->rows())
            sink.table->appendRows(std::min(kRowBatch, 1 + sink.row));
        ++sink.row;
        sink.col = 0;
        sink.bRowEnded = false;
        sink.cursor = sink.table->cellAt(sink.row, 0).firstCursorPosition();
        sink.bNeedBlock = false;
    }
    else if (sink.col >= sink.table->columns())
    {
        // A cell past the row definition: the table widens, up to its bound; past that the rest of the row
        // goes into its last cell.
        Flush(sink);
        if (sink.table->columns() < kMaxTableColumns)
        {
            sink.table->appendColumns(1);
            // The list of widths must stay as long as the number of columns, so the new column
            // gets an inch.
            QTextTableFormat tf = sink.table->format();
            QList<QTextLength> widths = tf.columnWidthConstraints();
            widths.append(QTextLength(QTextLength::FixedLength, Tw(1440)));
            tf.setColumnWidthConstraints(widths);
            sink.table->setFormat(tf);
            sink.cursor = sink.table->cellAt(sink.row, sink.col).firstCursorPosition();
        }
        else
        {
            // The cursor goes behind what the last cell already holds, so the extra content is
            // added to it.
            sink.col = sink.table->columns() - 1;
            sink.cursor = sink.table->cellAt(sink.row, sink.col).lastCursorPosition();
        }
        sink.bNeedBlock = false;
    }
    else if (sink.bNeedBlock)
    {
        Flush(sink);
        sink.cursor.insertBlock();
        sink.bNeedBlock = false;
    }
}

// Gives the cells of the current row their borders, shading and vertical alignment, and keeps
// count of the header rows. It runs when the row ends and uses the definition in force then. Cells
// past the definition keep the table's default look.
void CRtfReader::ApplyRowFormats(Sink& sink)
{
    if (!sink.table)
        return;
    const int columns = sink.table->columns();
    for (int c = 0; c < columns; ++c)
    {
        if (c >= static_cast<int>(m_rowDef.cells.size()))
            break;
        const CellDef& def = m_rowDef.cells[static_cast<size_t>(c)];
        QTextTableCell cell = sink.table->cellAt(sink.row, c);
        if (!cell.isValid())
            continue;
        QTextTableCellFormat f = cell.format().toTableCellFormat();
        // A side that is off gets width 0; its solid style then draws nothing. The order is that
        // of CellDef::borders: top, left, bottom, right.
        const double widths[4] = {def.borders[0].on ? Tw(def.borders[0].width) : 0.0,
                                  def.borders[1].on ? Tw(def.borders[1].width) : 0.0,
                                  def.borders[2].on ? Tw(def.borders[2].width) : 0.0,
                                  def.borders[3].on ? Tw(def.borders[3].width) : 0.0};
        f.setTopBorder(widths[0]);
        f.setLeftBorder(widths[1]);
        f.setBottomBorder(widths[2]);
        f.setRightBorder(widths[3]);
        const auto brush = [&](int side)
        {
            const QColor color = Color(def.borders[side].color);
            // A border in the automatic colour is black.
            return QBrush(color.isValid() ? color : QColor(Qt::black));
        };
        f.setTopBorderBrush(brush(0));
        f.setLeftBorderBrush(brush(1));
        f.setBottomBorderBrush(brush(2));
        f.setRightBorderBrush(brush(3));
        f.setTopBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        f.setLeftBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        f.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        f.setRightBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        const QColor shade = Color(def.shading);
        if (shade.isValid())
            f.setBackground(shade);
        if (def.vCenter)
            f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        cell.setFormat(f);
    }
    // Rows marked header, header, plain, header give a count of 2: the first plain row ends the
    // counting for good.
    if (m_rowDef.header && sink.bOnlyHeaderRows)
        sink.headerRows = sink.row + 1;
    else
        sink.bOnlyHeaderRows = false;
    if (sink.headerRows > 0)
    {
        QTextTableFormat tf = sink.table->format();
        if (tf.headerRowCount() != sink.headerRows)
        {
            tf.setHeaderRowCount(sink.headerRows);
            sink.table->setFormat(tf);
        }
    }
}

// Ends the table and puts the cursor into the block behind it. A last row without its "\row" still
// gets its cell formats. The sink must have a table when this is called.
void CRtfReader::LeaveTable(Sink& sink)
{
    Flush(sink);
    if (!sink.bRowEnded)
    {
        sink.cursor.setBlockFormat(BlockFormat(State().para, false));
        ApplyRowFormats(sink);
    }
    // With 5 rows used of 8, row is 4 and the 3 rows from index 5 on are removed.
    if (sink.table->rows() > sink.row + 1)
        sink.table->removeRows(sink.row + 1, sink.table->rows() - sink.row - 1);
    if (sink.headerRows > 0 && sink.headerRows >= sink.table->rows())
    {
        // Every row a header row (one definition with "\trhdr" for the whole table): nothing to repeat.
        QTextTableFormat tf = sink.table->format();
        tf.setHeaderRowCount(0);
        sink.table->setFormat(tf);
    }
    sink.cursor = sink.table->lastCursorPosition();
    // A table is followed by a block in the text document, and the next paragraph goes into that
    // one. This is why no new block is owed afterwards.
    sink.cursor.movePosition(QTextCursor::NextBlock);
    sink.table = nullptr;
    sink.bNeedBlock = false;
}

// Ends a cell and moves to the next one in the row. An empty cell has had no content to open its
// table or row, so PrepareForContent is called here too.
void CRtfReader::EndCell(Sink& sink)
{
    State().para.inTable = true; // a "\cell" is in a table even when "\intbl" is missing
    const bool wasNeedBlock = sink.bNeedBlock && !sink.bRowEnded && sink.table;
    if (wasNeedBlock)
        sink.bNeedBlock = false; // "text\par\cell": no empty paragraph at the cell's end
    PrepareForContent(sink);
    Flush(sink);
    // A paragraph ended by "\par" already has its format and keeps it.
    if (!wasNeedBlock)
        sink.cursor.setBlockFormat(BlockFormat(State().para, false));
    sink.bNeedBlock = false;
    // In a row of two columns the second "\cell" leaves col at 2, where there is no cell. "\row"
    // usually follows; if content comes instead, PrepareForContent widens the table.
    if (sink.col < sink.table->columns() - 1 || sink.table->columns() < kMaxTableColumns)
        ++sink.col;
    if (sink.col < sink.table->columns())
        sink.cursor = sink.table->cellAt(sink.row, sink.col).firstCursorPosition();
}

// Formats the row and marks it as ended. The next row is begun only when content for it arrives,
// so the last "\row" of a table adds no empty one. A "\row" without any cell before it still makes
// a row.
void CRtfReader::EndRow(Sink& sink)
{
    if (!sink.table)
    {
        State().para.inTable = true;
        PrepareForContent(sink);
    }
    else if (sink.bRowEnded)
        return; // an empty "\row" after a row
    Flush(sink);
    ApplyRowFormats(sink);
    sink.bRowEnded = true;
}

// Formats the paragraph that ends here and leaves the next block owing. PrepareForContent comes
// first so that two marks in a row give an empty paragraph: the second one has to open its own
// block before it can end it.
void CRtfReader::EndParagraph(Sink& sink)
{
    PrepareForContent(sink);
    Flush(sink);
    sink.cursor.setBlockFormat(BlockFormat(State().para, sink.table ? false : sink.bPendingBreak));
    if (!sink.table)
        sink.bPendingBreak = false;
    sink.bNeedBlock = true;
}

void CRtfReader::PageBreak()
{
    Sink& sink = CurrentSink();
    if (sink.table)
        return; // no page breaks inside a table: the rows break between pages themselves
    EndParagraph(sink);
    // Set after EndParagraph, which uses up and clears an earlier break; in the other order the
    // break would land before the paragraph that has just ended.
    sink.bPendingBreak = true;
}

// Stores the name read so far under the current font number. The name is cleared, so in "{\f1
// Arial;}" the ";" stores it and the closing brace finds nothing left to store. A later entry with
// the same number replaces the earlier one.
void CRtfReader::FinishFontEntry()
{
    QString name = m_fontName.trimmed();
    m_fontName.clear();
    if (!name.isEmpty() && m_fonts.size() < 4096)
        m_fonts[m_fontEntry] = name;
}

// Decodes the collected bytes and puts the image where the text stands. Data that cannot be
// decoded leaves no trace in the document.
void CRtfReader::FinishPicture()
{
    const QByteArray data = std::move(m_pictData);
    m_pictData.clear();
    m_hexHigh = -1;
    if (m_pictKind == 0 || data.isEmpty())
        return; // a kind we do not draw (metafiles): nothing, as the file's other readers without it do
    QImage image;
    if (!image.loadFromData(data, m_pictKind == 1 ? "PNG" : "JPEG") || image.isNull())
        return;
    // Size in points: the goal size, else the picture's own pixels at 96 per inch; then the scale.
    double w = m_picWGoal > 0 ? m_picWGoal / 20.0 : (m_picW > 0 ? m_picW : image.width()) * 0.75;
    double h = m_picHGoal > 0 ? m_picHGoal / 20.0 : (m_picH > 0 ? m_picH : image.height()) * 0.75;
    // A goal of 2880 twips is 144 points and at a scale of 50 percent 72. Without a goal, 200
    // pixels come to 150 points.
    w = w * std::clamp(m_picScaleX, 1, 1000) / 100.0;
    h = h * std::clamp(m_picScaleY, 1, 1000) / 100.0;
    // The picture's own group is closed by now, so this is the group around it: a picture inside a
    // skipped group is dropped.
    if (State().dest != Dest::Text)
        return;
    Sink& sink = CurrentSink();
    PrepareForContent(sink);
    Flush(sink);
    // The running number keeps the names apart, so each image format finds its own picture among
    // the document's resources.
    const QString name = QStringLiteral("zp-picture:%1").arg(++m_pictureCount);
    sink.doc->addResource(QTextDocument::ImageResource, QUrl(name), QVariant(image));
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(w * m_k);
    f.setHeight(h * m_k);
    sink.cursor.insertImage(f);
}

// Handles a backslash followed by something other than a letter; Run has already moved past that
// character.
void CRtfReader::ControlSymbol(char c)
{
    GroupState& st = State();
    if (c == '*')
    {
        // "{\*\word ...}": a destination we do not know is skipped whole (the word decides).
        st.bStar = true;
        return;
    }
    if (st.bStar)
    {
        st.bStar = false;
        st.dest = Dest::Skip; // "\*" before anything but a word: the group is skipped
        return;
    }
    if (c == '\'')
    {
        int value = 0;
        int digits = 0;
        // Stops at the first byte that is no hex digit and leaves it to be read next. With fewer
        // than two digits nothing is written.
        while (digits < 2 && m_pos < m_bytes.size())
        {
            const char h = m_bytes[m_pos];
            int v = -1;
            if (h >= '0' && h <= '9')
                v = h - '0';
            else if (h >= 'a' && h <= 'f')
                v = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                v = h - 'A' + 10;
            if (v < 0)
                break;
            value = value * 16 + v;
            ++digits;
            ++m_pos;
        }
        if (digits == 2)
            TextByte(static_cast<unsigned char>(value));
        return;
    }
    if (c == '\r' || c == '\n')
    {
        // A backslash before a line end is a paragraph mark.
        st.bFresh = false;
        if (SkippingAfterUnicode())
            return;
        if (st.dest == Dest::Text)
            EndParagraph(CurrentSink());
        return;
    }
    st.bFresh = false;
    if (SkippingAfterUnicode())
        return;
    switch (c)
    {
    case '\\':
    case '{':
    case '}':
        TextByte(static_cast<unsigned char>(c));
        break;
    // These three are a no-break space, a soft hyphen and a no-break hyphen. They go to Char
    // directly because they are Unicode already and must not pass through the code page.
    case '~':
        Char(QChar(0x00A0));
        break;
    case '-':
        Char(QChar(0x00AD));
        break;
    case '_':
        Char(QChar(0x2011));
        break;
    case '\t':
        Char(QChar('\t'));
        break;
    default:
        break; // "\:", "\|" and the rest: nothing we show
    }
}

void CRtfReader::ControlWord(std::string_view word, std::optional<std::int64_t> param)
{
    GroupState& st = State();
    const bool fresh = st.bFresh;
    st.bFresh = false;
    const auto found = WordTable().find(std::string(word));
    const Word w = found == WordTable().end() ? wUnknown : found->second;
    if (st.bStar)
    {
        st.bStar = false;
        // After "\*" even a word from the table makes the group skipped, apart from the picture
        // wrapper and binary data.
        if (w != wShpPict && w != wBin)
        {
            st.dest = Dest::Skip;
            return;
        }
    }
    if (w == wBin)
    {
        // Binary data of the given length, skipped (or taken as a picture's bytes) but never read past the
        // end.
        const std::int64_t length = std::clamp<std::int64_t>(param.value_or(0), 0, m_bytes.size() - m_pos);
        if (st.dest == Dest::Picture)
        {
            const qsizetype take = std::min<qsizetype>(length, kMaxPictureBytes - m_pictData.size());
            m_pictData.append(m_bytes.constData() + m_pos, std::max<qsizetype>(0, take));
        }
        // The position moves on even in a skipped group; otherwise braces among the raw bytes
        // would be taken for groups.
        m_pos += length;
        return;
    }
    if (m_skipAfterUnicode > 0 && w != wU)
    {
        --m_skipAfterUnicode;
        return;
    }
    if (st.dest == Dest::Skip)
        return;
    const int v = Clamp(param.value_or(0), -2'000'000, 2'000'000);
    // "\b" and "\b1" switch on, "\b0" switches off.
    const bool on = !param || *param != 0;
    // From 22 inches below zero to 88 inches above.
    const int twips = std::clamp(v, -31680, 31680 * 4);
    Sink& sink = CurrentSink();
    const auto charChange = [&] { Flush(sink); };
    switch (w)
    {
    case wUnknown:
        // The word itself is all there is to go by: in "{\foo text}" the text is dropped, while in
        // "{\b\foo text}" the group is no longer fresh and the text is kept.
        if (fresh && m_stack.size() > 1)
            st.dest = Dest::Skip; // an unknown word that opens a group names a destination we skip
        break;
    case wKnownNoOp:
        break;
    case wFontTable:
        st.dest = Dest::FontTable;
        break;
    case wColorTable:
        st.dest = Dest::ColorTable;
        m_colors.clear();
        break;
    case wPict:
        Flush(sink);
        st.dest = Dest::Picture;
        // Nothing of an earlier picture may carry over, neither bytes nor sizes, since a picture
        // need not give all of them.
        m_pictData.clear();
        m_pictKind = 0;
        m_picW = m_picH = m_picWGoal = m_picHGoal = 0;
        m_picScaleX = m_picScaleY = 100;
        m_hexHigh = -1;
        break;
    case wHeader:
    case wFooter:
        Flush(sink);
        st.target = w == wHeader ? Target::Header : Target::Footer;
        // A header or footer starts from default paragraph settings, not from those of the body
        // around it. The closing brace brings back both the body's settings and its target.
        st.para = ParaState{};
        break;
    case wSkipDest:
        st.dest = Dest::Skip;
        break;
    case wShpPict:
        break; // its picture is read
    case wAnsiCpg:
        if (v == 1252 || v <= 0)
            m_decoder.reset();
        else
        {
            // "\ansicpg1250" asks for "windows-1250". A code page Qt does not know is read as
            // Windows-1252.
            QStringDecoder decoder(QStringLiteral("windows-%1").arg(v).toLatin1().constData());
            if (decoder.isValid())
                m_decoder.emplace(std::move(decoder));
            else
                m_decoder.reset();
        }
        break;
    case wDeff:
        m_defaultFont = v;
        break;
    case wPaperW:
        // At least an inch each way, so the page never has an empty or negative size.
        m_content.page.paperWidth = std::clamp(v, 1440, 31680 * 4);
        break;
    case wPaperH:
        m_content.page.paperHeight = std::clamp(v, 1440, 31680 * 4);
        break;
    case wMargL:
        m_content.page.marginLeft = std::clamp(v, 0, 31680);
        break;
    case wMargR:
        m_content.page.marginRight = std::clamp(v, 0, 31680);
        break;
    case wMargT:
        m_content.page.marginTop = std::clamp(v, 0, 31680);
        break;
    case wMargB:
        m_content.page.marginBottom = std::clamp(v, 0, 31680);
        break;
    case wPlain:
        charChange();
        st.chr = CharState{};
        break;
    case wB:
        charChange();
        st.chr.bold = on;
        break;
    case wI:
        charChange();
        st.chr.italic = on;
        break;
    case wUl:
        charChange();
        st.chr.underline = on;
        break;
    case wUlNone:
        charChange();
        st.chr.underline = false;
        break;
    case wStrike:
        charChange();
        st.chr.strike = on;
        break;
    case wF:
        // The same word names an entry inside the font table and picks a font outside it.
        if (st.dest == Dest::FontTable)
        {
            // A name that reached the next "\f" without its ";" is stored before the number
            // changes.
            if (!m_fontName.trimmed().isEmpty())
                FinishFontEntry();
            m_fontEntry = v;
            m_fontName.clear();
        }
        else
        {
            charChange();
            st.chr.font = std::max(0, v);
        }
        break;
    case wFs:
        charChange();
        // "\fs" without a number means 24, that is 12 points; the bounds are 1 and 1638 points.
        st.chr.halfPoints = std::clamp(param ? v : 24, 2, 3276);
        break;
    case wCf:
        charChange();
        st.chr.fore = v;
        break;
    case wCb:
        charChange();
        st.chr.back = v;
        break;
    case wHighlight:
        charChange();
        st.chr.highlight = v;
        break;
    case wRed:
    case wGreen:
    case wBlue:
        if (st.dest == Dest::ColorTable)
        {
            (w == wRed ? m_red : w == wGreen ? m_green : m_blue) = std::clamp(v, 0, 255);
            m_bColorSet = true;
        }
        break;
    case wU:
    {
        int code = Clamp(param.value_or(0), -32768, 65535);
        if (code < 0)
            code += 65536;
        m_skipAfterUnicode = 0;
        if (st.dest == Dest::Text)
            Char(QChar(static_cast<char16_t>(code)));
        else if (st.dest == Dest::FontTable)
            m_fontName.append(QChar(static_cast<char16_t>(code)));
        m_skipAfterUnicode = std::clamp(st.uc, 0, 16);
        break;
    }
    case wUc:
        st.uc = std::clamp(v, 0, 16);
        break;
    case wPard:
        st.para = ParaState{};
        break;
    case wPar:
        if (st.dest == Dest::Text)
            EndParagraph(sink);
        break;
    case wLine:
        Char(kRtfLineBreak);
        break;
    case wTab:
        Char(QChar('\t'));
        break;
    case wPage:
        if (st.dest == Dest::Text)
            PageBreak();
        break;
    case wSect:
        // The break belongs to the section that follows: its "\sbknone" (after this word) cancels it.
        if (st.dest == Dest::Text && st.target == Target::Body && !sink.table)
        {
            EndParagraph(sink);
            m_bSectPending = true;
            m_bSectionBreaks = true;
        }
        break;
    case wSectd:
        m_bSectionBreaks = true;
        break;
    case wSbkNone:
        m_bSectionBreaks = false;
        break;
    case wSbkPage:
        m_bSectionBreaks = true;
        break;
    case wQl:
        st.para.align = Qt::AlignLeft;
        break;
    case wQc:
        st.para.align = Qt::AlignHCenter;
        break;
    case wQr:
        st.para.align = Qt::AlignRight;
        break;
    case wQj:
        st.para.align = Qt::AlignJustify;
        break;
    case wLi:
        st.para.li = twips;
        break;
    case wRi:
        st.para.ri = twips;
        break;
    case wFi:
        st.para.fi = twips;
        break;
    case wSb:
        // Space above and below cannot be negative, unlike the indents.
        st.para.sb = std::max(0, twips);
        break;
    case wSa:
        st.para.sa = std::max(0, twips);
        break;
    case wSl:
        st.para.sl = std::clamp(v, -31680, 31680);
        break;
    case wSlMult:
        st.para.slMult = on;
        break;
    case wTx:
        if (st.para.tabs.size() < 256)
            st.para.tabs.push_back({std::clamp(v, 0, 31680 * 4), st.para.pendingTabKind});
        // Put back even when the stop was one too many, so the kind does not pass to a later one.
        st.para.pendingTabKind = 0;
        break;
    case wTqr:
        st.para.pendingTabKind = 1;
        break;
    case wTqc:
        st.para.pendingTabKind = 2;
        break;
    case wKeepN:
        st.para.keepNext = on;
        break;
    case wChPgn:
        if (st.dest == Dest::Text)
        {
            // The number sign gets a run of its own between two flushes; the cursor then stands
            // right behind it, and one step back selects just that character.
            Flush(sink);
            CharState chr = st.chr;
            Char(QChar('#'));
            Flush(sink);
            // Mark the character just written as the page number field; drawing puts the number there.
            QTextCursor field = sink.cursor;
            field.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
            QTextCharFormat f = CharFormat(chr);
            f.setProperty(kPageNumberProperty, true);
            field.setCharFormat(f);
        }
        break;
    case wTrowd:
        // A new definition starts from the defaults, with nothing kept of the last row's cells.
        m_rowDef = RowDef{};
        m_cellDef = CellDef{};
        m_borderSide = -1;
        break;
    case wTrgaph:
        m_rowDef.gap = std::clamp(v, 0, 1440);
        break;
    case wTrleft:
        m_rowDef.left = std::clamp(v, -31680, 31680);
        break;
    case wTrqc:
        m_rowDef.centre = true;
        break;
    case wTrhdr:
        m_rowDef.header = on;
        break;
    // Ends the definition of a cell: the borders, shading and alignment read since the last
    // "\cellx" go with this right edge. Past the column limit the cell is dropped, but the
    // collected settings are cleared all the same, so the next cell starts clean.
    case wCellx:
        if (m_rowDef.cells.size() < static_cast<size_t>(kMaxTableColumns))
        {
            m_cellDef.right = std::clamp(v, -31680, 31680 * 4);
            m_rowDef.cells.push_back(m_cellDef);
        }
        m_cellDef = CellDef{};
        m_borderSide = -1;
        break;
    case wClbrdrt:
    case wClbrdrl:
    case wClbrdrb:
    case wClbrdrr:
        m_borderSide = w == wClbrdrt ? 0 : w == wClbrdrl ? 1 : w == wClbrdrb ? 2 : 3;
        break;
    case wBrdrs:
    case wBrdrth:
        // Without a cell side named before it, as with the borders of a whole row right after
        // "\trowd", the word has no effect.
        if (m_borderSide >= 0)
        {
            m_cellDef.borders[m_borderSide].on = true;
            // 30 twips are 1.5 points, twice the default width; a "\brdrw" after this word
            // replaces it.
            if (w == wBrdrth)
                m_cellDef.borders[m_borderSide].width = 30;
        }
        break;
    case wBrdrw:
        if (m_borderSide >= 0)
            m_cellDef.borders[m_borderSide].width = std::clamp(v, 1, 255);
        break;
    case wBrdrcf:
        if (m_borderSide >= 0)
            m_cellDef.borders[m_borderSide].color = v;
        break;
    case wClcbpat:
        m_cellDef.shading = v;
        break;
    case wClvertalc:
        m_cellDef.vCenter = true;
        break;
    case wIntbl:
        st.para.inTable = true;
        break;
    case wCell:
        if (st.dest == Dest::Text)
            EndCell(sink);
        break;
    case wRow:
        if (st.dest == Dest::Text)
            EndRow(sink);
        break;
    case wPngBlip:
        m_pictKind = 1;
        break;
    case wJpegBlip:
        m_pictKind = 2;
        break;
    case wPicW:
        m_picW = std::clamp(v, 0, 100000);
        break;
    case wPicH:
        m_picH = std::clamp(v, 0, 100000);
        break;
    case wPicWGoal:
        m_picWGoal = std::clamp(v, 0, 31680 * 4);
        break;
    case wPicHGoal:
        m_picHGoal = std::clamp(v, 0, 31680 * 4);
        break;
    case wPicScaleX:
        m_picScaleX = std::clamp(v, 1, 1000);
        break;
    case wPicScaleY:
        m_picScaleY = std::clamp(v, 1, 1000);
        break;
    // Dealt with before the switch.
    case wBin:
        break;
    }
}
} // namespace

// Checks the opening bytes, then reads into a content of its own. The caller's content is replaced
// only on success; on failure it stays as it was and error says why. Text or picture data cut at a
// limit is no failure: bTruncated in the content tells of it.
bool ReadRtf(const QByteArray& bytes, RichTextContent& content, std::string& error)
{
    qsizetype start = 0;
    // A UTF-8 byte order mark and white space may stand before the opening brace.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        start = 3;
    while (start < bytes.size() &&
           (bytes[start] == ' ' || bytes[start] == '\r' || bytes[start] == '\n' || bytes[start] == '\t'))
        ++start;
    if (start >= bytes.size())
    {
        error = "the file is empty";
        return false;
    }
    if (bytes.mid(start, 5) != "{\\rtf")
    {
        error = "the file is not RTF (it does not begin with {\\rtf)";
        return false;
    }
    RichTextContent made;
    made.body = std::make_unique<QTextDocument>();
    made.header = std::make_unique<QTextDocument>();
    made.footer = std::make_unique<QTextDocument>();
    // No layout while reading: the documents get theirs when they are first laid out in pages.
    for (QTextDocument* doc : {made.body.get(), made.header.get(), made.footer.get()})
        doc->setUndoRedoEnabled(false);
    // The reader gets the bytes from the opening brace on, so the first group it opens is the
    // document's own. The copy must live as long as the reader, which only refers to it.
    const QByteArray data = start == 0 ? bytes : bytes.mid(start);
    CRtfReader reader(data, made);
    reader.Run();
    content = std::move(made);
    return true;
}
} // namespace zp::richtext
