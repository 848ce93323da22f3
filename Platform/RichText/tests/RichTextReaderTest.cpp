// The RTF reader: syntax, characters, paragraphs, tables, pictures, the bounds on what a file can make it do,
// the merged report's one-line form, and the texts beside unrtf's reading of the same samples.
#include "RichText/RichTextContent.h"
#include "RichText/RichTextDocument.h"
#include "RichText/RichTextDump.h"
#include "RichTextTestSupport.h"
#include "UiTesting.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

using namespace zp::richtext;
using namespace zp::richtext::testing;

namespace
{
// The blank after "\\ansi" ends that word and is no text, so a body can begin with a letter, a
// brace or a control word without running into the header.
QByteArray Rtf(const QByteArray& body)
{
    return "{\\rtf1\\ansi " + body + "}";
}

// The body's text with its paragraphs on lines; table cells run together.
QString BodyText(const QByteArray& rtf)
{
    // toRawText, unlike toPlainText, keeps a line break within a paragraph as U+2028, so it stays
    // distinct from the paragraph separator that becomes a newline here. Content without a body
    // gives an empty string.
    const RichTextContent content = ReadOrFail(rtf);
    if (!content.body)
        return {};
    QString text = content.body->toRawText();
    text.replace(QChar::ParagraphSeparator, QChar('\n'));
    text.remove(QChar(0xFDD0)).remove(QChar(0xFDD1)); // table frame marks
    return text;
}

// The body reduced to words with single blanks between them, for tests where it doesn't matter
// whether a paragraph, a cell or a blank parted two words: "xyz\\par w" gives "xyz w".
QString BodyWords(const QByteArray& rtf)
{
    const RichTextContent content = ReadOrFail(rtf);
    return content.body ? DocumentWords(*content.body) : QString();
}

// Looks through the direct children of the root frame; a table inside a cell isn't found. At a
// plain paragraph currentFrame() is null and so is the cast, which passes over text before the
// table. The document owns the table, so the caller must keep the content alive while using it.
QTextTable* FirstTable(QTextDocument& doc)
{
    for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it)
        if (auto* table = qobject_cast<QTextTable*>(it.currentFrame()))
            return table;
    return nullptr;
}
} // namespace

// A slot with a partner named "_data" runs once for each row the partner adds. QFETCH finds a
// column by its name and type, so both must agree with the addColumn call.
class RichTextReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void Dump_data();
    void Dump();
    void Characters_data();
    void Characters();
    void FontAndColourTables();
    void TableWrittenOnce();
    void Pictures();
    void Bounds_data();
    void Bounds();
    void NotRtf_data();
    void NotRtf();
    void MergedReportOneLineOrBroken();
    void SamplesBesideUnrtf();
    void FuzzFinds_data();
    void FuzzFinds();
};

