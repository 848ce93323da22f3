// The shipped report templates (deploy/templates) with the record streams of their reports: each fixture of
// ReportTemplates/ (a report's automation calls) replayed into the document, merged into its template and
// written as a PDF without a dialog; the PDF's text read back with pdftotext and its pages rendered for a
// person to look at.
#include "Client/Carrowmoss/ReportDoc.h"
#include "Client/Carrowmoss/ReportView.h"
#include "Common/MessageBoxService.h"
#include "RichText/RichTextDocument.h"
#include "ScratchHives.h"
#include "Ui/RecordingUiService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMainWindow>
#include <QProcess>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>
#include <QUrl>
#include <QVariant>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace reporttemplates
{
namespace fs = std::filesystem;

// One automation call of a fixture: its method and its text or number argument.
struct Call
{
    std::string method;
    std::string text;
    bool hasText = false;
    int number = 0;
};

// The fixture's calls, as the test document writes them: IReportDocument.Method("text") one a line, the
// text quoted with \" and \\ (a text with line breaks spans lines).
std::vector<Call> ParseCalls(const std::string& bytes)
{
    std::vector<Call> calls;
    const std::string prefix = "IReportDocument.";
    size_t at = 0;
    while ((at = bytes.find(prefix, at)) != std::string::npos)
    {
        at += prefix.size();
        const size_t open = bytes.find('(', at);
        Call call;
        call.method = bytes.substr(at, open - at);
        at = open + 1;
        if (bytes[at] == '"')
        {
            call.hasText = true;
            for (++at; at < bytes.size() && bytes[at] != '"'; ++at)
            {
                if (bytes[at] == '\\')
                    ++at;
                call.text += bytes[at];
            }
            ++at;
        }
        else if (bytes[at] != ')')
            call.number = std::stoi(bytes.substr(at));
        at = bytes.find(')', at);
        calls.push_back(std::move(call));
    }
    return calls;
}

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Tool(const char* tool, const QStringList& arguments)
{
    if (std::string(tool).empty())
        return "(a tool of poppler-utils is not installed: deploy/debian-packages.txt)";
    QProcess process;
    process.start(QString::fromLatin1(tool), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return "(" + std::string(tool) + " failed: " + process.readAllStandardError().toStdString() + ")";
    return process.readAllStandardOutput().toStdString();
}

// What a record text shows on paper, line by line: "\b " and "\b0 " are formatting, "\n " a line break
// (the plan's headings), a tab or a line end a break too; blank lines dropped.
std::vector<std::string> VisibleLines(const std::string& text)
{
    std::string shown = std::regex_replace(text, std::regex(R"(\\b0? )"), "");
    shown = std::regex_replace(shown, std::regex(R"(\\n ?)"), "\n");
    std::vector<std::string> lines;
    std::istringstream in(shown);
    for (std::string line; std::getline(in, line);)
    {
        line = std::regex_replace(line, std::regex(R"([\t ]+)"), " ");
        line = std::regex_replace(line, std::regex(R"(^ | $)"), "");
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Each run of blanks replaced by `between` (without a regex: the checks below squeeze thousands of lines).
std::string JoinedOverBlanks(const std::string& text, const char* between)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
    {
        if (!IsBlank(text[i]))
        {
            out += text[i++];
            continue;
        }
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        out += between;
    }
    return out;
}

std::string Collapsed(const std::string& text)
{
    return JoinedOverBlanks(text, " ");
}

// Without any blank: pdftotext sets narrow blanks ("E T A ") as it likes.
std::string Squeezed(const std::string& text)
{
    return JoinedOverBlanks(text, "");
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// A record of the fixture as the report shows it.
struct Shown
{
    std::string method;
    std::vector<std::string> lines;
};

// The merged report of one fixture: its PDF's text (as laid out, and with every run of blanks one blank),
// its page count and the document it was printed from.
struct Rendered
{
    std::string pdf;
    std::string layout;
    std::string collapsed;
    std::string squeezed;
    std::string templateText; // the template file, for the texts it has of its own
    int pages = 0;
    std::vector<Call> calls;
    std::vector<std::vector<std::string>> rows; // each table row's cells as the stream holds them
    std::vector<Shown> records;
    std::vector<std::string> messages;
};

QApplication& Application()
{
    // One for the whole program, never destroyed: Qt allows no second one.
    static QApplication* app = []
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ReportTemplatesTest";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

class MessageRecorder : public IMessageBoxService
{
public:
    int MessageBox(const std::string& text, UINT, UINT) override
    {
        texts.push_back(text);
        return IDOK;
    }
    std::vector<std::string> texts;
};

class ReportTemplatesTest : public ScratchHivesTest
{
protected:
    void SetUp() override
    {
        ScratchHivesTest::SetUp();
        Application();
        fs::create_directories(m_dir / "tmp");
        fs::create_directories(m_dir / "pdf");
        qputenv("TMPDIR", (m_dir / "tmp").c_str());
        HKEY key = CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\kestrow\\YD\\Client");
        SetValue(key, "TemplateDir", REG_SZ, std::string(ZP_REPORT_TEMPLATES) + std::string(1, '\0'));
        SetValue(key, "ZephrinClientDir", REG_SZ, (m_dir.path().string() + "/") + std::string(1, '\0'));
        RegCloseKey(key);
        SetMessageBoxService(&m_messages);
    }
    void TearDown() override
    {
        SetMessageBoxService(nullptr);
        qunsetenv("TMPDIR");
        ScratchHivesTest::TearDown();
    }

    // Replays the fixture into a document and its view with a PDF folder; the pages go to the screenshots
    // folder as ReportTemplate-<fixture>-<page>.png.
    Rendered Render(const std::string& fixture)
    {
        return Render(fixture, fs::path(ZP_REPORT_FIXTURES) / (fixture + ".calls"));
    }
    Rendered Render(const std::string& fixture, const fs::path& calls)
    {
        Rendered out;
        out.calls = ParseCalls(FileText(calls));
        EXPECT_FALSE(out.calls.empty()) << fixture;
        zp::ui::CRecordingUiService ui;
        m_frame = std::make_unique<QMainWindow>();
        m_view = std::make_unique<carrowmoss::CReportView>(*m_frame, [] {});
        m_doc = std::make_unique<carrowmoss::CReportDoc>();
        m_doc->SetHooks({nullptr,
                         [this](const std::string& path, const std::vector<std::string>& images,
                                bool hasImages) { m_view->ShowReport(path, images, hasImages); },
                         nullptr});
        m_view->SetPdfFolder((m_dir / "pdf").string());
        m_view->SetPrintOnly(true);
        std::vector<std::string> row;
        int images = 0;
        for (const Call& call : out.calls)
        {
            const std::string& m = call.method;
            bool ok = true;
            if (m == "InitReport")
                ok = m_doc->InitReport();
            else if (m == "AddTitle")
                m_doc->AddTitle(call.text);
            else if (m == "AddHeader")
                ok = m_doc->AddHeader(call.text);
            else if (m == "AddFooter")
                ok = m_doc->AddFooter(call.text);
            else if (m == "AddTextBlock")
                ok = m_doc->AddTextBlock(call.text);
            else if (m == "AddCell")
                ok = m_doc->AddCell(call.text);
            else if (m == "AddFormattedCell")
                ok = m_doc->AddFormattedCell(call.text);
            else if (m == "AddImage")
            {
                // The clients hand in files of their own making in the temporary folder; the program deletes
                // them.
                const fs::path copy = m_dir / "tmp" / ("image" + std::to_string(++images));
                fs::copy_file(fs::path(ZP_REPORT_FIXTURES) / call.text, copy);
                ok = m_doc->AddImage(copy.string());
            }
            else if (m == "StartTable")
                ok = m_doc->StartTable();
            else if (m == "StartRow")
                ok = m_doc->StartRow();
            else if (m == "EndRow")
                ok = m_doc->EndRow();
            else if (m == "EndTable")
                ok = m_doc->EndTable();
            else if (m == "StartRepeat")
                m_doc->StartRepeat();
            else if (m == "EndRepeat")
                m_doc->EndRepeat();
            else if (m == "EndData")
                ok = m_doc->EndData();
            else if (m == "PublishReport")
                ok = m_doc->PublishReport(call.number);
            else if (m == "JustPrint")
                m_view->JustPrint(*m_doc, call.number);
            else
                ADD_FAILURE() << fixture << ": unknown call " << m;
            if (m == "PublishReport" || m == "JustPrint")
                out.templateText = Squeezed(FileText(fs::path(ZP_REPORT_TEMPLATES) /
                                                     ("template" + std::to_string(call.number) + ".rtf")));
            EXPECT_TRUE(ok) << fixture << ": " << m << "(" << call.text << ")";
            if (m == "AddCell" || m == "AddFormattedCell")
                row.push_back(call.text);
            if (m == "EndRow")
                out.rows.push_back(std::exchange(row, {}));
            if (call.hasText && m != "AddTitle" && m != "AddImage")
                out.records.push_back({m, VisibleLines(call.text)});
        }
        out.messages = m_messages.texts;
        for (const auto& box : ui.messageBoxes)
            out.messages.push_back(box.text);
        EXPECT_EQ(m_view->PdfFiles().size(), size_t(1)) << fixture;
        if (m_view->PdfFiles().empty())
            return out;
        out.pdf = m_view->PdfFiles().front();
        out.layout = Tool(ZP_TEMPLATES_PDFTOTEXT, {"-layout", QString::fromStdString(out.pdf), "-"});
        out.collapsed = Collapsed(out.layout);
        out.squeezed = Squeezed(out.layout);
        const std::string info = Tool(ZP_TEMPLATES_PDFINFO, {QString::fromStdString(out.pdf)});
        std::smatch pages;
        if (std::regex_search(info, pages, std::regex(R"(Pages:\s+(\d+))")))
            out.pages = std::stoi(pages[1]);
        const char* shots = std::getenv("ZP_SCREENSHOT_DIR");
        const std::string folder = shots != nullptr ? shots : ZP_TEMPLATES_SHOTS;
        fs::create_directories(folder);
        for (const auto& old : fs::directory_iterator(folder))
            if (old.path().filename().string().rfind("ReportTemplate-" + fixture + "-", 0) == 0)
                fs::remove(old.path());
        Tool(ZP_TEMPLATES_PDFTOPPM, {"-png", "-r", "70", QString::fromStdString(out.pdf),
                                     QString::fromStdString(folder + "/ReportTemplate-" + fixture)});
        return out;
    }

    // The image names of the body in document order, and each one's first coloured pixel.
    std::vector<QColor> PictureColours()
    {
        std::vector<QColor> colours;
        QTextDocument& body = m_view->Document().Body();
        for (QTextBlock block = body.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                {
                    const QImage image =
                        body.resource(QTextDocument::ImageResource,
                                      QUrl(it.fragment().charFormat().toImageFormat().name()))
                            .value<QImage>();
                    QColor found;
                    for (int y = 0; y < image.height() && !found.isValid(); ++y)
                        for (int x = 0; x < image.width() && !found.isValid(); ++x)
                        {
                            const QColor c = image.pixelColor(x, y);
                            if (c.saturation() > 60)
                                found = c;
                        }
                    colours.push_back(found);
                }
        return colours;
    }

    bool BoldAt(const std::string& text)
    {
        QTextDocument& body = m_view->Document().Body();
        const QTextCursor found = body.find(QString::fromStdString(text));
        EXPECT_FALSE(found.isNull()) << text;
        return !found.isNull() && found.charFormat().fontWeight() >= QFont::Bold;
    }

    MessageRecorder m_messages;
    std::unique_ptr<QMainWindow> m_frame;
    std::unique_ptr<carrowmoss::CReportView> m_view;
    std::unique_ptr<carrowmoss::CReportDoc> m_doc;
};

// The merge ends, nothing of the merge's syntax is left, every text of the fixture is there in order,
// exactly once (the header once a page), and each table row's cells stand on one line in their order.
void CheckRendered(const std::string& fixture, const Rendered& report)
{
    ASSERT_FALSE(report.pdf.empty()) << fixture;
    ASSERT_GT(report.pages, 0) << report.layout;
    EXPECT_TRUE(report.messages.empty()) << fixture << ": " << report.messages.front();
    for (const char* left : {"***", "<cell>", "<*/", "<row>", "<table>", "<rawtext>", "<header>", "<footer>",
                             "<image>", "<repeat>", "\\par", "\\cell"})
        EXPECT_EQ(report.layout.find(left), std::string::npos) << fixture << ": " << left << " in\n"
                                                               << report.layout;
    // In order: each record's first line after the one before.
    size_t at = 0;
    for (const Shown& record : report.records)
    {
        if (record.lines.empty())
            continue;
        const std::string first = Squeezed(record.lines.front());
        const size_t found = report.squeezed.find(first, at);
        ASSERT_NE(found, std::string::npos)
            << fixture << ": \"" << record.lines.front() << "\" not after \""
            << report.squeezed.substr(0, at).substr(at > 80 ? at - 80 : 0) << "\" in\n"
            << report.layout;
        at = found + first.size();
        for (const std::string& line : record.lines)
            EXPECT_NE(report.squeezed.find(Squeezed(line), found), std::string::npos)
                << fixture << ": " << line;
    }
    // Exactly once: a text is found as often as the fixture's texts hold it (the header on every page) and
    // the template's own texts.
    // Each record's lines squeezed once, with how often the record is shown (a header on every page).
    std::vector<std::pair<std::string, size_t>> shownLines;
    for (const Shown& record : report.records)
        for (const std::string& line : record.lines)
            shownLines.emplace_back(Squeezed(line), record.method == "AddHeader" ? report.pages : 1);
    std::map<std::string, size_t> expected;
    for (const auto& [line, times] : shownLines)
        if (line.size() >= 5)
            expected[line] = Occurrences(report.templateText, line);
    for (auto& [line, count] : expected)
        for (const auto& [other, times] : shownLines)
            count += Occurrences(other, line) * times;
    for (const auto& [line, count] : expected)
        EXPECT_EQ(Occurrences(report.squeezed, line), count) << fixture << ": \"" << line << "\"";
    // Each row's cells on one line of the laid-out text, in their order (first words: a long cell wraps).
    std::vector<std::string> lines;
    {
        std::istringstream in(report.layout);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    size_t from = 0;
    for (const auto& cells : report.rows)
    {
        std::vector<std::string> words;
        bool twoLines = false;
        for (const std::string& cell : cells)
        {
            const auto shown = VisibleLines(cell);
            twoLines = twoLines || shown.size() > 1;
            if (!shown.empty())
                words.push_back(shown.front().substr(0, shown.front().find(' ')));
        }
        if (words.size() < 2 || twoLines)
            continue;
        bool onOneLine = false;
        for (size_t l = from; l < lines.size() && !onOneLine; ++l)
        {
            size_t pos = 0;
            bool all = true;
            for (const std::string& word : words)
            {
                const size_t found = lines[l].find(word, pos);
                if (found == std::string::npos)
                {
                    all = false;
                    break;
                }
                pos = found + word.size();
            }
            if (all)
            {
                onOneLine = true;
                from = l + 1;
            }
        }
        EXPECT_TRUE(onOneLine) << fixture << ": the row starting \"" << words.front()
                               << "\" is not on one line after line " << from << " in\n"
                               << report.layout;
    }
}

class ReportTemplatesEachTest : public ReportTemplatesTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ReportTemplatesEachTest, MergesWholeAndInOrder)
{
    const std::string fixture = GetParam();
    const Rendered report = Render(fixture);
    CheckRendered(fixture, report);
    // The files of the report are gone with the document.
    const std::string data = m_doc->DataFilePath();
    const std::string output = m_doc->OutputFilePath();
    m_doc.reset();
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(fs::is_empty(m_dir / "tmp"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReportTemplatesEachTest,
                         ::testing::Values("20-no-units", "20-three-units", "21-port", "23-fap", "24-summary",
                                           "25-detail", "25-24hour", "26-live", "26-3d-fat", "27-alarms",
                                           "28-unit", "29-plan-250", "30-events", "31-modem", "31-card",
                                           "32-one-mode", "33-two-modes"),
                         [](const ::testing::TestParamInfo<const char*>& fixtureName) {
                             return std::regex_replace(std::string(fixtureName.param), std::regex("-"), "_");
                         });

TEST_F(ReportTemplatesTest, SystemReportWithoutUnitsShowsTheEmptySections)
{
    const Rendered report = Render("20-no-units");
    EXPECT_EQ(report.pages, 1);
    for (const char* shown : {"Number of QNBs: 0", "Control Units", "Flags Label Location Serial No Revision",
                              "Control Unit", "Slot Model Flags Label Cal. Due Serial No Rev",
                              "Port Flags Label Location TP Comp. Max Input Plan"})
        EXPECT_NE(report.collapsed.find(shown), std::string::npos) << shown << " in\n" << report.layout;
}

TEST_F(ReportTemplatesTest, SystemReportShowsEachUnitThenEachCard)
{
    const Rendered report = Render("20-three-units");
    CheckRendered("20-three-units", report);
    // Three unit sections, each with its 15 slot rows, then the three cards' sections with 8 ports each.
    EXPECT_EQ(Occurrences(report.collapsed, "Control Unit "), size_t(3)) << report.layout;
    size_t at = 0;
    for (const char* next : {"QNB Hub Nord 01", "Corrant Modem 1", "ZDA-2000", "Return Card Nord-2",
                             "Return Card Nord-5", "QNB Hub Süd 02", "None", "QNB Hub West 03",
                             "Return Card Nord-2", "Node 2-8", "Return Card Nord-5", "Return Card Süd-1"})
    {
        const size_t found = report.collapsed.find(next, at);
        ASSERT_NE(found, std::string::npos) << next << " after " << at << " in\n" << report.layout;
        at = found + 1;
    }
}

// The streams the client's own report code sends (its golden files) fit their templates too.
TEST_F(ReportTemplatesTest, ClientStreamsFitTheirTemplates)
{
    for (const char* golden : {"system-no-units", "system-three-units", "plan-three-measurements"})
    {
        const Rendered report = Render(std::string("client-") + golden,
                                       fs::path(ZP_CLIENT_REPORT_GOLDEN) / (std::string(golden) + ".txt"));
        CheckRendered(golden, report);
    }
}

TEST_F(ReportTemplatesTest, BoldCellEndsAtItsCell)
{
    Render("20-three-units");
    EXPECT_TRUE(BoldAt("03/01/26"));
    EXPECT_FALSE(BoldAt("CSN-102"));
    EXPECT_FALSE(BoldAt("11/30/27"));
}

TEST_F(ReportTemplatesTest, PlanOf250MeasurementsKeepsItsRowsAndColumnsOnThePage)
{
    const Rendered report = Render("29-plan-250");
    EXPECT_GE(report.pages, 4);
    // Every measurement row whole on one line: no row split over two pages or two lines.
    size_t rows = 0;
    for (const auto& cells : report.rows)
        if (VisibleLines(cells.front()).size() == 1)
        {
            std::string pattern;
            for (const std::string& cell : cells)
                pattern += (pattern.empty() ? "" : R"(\s+)") +
                           std::regex_replace(cell, std::regex(R"([.+<>*])"), R"(\$&)");
            EXPECT_TRUE(std::regex_search(report.layout, std::regex(pattern))) << pattern;
            ++rows;
        }
    EXPECT_EQ(rows, size_t(257)); // the summary's 7 rows and the 250 measurements
    // No word beyond the right margin (0.75" of a Letter page: 612 - 54 points).
    const std::string boxes =
        Tool(ZP_TEMPLATES_PDFTOTEXT, {"-bbox", QString::fromStdString(report.pdf), "-"});
    const std::regex word(R"x(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)")x");
    size_t words = 0;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it)
    {
        ++words;
        EXPECT_LE(std::stod((*it)[2]), 558.5) << (*it)[0];
        EXPECT_GE(std::stod((*it)[1]), 53.5) << (*it)[0];
    }
    EXPECT_GT(words, size_t(2500));
}

TEST_F(ReportTemplatesTest, AnalyzerReportsShowTheirPicturesInOrder)
{
    Render("32-one-mode");
    auto colours = PictureColours();
    ASSERT_EQ(colours.size(), size_t(2));
    EXPECT_EQ(colours[0], QColor(20, 120, 40)); // the constellation, then the strip chart
    EXPECT_EQ(colours[1], QColor(200, 120, 0));
    Render("33-two-modes");
    colours = PictureColours();
    ASSERT_EQ(colours.size(), size_t(3));
    EXPECT_EQ(colours[0], QColor(20, 120, 40));
    EXPECT_EQ(colours[1], QColor(150, 40, 160));
    EXPECT_EQ(colours[2], QColor(200, 120, 0));
}

TEST_F(ReportTemplatesTest, ScanRowOnlyInTheOtherGraphTypes)
{
    const Rendered summary = Render("24-summary");
    const Rendered detail = Render("25-detail");
    EXPECT_EQ(summary.collapsed.find("Each scan summarizes"), std::string::npos) << summary.layout;
    EXPECT_NE(detail.collapsed.find("Each scan summarizes \"1 hour\" of performance data."),
              std::string::npos)
        << detail.layout;
    // The same values otherwise.
    for (const char* both :
         {"Max Input Level: 12.5 dBmV", "Monitoring Plan Rev: 3.12", "Start date, time: 12/12/26"})
    {
        EXPECT_NE(summary.collapsed.find(both), std::string::npos) << both;
        EXPECT_NE(detail.collapsed.find(both), std::string::npos) << both;
    }
}
} // namespace reporttemplates

namespace reporttemplates
{
// What ./zp run does with the site's templates folder: the shipped templates where they are missing, a
// template the site has (perhaps edited) left alone, a deleted one put back.
TEST(ReportTemplatesInstallTest, MissingTemplatesComeEditedOnesStay)
{
    zp::testing::ScratchDir dir;
    const fs::path site = dir / "templates";
    const auto install = [&]
    {
        QProcess process;
        process.start(QString::fromLatin1(ZP_REPORT_TEMPLATES "/install-templates"),
                      {QString::fromStdString(site.string())});
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    };
    install();
    const std::vector<int> numbers = {20, 21, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(site))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, numbers.size());
    for (const int n : numbers)
    {
        const std::string name = "template" + std::to_string(n) + ".rtf";
        EXPECT_EQ(FileText(site / name), FileText(fs::path(ZP_REPORT_TEMPLATES) / name)) << name;
    }
    std::ofstream(site / "template27.rtf", std::ios::binary) << "{\\rtf1 edited by the site}";
    fs::remove(site / "template29.rtf");
    install();
    EXPECT_EQ(FileText(site / "template27.rtf"), "{\\rtf1 edited by the site}");
    EXPECT_EQ(FileText(site / "template29.rtf"), FileText(fs::path(ZP_REPORT_TEMPLATES) / "template29.rtf"));
}
} // namespace reporttemplates
