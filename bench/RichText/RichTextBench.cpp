// A merged report in the plan report's shape (a 10-column table of 1,000 rows, the row definition written
// once) read and laid out in pages, beside QTextDocument::setHtml of the same content laid out on the same
// pages; and the time to write its PDF. Run offscreen (QT_QPA_PLATFORM=offscreen).
#include "RichText/RichTextDocument.h"
#include "RichText/RichTextPrint.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextDocument>

#include <string>

namespace
{
constexpr int kBenchRows = 1000;
constexpr int kBenchColumns = 10;

// Column 0 counts up from 5 in quarters with three decimals, so row 3 reads 5.750; the other
// columns repeat within 0 to 96, so row 20, column 3 gives 143 % 97 = 46. Both report builders
// take their cells from here, which keeps the two texts equal.
QString CellText(int row, int column)
{
    return column == 0 ? QString::number(5 + row * 0.25, 'f', 3) : QString::number((row * 7 + column) % 97);
}

QByteArray PlanReportRtf()
{
    QByteArray rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\paperw12240\\paperh15840\\margl720"
        "\\margr720\\margt1080\\margb1080{\\header \\pard\\qc\\f0\\fs18 Monitoring plan report\\par}"
        "\\pard\\f0\\fs28\\b Monitoring Plan\\b0\\par\\trowd\\trgaph60";
    // Each \cellx is a cell's right edge in twips: 1070 for the first column, 10700 for the last,
    // within the 10800 left between the margins (12240 - 2 * 720). The rows below carry no \trowd
    // of their own and rely on this definition staying in force.
    for (int c = 0; c < kBenchColumns; ++c)
        rtf += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" +
               QByteArray::number((c + 1) * 1070);
    for (int r = 0; r < kBenchRows; ++r)
    {
        // \pard resets the paragraph, so each cell has to state \intbl and its alignment again.
        for (int c = 0; c < kBenchColumns; ++c)
            rtf += "\\pard\\intbl\\qr{\\plain\\f0\\fs16 " + CellText(r, c).toLatin1() + "}\\cell";
        rtf += "\\intbl\\row";
    }
    return rtf + "\\pard\\par}";
}

QString PlanReportHtml()
{
    // The same content: cells with borders of their own, collapsed, as the RTF's cell borders read.
    QString html =
        QStringLiteral("<html><body style=\"font-family:Arial\"><p align=center style=\"font-size:9pt\">"
                       "Monitoring plan report</p><p style=\"font-size:14pt\"><b>Monitoring Plan</b></p>"
                       "<table style=\"border-collapse:collapse\" cellspacing=0 cellpadding=4>");
    for (int r = 0; r < kBenchRows; ++r)
    {
        html += QStringLiteral("<tr>");
        // 71 pixels is the RTF's column of 1070 twips (53.5 pt) at 96 per inch, and 8pt is its
        // \fs16, counted in half points.
        for (int c = 0; c < kBenchColumns; ++c)
            html +=
                QStringLiteral("<td width=71 align=right style=\"font-size:8pt; border:1px solid black\">") +
                CellText(r, c) + QStringLiteral("</td>");
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table></body></html>");
}

void BM_ReadAndLayOut(benchmark::State& state)
{
    // Built once outside the loop, so the time covers reading and layout only; a new document in
    // each pass keeps an earlier layout from being reused.
    const QByteArray rtf = PlanReportRtf();
    int pages = 0;
    for (auto _ : state)
    {
        zp::richtext::CRichTextDocument doc;
        std::string error;
        doc.LoadBytes(rtf, error);
        pages = doc.PageCount();
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_ReadAndLayOut)->Unit(benchmark::kMillisecond);

void BM_SetHtmlAndLayOut(benchmark::State& state)
{
    const QString html = PlanReportHtml();
    int pages = 0;
    for (auto _ : state)
    {
        QTextDocument doc;
        doc.setHtml(html);
        // The RTF page less its margins, in pixels: 612 - 72 = 540 pt by 792 - 108 = 684 pt, which
        // gives 720 by 912. Without a page size the text would not be split into pages.
        doc.setPageSize(QSizeF(540 * 96 / 72.0, 684 * 96 / 72.0));
        pages = doc.pageCount();
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_SetHtmlAndLayOut)->Unit(benchmark::kMillisecond);

void BM_WritePdf(benchmark::State& state)
{
    zp::richtext::CRichTextDocument doc;
    std::string error;
    doc.LoadBytes(PlanReportRtf(), error);
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath(QStringLiteral("plan.pdf")).toStdString();
    doc.PageCount(); // laid out before, so that only the writing is timed
    for (auto _ : state)
        benchmark::DoNotOptimize(zp::richtext::PrintToPdf(doc, path).pages);
    state.counters["pages"] = doc.PageCount();
}
BENCHMARK(BM_WritePdf)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // Set before the QApplication is constructed, since that is when the platform is chosen; a
    // value given by the caller is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