// Formatting and paragraph structure, each as the dump of the body.
void RichTextReaderTest::Dump_data()
{
    // In the dump each paragraph is a "para" line with its runs indented below; a change of format
    // starts a new run. Text without a "\\fs" is 12pt.
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("dump");
    QTest::newRow("group ends bold") << Rtf("{\\b bold}plain")
                                     << "para left\n  run \"bold\" b 12pt\n  run \"plain\" 12pt\n";
    // Closing the inner group brings back the format from before its opening brace, so "z" is bold
    // again without a new "\\b".
    QTest::newRow("b0 clears") << Rtf("\\b x{\\b0 y}z")
                               << "para left\n  run \"x\" b 12pt\n  run \"y\" 12pt\n  run \"z\" b 12pt\n";
    // The first ";" of the colour table closes an empty entry 0, the automatic colour, so "\\cf1"
    // is the red that follows it.
    QTest::newRow("plain clears bold and colour")
        << Rtf("{\\colortbl;\\red255\\green0\\blue0;}\\b\\cf1 a\\plain b")
        << "para left\n  run \"a\" b color=#ff0000 12pt\n  run \"b\" 12pt\n";
    // The blank after "\\par" ends the word and isn't text: the second paragraph is "Net" without
    // a leading blank. The next row shows why that blank matters.
    QTest::newRow("par starts a paragraph")
        << Rtf("A\\par Net") << "para left\n  run \"A\" 12pt\npara left\n  run \"Net\" 12pt\n";
    // A control word takes in every letter that follows, so this isn't "\\par" and "Net". The
    // unknown word is dropped together with the blank that ends it, leaving "AB" in one paragraph.
    QTest::newRow("parNet is one unknown word") << Rtf("A\\parNet B") << "para left\n  run \"AB\" 12pt\n";
    QTest::newRow("tab word and literal tab")
        << Rtf("\\tab x\ty") << "para left\n  tab\n  run \"x\" 12pt\n  tab\n  run \"y\" 12pt\n";
    QTest::newRow("line") << Rtf("a\\line b") << "para left\n  run \"a\" 12pt\n  break\n  run \"b\" 12pt\n";
    // "\\n" is read as a line break, like "\\line". The blank before it belongs to the text, hence
    // "Freq " with its blank; the one after it only ends the word.
    QTest::newRow("n in a heading") << Rtf("Freq \\n MHz")
                                    << "para left\n  run \"Freq \" 12pt\n  break\n  run \"MHz\" 12pt\n";
    // The line end after "\\b" ends the word just as a blank would, and the ones between "ab",
    // "cd" and "\\b" leave no blank in the text.
    QTest::newRow("line ends are no text") << Rtf("ab\r\ncd\n\\b\nx")
                                           << "para left\n  run \"abcd\" 12pt\n"
                                              "  run \"x\" b 12pt\n";
    // Measures are in twips, 20 to a point: li720 is 36, ri360 is 18, fi-360 is -18, sb120 is 6
    // and sa240 is 12. Each "\\pard" clears them, so the later paragraphs show only their
    // alignment.
    QTest::newRow("paragraph formatting")
        << Rtf("\\pard\\qc\\li720\\ri360\\fi-360\\sb120\\sa240 c\\par\\pard\\qr r\\par\\pard\\qj j\\par")
        << "para centre li=36 ri=18 fi=-18 sb=6 sa=12\n  run \"c\" 12pt\npara right\n  run \"r\" 12pt\n"
           "para justify\n  run \"j\" 12pt\n";
    // "\\tqr" and "\\tqc" set the kind of the next "\\tx" and no more; a stop without one is a
    // left stop. In points, 1440, 4320 and 5760 twips are 72, 216 and 288.
    QTest::newRow("tab stops") << Rtf("\\pard\\tx1440\\tqr\\tx4320\\tqc\\tx5760 a\\tab b\\par")
                               << "para left tabs=L72,R216,C288\n  run \"a\" 12pt\n  tab\n  run \"b\" 12pt\n";
    QTest::newRow("pard resets the paragraph")
        << Rtf("\\qc\\li720 a\\par\\pard b\\par")
        << "para centre li=36\n  run \"a\" 12pt\npara left\n  run \"b\" 12pt\n";
    // "\\page" starts a new paragraph but isn't a "\\pard", so keepn carries over to the text
    // after the break.
    QTest::newRow("page and keepn")
        << Rtf("\\keepn a\\page b")
        << "para left keepn\n  run \"a\" 12pt\npage-break\npara left keepn\n  run \"b\" 12pt\n";
    // How a section starts is said by the section's own words, which come after the "\\sect" that
    // ends the one before. So the reader can't settle the break at "\\sect" itself: "b" gets a new
    // page, "c" doesn't.
    QTest::newRow("sect breaks, sbknone not") << Rtf("a\\sect b\\sect\\sectd\\sbknone c")
                                              << "para left\n  run \"a\" 12pt\npage-break\npara left\n  run "
                                                 "\"b\" 12pt\npara left\n  run \"c\" 12pt\n";
    // "\\fs" counts half-points, so fs36 is 18pt and fs24 is back at 12pt. "\\highlight" picks
    // from the same colour table as "\\cf".
    QTest::newRow("underline, strike, size, highlight")
        << Rtf("{\\colortbl;\\red0\\green0\\blue255;}\\ul u\\ulnone\\strike s\\strike0\\fs36 "
               "big\\fs24\\highlight1 h")
        << "para left\n  run \"u\" u 12pt\n  run \"s\" strike 12pt\n  run \"big\" 18pt\n"
           "  run \"h\" back=#0000ff 12pt\n";
    QTest::newRow("bold from a cell text")
        << Rtf("{\\b 2026-01-01}") << "para left\n  run \"2026-01-01\" b 12pt\n";
}

void RichTextReaderTest::Dump()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, dump);
    QCOMPARE(QString::fromStdString(BodyDump(rtf)), dump);
}

// Characters and what is no text, as the body's plain text.
void RichTextReaderTest::Characters_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    // Byte 0x80 is the euro sign in code page 1252 but a control character in Latin-1, so this row
    // shows that "\\ansi" without a code page is read as 1252.
    QTest::newRow("hex in 1252") << Rtf("caf\\'e9 \\'80") << QString::fromUtf8("café €");
    QTest::newRow("ansicpg1252 hex") << QByteArray("{\\rtf1\\ansi\\ansicpg1252 \\'93q\\'94}")
                                     << QString::fromUtf8("“q”");
    QTest::newRow("unicode with fallback") << Rtf("\\u8364?x") << QString::fromUtf8("€x");
    QTest::newRow("uc0") << Rtf("\\uc0\\u8364 x") << QString::fromUtf8("€x");
    // A hex pair counts as one character of the fallback, so "\\'80" and "?" make up the two, and
    // "x" is text again.
    QTest::newRow("uc2 skips a hex pair and a char") << Rtf("\\uc2\\u8364\\'80?x") << QString::fromUtf8("€x");
    // The parameter is a signed 16-bit number: -3971 + 65536 is 61565, or 0xF07D.
    QTest::newRow("negative unicode") << Rtf("\\u-3971?") << QString(QChar(0xF07D));
    QTest::newRow("escapes") << Rtf("\\\\\\{\\}") << QStringLiteral("\\{}");
    QTest::newRow("symbols") << Rtf("a\\~b\\-c\\_d") << QString::fromUtf8("a\u00a0b\u00adc\u2011d");
    QTest::newRow("ignorable destination") << Rtf("{\\*\\foo x}y") << "y";
    // An unknown word directly after the opening brace makes the group a destination, and its text
    // is dropped. Further in, as in the "zzz" row with "a" before it, only the word itself is.
    QTest::newRow("unknown destination") << Rtf("{\\unknowndest x}y") << "y";
    QTest::newRow("unknown word") << Rtf("\\zzz12 y") << "y";
    QTest::newRow("unknown word inside text keeps the group") << Rtf("{a\\zzz b}") << "ab";
    // These words also stand first in their groups, so the reader has to know them even where it
    // does nothing with them; taken for unknown destinations, they would cost their text.
    QTest::newRow("style and super words keep their text")
        << Rtf("{\\cs15 a}{\\super b}{\\s2 c}{\\ulw d}") << "abcd";
    // "\\*" marks the group as skippable even when no control word follows it.
    QTest::newRow("star before a symbol") << Rtf("{\\*\\' x}y") << "y";
    QTest::newRow("stylesheet and info") << Rtf("{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}y") << "y";
    // The blank ends the parameter and the next three bytes are raw data. Read as braces they
    // would close groups and shift the rest of the text.
    QTest::newRow("bin skipped by length") << Rtf("a\\bin3 }}}b") << "ab";
    QTest::newRow("field result shown, instruction not")
        << Rtf("{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}}") << "7";
}

void RichTextReaderTest::Characters()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(BodyText(rtf), text);
}

// The default font is "\\deff1", Arial. The number 9 isn't in the font table and 99 isn't in the
// colour table, so "c" falls back to Arial without a colour. "\\plain" gives "d" the same format,
// which is why the two come out as one run "cd". Font 2 has a nested group ahead of its name,
// which must not end up in the name.
void RichTextReaderTest::FontAndColourTables()
{
    const QByteArray rtf =
        "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Arial;}"
        "{\\f2{\\*\\panose 0}Courier New;}}{\\colortbl;\\red0\\green128\\blue0;"
        "\\red10\\green20\\blue30;}\\f0\\cf1 a\\f2\\cf2 b\\f9\\cf99 c\\plain d}";
    QCOMPARE(QString::fromStdString(BodyDump(rtf)),
             QStringLiteral("para left\n"
                            "  run \"a\" color=#008000 font=\"Times New Roman\" 12pt\n"
                            "  run \"b\" color=#0a141e font=\"Courier New\" 12pt\n"
                            "  run \"cd\" font=\"Arial\" 12pt\n"));
}

// The merge writes a table's row definition once; every row after keeps it until the next "\trowd".
void RichTextReaderTest::TableWrittenOnce()
{
    // The words before each "\\cellx" describe the cell which that "\\cellx" closes: the first
    // cell has the top and bottom borders and the shading, the second is centred vertically, the
    // third has the left and right borders.
    QByteArray rtf =
        "{\\rtf1\\ansi{\\colortbl;\\red0\\green0\\blue0;\\red200\\green0\\blue0;\\red230\\green230"
        "\\blue230;}\\pard before\\par"
        "\\trowd\\trgaph108\\trleft144\\clbrdrt\\brdrs\\brdrw20\\brdrcf2\\clbrdrb\\brdrth"
        "\\clcbpat3\\cellx2000\\clvertalc\\cellx4000\\clbrdrl\\brdrs\\clbrdrr\\brdrs\\cellx7000";
    // None of these rows has a "\\trowd", so each depends on the definition written above the
    // loop.
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 3; ++c)
            rtf += "\\pard\\intbl{\\fs20 r" + QByteArray::number(r) + "c" + QByteArray::number(c) + "}\\cell";
        rtf += "\\intbl\\row";
    }
    rtf += "\\pard after\\par}";
    RichTextContent content = ReadOrFail(rtf);
    QTextTable* table = FirstTable(*content.body);
    QVERIFY(table);
    QCOMPARE(table->rows(), 4);
    QCOMPARE(table->columns(), 3);
    const std::string dump = DumpDocument(*content.body);
    // "\\cellx" gives a cell's right edge, so widths are differences, the first from trleft: (2000
    // - 144) / 20 = 92.8, (4000 - 2000) / 20 = 100 and (7000 - 4000) / 20 = 150 points.
    QVERIFY2(dump.find("table 4x3 widths=92.8,100,150\n") != std::string::npos, dump.c_str());
    // brdrw20 makes the top border 1 point. The bottom one gives no width and takes the default of
    // 0.75, doubled to 1.5 by "\\brdrth". Checked on r3c0, in the last row, which is the farthest
    // from the definition.
    QVERIFY2(dump.find(
                 "    cell 0 top=1 bottom=1.5 shade=#e6e6e6\n      para left\n        run \"r3c0\" 10pt\n") !=
                 std::string::npos,
             dump.c_str());
    QVERIFY2(dump.find("    cell 1 vcentre\n      para left\n        run \"r3c1\" 10pt\n") !=
                 std::string::npos,
             dump.c_str());
    QVERIFY2(dump.find("    cell 2 left=0.75 right=0.75\n") != std::string::npos, dump.c_str());
    // Taken from the third row, to show that the border colour is kept as well. "\\brdrcf2" is the
    // third entry of the colour table, counting the empty one as 0.
    const QTextTableCellFormat first = table->cellAt(2, 0).format().toTableCellFormat();
    QCOMPARE(first.topBorderBrush().color(), QColor(200, 0, 0));
    // The table's format is in layout units, so it is divided back to points: trleft144 is 7.2 and
    // trgaph108, the padding at each side of a cell, is 5.4.
    QCOMPARE(table->format().leftMargin() / LayoutUnitsPerPoint(), 7.2);
    QCOMPARE(table->format().cellPadding() / LayoutUnitsPerPoint(), 5.4);
    // Text before and after stays outside the table.
    QVERIFY2(dump.rfind("para left\n  run \"before\" 12pt\ntable", 0) == 0, dump.c_str());
    QVERIFY2(dump.find("para left\n  run \"after\" 12pt\n") != std::string::npos, dump.c_str());
    // A row with fewer cells ends at its "\row"; extra cells widen the table.
    const QByteArray ragged = Rtf("\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell\\intbl\\row"
                                  "\\pard\\intbl b\\cell c\\cell d\\cell\\intbl\\row");
    RichTextContent raggedContent = ReadOrFail(ragged);
    QTextTable* raggedTable = FirstTable(*raggedContent.body);
    QVERIFY(raggedTable);
    // The first row has one cell of the two defined, the second has three: two rows and, from the
    // longest row, three columns.
    QCOMPARE(raggedTable->rows(), 2);
    QCOMPARE(raggedTable->columns(), 3);
    // The extra cell must not push the others along: "b" stays in the first column and "d" lands
    // in the added third.
    QCOMPARE(raggedTable->cellAt(1, 0).firstCursorPosition().block().text(), QStringLiteral("b"));
    QCOMPARE(raggedTable->cellAt(1, 2).firstCursorPosition().block().text(), QStringLiteral("d"));
    // "\par" inside a joined record is a paragraph of the cell.
    RichTextContent joined =
        ReadOrFail(Rtf("\\trowd\\cellx2000\\pard\\intbl one\\par two\\cell\\intbl\\row"));
    QTextTable* joinedTable = FirstTable(*joined.body);
    QVERIFY(joinedTable);
    // One row shows that "\\par" ended neither the cell nor the table; "two" is then the cell's
    // last paragraph.
    QCOMPARE(joinedTable->rows(), 1);
    QCOMPARE(joinedTable->cellAt(0, 0).lastCursorPosition().block().text(), QStringLiteral("two"));
}

void RichTextReaderTest::Pictures()
{
    const QByteArray png = PngBytes(40, 20, Qt::green);
    // Goal size in twips; without one, the pixels at 96 per inch; scaled by picscale.
    const QByteArray rtf =
        Rtf("a" + RtfPicture(png, 40, 20, "\\picwgoal1440\\pichgoal720") + "b" + RtfPicture(png, 40, 20) +
            RtfPicture(png, 40, 20, "\\picscalex50\\picscaley200") + "{\\pict\\wmetafile8 0102}c");
    // 1440 x 720 twips are 72 x 36 points. Without a goal, 40 x 20 pixels at 96 per inch are 30 x
    // 15 points, and scaling by 50 and 200 percent makes that 15 x 30. The metafile leaves no
    // picture, and "c" after it is still read.
    QCOMPARE(
        QString::fromStdString(BodyDump(rtf)),
        QStringLiteral("para left\n  run \"a\" 12pt\n  picture 72x36\n  run \"b\" 12pt\n  picture 30x15\n"
                       "  picture 15x30\n  run \"c\" 12pt\n"));
    // The picture of "\\shppict" is read, its stand-in of "\\nonshppict" not.
    QCOMPARE(QString::fromStdString(BodyDump(Rtf("{\\*\\shppict" + RtfPicture(png, 40, 20) +
                                                 "}{\\nonshppict{\\pict\\wmetafile8 0102}}"))),
             QStringLiteral("para left\n  picture 30x15\n"));
    // A picture whose bytes are not an image is dropped, the text around it kept.
    QCOMPARE(BodyText(Rtf("x{\\pict\\pngblip 00ff00}y")), QStringLiteral("xy"));
    // Bytes of a picture may come as \bin.
    const QByteArray bin = Rtf("{\\pict\\pngblip\\picwgoal200\\pichgoal100\\bin" +
                               QByteArray::number(png.size()) + " " + png + "}");
    // 200 x 100 twips are 10 x 5 points. The image bytes are taken by their count, so a brace or
    // backslash among them isn't read as RTF.
    QCOMPARE(QString::fromStdString(BodyDump(bin)), QStringLiteral("para left\n  picture 10x5\n"));
}

// What a file from disk or a cell text from a client may hold: the reader reads on, bounded.
void RichTextReaderTest::Bounds_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    // The brace after "a" already closes the outermost group; what follows is still read as text,
    // and the last brace closes nothing.
    QTest::newRow("early close brace") << QByteArray("{\\rtf1 a}b{\\b c}d}") << "abcd";
    QTest::newRow("stray brace in a label costs its formatting")
        << QByteArray("{\\rtf1 {\\b x}y}z\\par w}") << "xyz w";
    QTest::newRow("20 groups never closed")
        << QByteArray("{\\rtf1 " + QByteArray(20, '{') + "a\\b b") << "ab";
    // Text before, inside and after the nesting has to come out, so whatever bounds the depth must
    // not drop text or lose count of the closing braces.
    QTest::newRow("100000 nested groups")
        << QByteArray("{\\rtf1 a" + QByteArray(100000, '{') + "b" + QByteArray(100000, '}') + "c}") << "abc";
    // A length greater than what is left takes the rest of the file and stops at its end, so "xyz"
    // is data and not text.
    QTest::newRow("bin past the end") << QByteArray("{\\rtf1 a\\bin99999999 xyz") << "a";
    // The second number doesn't fit even 64 bits. Its digits still have to be read as part of the
    // parameter, or they would show up in the text.
    QTest::newRow("huge parameter") << QByteArray("{\\rtf1 \\fs2147483647 a\\li99999999999999999999 b}")
                                    << "ab";
    QTest::newRow("backslash at the end") << QByteArray("{\\rtf1 a\\") << "a";
    QTest::newRow("half a hex pair at the end") << QByteArray("{\\rtf1 a\\'4") << "a";
    // Without two hex digits only the "\\'" is dropped; the letters after it stay as text.
    QTest::newRow("hex pair not hex") << QByteArray("{\\rtf1 a\\'zzb}") << "azzb";
    // Five fallback characters are asked for and two are left; the skipping stops at the end of
    // the input. 65 is "A".
    QTest::newRow("unicode skip at the end") << QByteArray("{\\rtf1 \\uc5\\u65 ab") << "A";
    QTest::newRow("picture never closed") << QByteArray("{\\rtf1 a{\\pict\\pngblip 89504e47") << "a";
    // With no "\\trowd" before them, "\\cell" and "\\row" make no table, but they still part the
    // words.
    QTest::newRow("cell without a table") << QByteArray("{\\rtf1 a\\cell b\\row c}") << "a b c";
    // An index below zero or beyond its table must not reach into the table; the text is kept.
    QTest::newRow("colour and font index outside")
        << QByteArray("{\\rtf1 \\cf-5\\f-3\\highlight70000 a}") << "a";
}

void RichTextReaderTest::Bounds()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(BodyWords(rtf), text);
    // A huge size is clamped.
    const RichTextContent content = ReadOrFail("{\\rtf1 \\fs2147483647 a}");
    // The format of the first run in the first paragraph. This check doesn't use the row's data,
    // so it repeats with each row.
    const QTextCharFormat f = content.body->begin().begin().fragment().charFormat();
    // "\\fs" is in half-points, so the upper bound is 3276 of them.
    QCOMPARE(f.fontPointSize(), 1638.0);
}

void RichTextReaderTest::NotRtf_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << QByteArray() << "the file is empty";
    // Blanks and line ends alone count as empty, not as a file of another kind, so the user gets
    // the message that fits.
    QTest::newRow("blanks") << QByteArray(" \r\n") << "the file is empty";
    QTest::newRow("hello") << QByteArray("hello") << "the file is not RTF (it does not begin with {\\rtf)";
    QTest::newRow("brace only") << QByteArray("{hello}")
                                << "the file is not RTF (it does not begin with {\\rtf)";
}

void RichTextReaderTest::NotRtf()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    RichTextContent content;
    std::string why;
    // A refusal is a false return together with a reason; the exact text is compared because it is
    // what the caller has to show.
    QVERIFY(!ReadRtf(bytes, content, why));
    QCOMPARE(QString::fromStdString(why), error);
}

// The merge writes one long line; the same RTF broken into lines after every "}" reads the same.
void RichTextReaderTest::MergedReportOneLineOrBroken()
{
    const QByteArray oneLine = ReadSample(QStringLiteral("merged-report.rtf"));
    // If the sample itself had line ends, the two readings would no longer stand for the two
    // forms, so this is checked first.
    QVERIFY(!oneLine.contains('\n'));
    QByteArray broken = oneLine;
    // A line end put after a brace can't fall inside a control word or a hex pair, so it must not
    // change what is read.
    broken.replace("}", "}\r\n");
    // The dump of the whole content is compared, not just the body's, so the footer is covered as
    // well.
    const std::string a = DumpContent(ReadOrFail(oneLine));
    const std::string b = DumpContent(ReadOrFail(broken));
    QCOMPARE(QString::fromStdString(b), QString::fromStdString(a));
    // What the report's shape puts in: the heading with its line breaks, the literal tabs, the bold cell
    // text.
    QVERIFY2(a.find("run \"Freq \" b font=\"Arial\" 8pt\n") != std::string::npos, a.c_str());
    // 61 rows, the first of them the heading that repeats on each page, in ten columns of equal
    // width; 53.5 points are 1070 twips.
    QVERIFY2(a.find("table 61x10 widths=53.5,53.5,53.5,53.5,53.5,53.5,53.5,53.5,53.5,53.5 header-rows=1") !=
                 std::string::npos,
             a.c_str());
    QVERIFY2(a.find("tab\n") != std::string::npos, a.c_str());
    QVERIFY2(a.find("run \"2026-01-01\" b font=\"Arial\" 10pt\n") != std::string::npos, a.c_str());
    QVERIFY2(a.find("run \"Page \" font=\"Arial\" 8pt\n") != std::string::npos, a.c_str());
    // The page number is a run of its own, marked as such and apart from "Page ", because its
    // value is known only when a page is drawn.
    QVERIFY2(a.find("run \"#\" font=\"Arial\" 8pt page-number\n") != std::string::npos, a.c_str());
}

// unrtf reads the samples to the same words in the same order as we do.
void RichTextReaderTest::SamplesBesideUnrtf()
{
    // The folder is listed rather than the samples named, so a sample added there is compared
    // without a change here.
    const QStringList samples = QDir(QStringLiteral(ZP_RICHTEXT_SAMPLES))
                                    .entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name);
    // With a wrong or empty folder the loop would run zero times and the test would pass without
    // comparing anything.
    QVERIFY(samples.size() >= 2);
    for (const QString& sample : samples)
    {
        bool ok = false;
        QTemporaryDir pictures; // unrtf writes each picture to a file of the working folder and names it
        const QString theirs = RunTool(QStringLiteral(ZP_UNRTF),
                                       {QStringLiteral("--text"), SamplePath(sample)}, &ok, pictures.path());
        QVERIFY(ok);
        QStringList theirWords;
        // Anchored at both ends, so a word such as "pict001.png" is left out while "picture"
        // stays. A sample whose own text had such a word would no longer match, as it is dropped
        // from unrtf's side alone.
        const QRegularExpression pictureName(QStringLiteral("^pict[0-9]+[.][a-z]+$"));
        // Lines starting with "###" or "-----" are unrtf's own remarks and rules, not text of the
        // sample; a sample's paragraph must not begin that way.
        for (const QString& line : theirs.split(QChar('\n')))
            if (!line.startsWith(QStringLiteral("###")) && !line.startsWith(QStringLiteral("-----")))
                for (const QString& word :
                     line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                    if (!pictureName.match(word).hasMatch())
                        theirWords += word;
        // unrtf's text leaves out the header and footer: the bodies are compared.
        RichTextContent content = ReadOrFail(ReadSample(sample));
        // Both sides are joined with single blanks, so different spacing or line breaks don't
        // count, but a missing, extra or moved word does.
        QCOMPARE(theirWords.join(QChar(' ')), DocumentWords(*content.body));
    }
}

// Inputs the fuzz target found (the corpus keeps each beside the samples); each reads without a crash.
void RichTextReaderTest::FuzzFinds_data()
{
    // The inputs are kept as hex so that the exact bytes the fuzz target found stay in the source.
    // The expected text is in the form BodyText gives: U+2028 for a line break, and the texts of
    // table cells directly after one another.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // 2026-12-19: a "}" closing the outermost group followed only by blanks ended reading cleanly.
    QTest::newRow("close then blanks") << QByteArray::fromHex("7b5c72746631206f6b7d2020") << "ok";
    // 2026-12-19: "\\paperh1" with its margins (paper an inch high, margins taller): the text frame ran off
    // the paper and every row of a table split over pages, each moved by a layout pass of its own (seconds).
    // Now the margins shrink to fit and the passes are bounded.
    QTest::newRow("tiny paper") << QByteArray::fromHex("7b5c727466315c706170657268315c6d61726774313038305c6d6"
                                                       "172676231303830205c74726f77645c63656c6c7831"
                                                       "303030205c706172645c696e74626c20615c6c696e6520625c6c6"
                                                       "96e6520635c6c696e6520645c63656c6c5c696e7462"
                                                       "6c5c726f775c706172645c696e74626c20615c6c696e6520625c6"
                                                       "c696e6520635c6c696e6520645c63656c6c5c696e74"
                                                       "626c5c726f775c706172645c696e74626c20615c6c696e6520625"
                                                       "c6c696e6520635c6c696e6520645c63656c6c5c696e"
                                                       "74626c5c726f775c706172645c696e74626c20615c6c696e65206"
                                                       "25c6c696e6520635c6c696e6520645c63656c6c5c69"
                                                       "6e74626c5c726f777d")
                                << QStringLiteral("a\u2028b\u2028c\u2028d").repeated(4);
}

void RichTextReaderTest::FuzzFinds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(BodyText(bytes), text);
    // What the reader made lays out in pages and draws.
    CRichTextDocument doc;
    // The bytes are read a second time through the document, since reading alone doesn't reach
    // layout and drawing, where an input can also take too long or crash.
    std::string error;
    QVERIFY(doc.LoadBytes(bytes, error));
    QVERIFY(doc.PageCount() >= 1);
    // A small image is enough, as the pixels aren't compared; the aim is to run the drawing code.
    // The image is declared before the painter so that the painter is destroyed first, which
    // QPainter needs of its device.
    QImage image(60, 80, QImage::Format_RGB32);
    QPainter painter(&image);
    // Each page is drawn, because a table split over pages can go wrong on a later one only.
    for (int page = 0; page < doc.PageCount(); ++page)
        doc.DrawPage(painter, QRectF(0, 0, 60, 80), page);
}

ZP_QTEST_SUITE(RichTextReaderTest, RichTextReaderTest)
#include "RichTextReaderTest.moc"
