/*
 * Collects report records in a temporary data file, merges them into an RTF template and deletes
 * the temporary files at the end. InitReport comes first; the Add, Start and End calls then append
 * records through WriteDataRecord, and PublishReport runs the merge and hands the result to the
 * hooks. MergeFile cuts the template into pieces and MergeTemplate walks them, taking the data
 * strictly in file order, so records must arrive in the order of the template's placeholders. The
 * template position, one line of lookahead and the repeat state are members shared by the merge
 * methods.
 */
#include "Client/Carrowmoss/ReportDoc.h"

#include "Client/Carrowmoss/ReportDataFile.h"
#include "Client/Carrowmoss/ReportOutputFile.h"
#include "Client/Carrowmoss/ReportTag.h"
#include "Client/Carrowmoss/ReportTexts.h"
#include "Common/ClientLog.h"
#include "Common/MessageBoxService.h"
#include "Common/RegistryUtil.h"
#include "Common/TempFileName.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace carrowmoss
{
namespace
{
// A line break inside a record: the paragraph mark with its delimiter, so that the next line's first word
// stays text ("\\parNet" would be an unknown control word and the word lost).
constexpr const char* kLineBreak = "\\par ";

bool HoldsText(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

// text[from, to) with both ends clamped, empty when they cross.
std::string Slice(const std::string& text, size_t from, size_t to)
{
    from = std::min(from, text.size());
    to = std::min(to, text.size());
    return to > from ? text.substr(from, to - from) : std::string();
}

void AppendUnicode(std::string& out, unsigned value)
{
    // RTF's \uN is a signed 16-bit number; '?' stands for readers that do not know \u.
    out += "\\u" + std::to_string(static_cast<int>(static_cast<int16_t>(static_cast<uint16_t>(value)))) + "?";
}

bool RemoveFile(const std::string& path)
{
    if (path.empty())
        return true;
    // A file that is already gone counts as removed, which lets DeleteFiles run more than once.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return true;
    // errno is copied first, because the message box may change it before the log line is built.
    const int error = errno;
    ZPMessageBox(FileErrorCauseText(error), MB_OK, 0);
    WriteClientLog("Report: could not delete " + path + ": " + std::strerror(error));
    return false;
}
} // namespace

// ASCII passes through unchanged, backslashes and braces included, so the "\par " marks that the
// merge puts between lines still work as RTF.
std::string RtfEscapeNonAscii(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();)
    {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80)
        {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        unsigned value = length == 4 ? (lead & 0x07u) : length == 3 ? (lead & 0x0Fu) : (lead & 0x1Fu);
        // The length test comes before any continuation byte is read, so a sequence cut off at the
        // end of the text is not read past it.
        bool valid = length != 0 && lead < 0xF5 && i + length <= utf8.size();
        for (size_t k = 1; valid && k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0u) != 0x80u)
                valid = false;
            else
                value = (value << 6) | (next & 0x3Fu);
        }
        if (!valid)
        {
            // A byte that is no UTF-8: the replacement character, never a raw 8-bit byte.
            AppendUnicode(out, 0xFFFD);
            // Only one byte is skipped, so a valid character right after the bad byte is still
            // decoded.
            ++i;
            continue;
        }
        if (value > 0xFFFF)
        {
            value -= 0x10000;
            AppendUnicode(out, 0xD800 + (value >> 10));
            AppendUnicode(out, 0xDC00 + (value & 0x3FFu));
        }
        else
            AppendUnicode(out, value);
        i += length;
    }
    return out;
}

CReportDoc::CReportDoc() = default;

CReportDoc::~CReportDoc()
{
    // The output file and the images last only as long as the document, so whoever received their
    // paths from the present hook must be done with them by now.
    DeleteFiles();
}

void CReportDoc::ShowFileError(int error)
{
    ZPMessageBox(FileErrorCauseText(error), MB_OK, 0);
}

// Runs one write against the data file; method is used only in the log line. After EndData the
// file object still exists but is closed, so a further record takes the second path: it fails with
// EBADF and shows that cause.
template <typename Write> bool CReportDoc::WriteDataRecord(const char* method, Write write)
{
    if (!m_pDataFile)
    {
        // A record before InitReport (or after its file failed) has nowhere to go: one log line per call,
        // no message box per record.
        std::string line = "Report: ";
        line.append(method).append(" without a data file (InitReport missing or failed)");
        WriteClientLog(line);
        return false;
    }
    if (!write(*m_pDataFile))
    {
        ShowFileError(errno);
        return false;
    }
    return true;
}

bool CReportDoc::AddCell(const std::string& text)
{
    return WriteDataRecord("AddCell", [&](CReportDataFile& file) { return file.WriteCell(text); });
}

bool CReportDoc::AddFormattedCell(const std::string& text)
{
    return WriteDataRecord("AddFormattedCell",
                           [&](CReportDataFile& file) { return file.WriteFormattedCell(text); });
}

bool CReportDoc::AddHeader(const std::string& text)
{
    return WriteDataRecord("AddHeader", [&](CReportDataFile& file) { return file.WriteHeader(text); });
}

bool CReportDoc::AddFooter(const std::string& text)
{
    return WriteDataRecord("AddFooter", [&](CReportDataFile& file) { return file.WriteFooter(text); });
}

bool CReportDoc::AddTextBlock(const std::string& text)
{
    return WriteDataRecord("AddTextBlock", [&](CReportDataFile& file) { return file.WriteTextBlock(text); });
}

bool CReportDoc::AddImage(const std::string& path)
{
    return WriteDataRecord("AddImage", [&](CReportDataFile& file) { return file.WriteImage(path); });
}

bool CReportDoc::StartTable()
{
    return WriteDataRecord("StartTable", [](CReportDataFile& file) { return file.WriteTableStart(); });
}

bool CReportDoc::StartRow()
{
    return WriteDataRecord("StartRow", [](CReportDataFile& file) { return file.WriteRowStart(); });
}

bool CReportDoc::EndRow()
{
    return WriteDataRecord("EndRow", [](CReportDataFile& file) { return file.WriteRowEnd(); });
}

bool CReportDoc::EndTable()
{
    return WriteDataRecord("EndTable", [](CReportDataFile& file) { return file.WriteTableEnd(); });
}

// Nothing is returned here or in EndRepeat; a failure shows up only in the message box or the log.
void CReportDoc::StartRepeat()
{
    WriteDataRecord("StartRepeat", [](CReportDataFile& file) { return file.WriteRepeatStart(); });
}

void CReportDoc::EndRepeat()
{
    WriteDataRecord("EndRepeat", [](CReportDataFile& file) { return file.WriteRepeatEnd(); });
}

// False means there was no data file. A failed close is shown to the user, but the call still
// returns true.
bool CReportDoc::EndData()
{
    if (!m_pDataFile)
    {
        WriteClientLog("Report: EndData without a data file (InitReport missing or failed)");
        return false;
    }
    if (!m_pDataFile->Close())
        ShowFileError(errno);
    return true;
}

bool CReportDoc::InitReport()
{
    // A second InitReport starts a new file; the earlier one is still deleted when the document ends.
    m_pDataFile.reset();
    m_strDataFilePath = GetTempFileNameString("dat");
    if (m_strDataFilePath.empty())
    {
        ShowFileError(errno);
        return false;
    }
    // Listed before the open is tried, so the file is deleted at the end even if opening it fails.
    m_dataFilesToDelete.push_back(m_strDataFilePath);
    auto file = std::make_unique<CReportDataFile>(m_strDataFilePath);
    if (!file->IsOpen())
    {
        ShowFileError(file->OpenError());
        return false;
    }
    // m_pDataFile is set only once the file is open; after a failure it stays null and later
    // records are logged and refused.
    m_pDataFile = std::move(file);
    return true;
}

std::string CReportDoc::TemplatePath(int templateNumber)
{
    const std::string folder = CRegistryUtil::GetLocalMachineString(
        HKEY_LOCAL_MACHINE, "SOFTWARE\\kestrow\\YD\\Client", "TemplateDir");
    std::string path = folder;
    // The slash is added only when the folder lacks one. With an empty folder setting the result
    // is the relative name "template7.rtf" for number 7.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + "template" + std::to_string(templateNumber) + ".rtf";
}

bool CReportDoc::PublishReport(int templateNumber)
{
    if (m_hooks.setCaption)
        m_hooks.setCaption(kReportWindowTitle + m_strReportTitle);
    // A failed merge has already shown its cause, so all that is left is to ask the program to
    // close. The present hook runs only after a complete merge, when the output file has been
    // closed.
    if (!MergeFile(TemplatePath(templateNumber)))
    {
        if (m_hooks.closeProgram)
            m_hooks.closeProgram();
        return false;
    }
    if (m_hooks.present)
        m_hooks.present(m_strOutputFilePath, m_strImageFiles, m_bHasImages);
    return true;
}

// Opens the template, creates the output file, closes the data file for writing and reopens it for
// reading, then splits and merges. A missing data file is no failure: each record placeholder then
// gets an empty text.
bool CReportDoc::MergeFile(const std::string& templatePath)
{
    std::FILE* templateFile = std::fopen(templatePath.c_str(), "rb");
    if (templateFile == nullptr)
    {
        ShowFileError(errno);
        return false;
    }
    m_pOutputFile = std::make_unique<CReportOutputFile>();
    m_strOutputFilePath = m_pOutputFile->GetPath();
    // Set before the open check, so that DeleteFiles also removes an output file that was created
    // but could not be opened.
    m_bDeleteOutputFile = true;
    if (!m_pOutputFile->IsOpen())
    {
        ShowFileError(m_pOutputFile->Error());
        std::fclose(templateFile);
        return false;
    }
    if (m_pDataFile)
        m_pDataFile->Close(); // everything written is on disk before it is read
    m_pDataReader = m_strDataFilePath.empty() ? nullptr : std::fopen(m_strDataFilePath.c_str(), "rb");
    if (m_pDataReader == nullptr)
        WriteClientLog("Report: no data file to merge; the template is merged without data");
    SplitTemplate(templateFile);
    std::fclose(templateFile);
    m_bOutputFailed = false;
    const bool merged = MergeTemplate();
    // The close can report an error that no write did. It is shown only if no write error was, so
    // the user sees one message per merge.
    if (!m_pOutputFile->Close() && !m_bOutputFailed)
    {
        ShowFileError(m_pOutputFile->Error());
        m_bOutputFailed = true;
    }
    if (m_pDataReader != nullptr)
        std::fclose(m_pDataReader);
    m_pDataReader = nullptr;
    if (!merged || m_bOutputFailed)
        return false;
    return true;
}

// Cuts the template so that each piece runs up to the end that EndOfFirstPlaceholder reports, with
// the remaining text as the last piece. Joined again, the pieces give the whole text without its
// line ends. Dropping the line ends first lets a placeholder that the RTF breaks across two lines
// be found whole.
void CReportDoc::SplitTemplate(std::FILE* templateFile)
{
    // The template's lines are joined without their line ends.
    std::string joined;
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, templateFile)) > 0)
        for (size_t i = 0; i < count; ++i)
            if (buffer[i] != '\n' && buffer[i] != '\r')
                joined += buffer[i];
    m_templatePieces.clear();
    CReportTag rest(std::move(joined));
    long end = 0;
    while ((end = rest.EndOfFirstPlaceholder()) > 0)
    {
        m_templatePieces.push_back(rest.text.substr(0, static_cast<size_t>(end)));
        rest.text.erase(0, static_cast<size_t>(end));
    }
    if (!rest.text.empty())
        m_templatePieces.push_back(rest.text);
}

// Hands out the pieces in order and sets more to false only on the call after the last piece. That
// call starts over and returns the first piece again, so the caller must test more before using
// the result. With three pieces, calls one to three set more to true, and the fourth returns piece
// one with more false.
std::string CReportDoc::NextTemplatePiece(bool& more)
{
    if (m_nPieceIndex >= m_templatePieces.size())
    {
        m_nPieceIndex = 0;
        more = false;
        if (m_templatePieces.empty())
            return {}; // an empty template: no piece to read
    }
    else
        more = true;
    return m_templatePieces[m_nPieceIndex++];
}

// Returns the next data line without its line end. A peeked line is kept, and the next call
// returns it again, so at most one line is held back. end is true only when nothing at all could
// be read: an empty line is a line, and so is a last line without a line end.
std::string CReportDoc::ReadDataLine(bool peek, bool& end)
{
    end = false;
    if (m_bLookahead)
    {
        end = m_bLookaheadEnd;
        if (!peek)
            m_bLookahead = false;
        // Peeked lines are not counted until they are taken. MergeTemplate compares this count to
        // see whether a pass of a repetition used any data.
        if (!peek && !end)
            ++m_nDataLinesTaken;
        return m_strLookahead;
    }
    std::string line;
    bool any = false;
    if (m_pDataReader != nullptr)
    {
        int c = 0;
        while ((c = std::fgetc(m_pDataReader)) != EOF)
        {
            any = true;
            if (c == '\n')
                break;
            line += static_cast<char>(c);
        }
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    end = !any;
    if (peek)
    {
        m_strLookahead = line;
        m_bLookahead = true;
        m_bLookaheadEnd = end;
    }
    else if (!end)
        ++m_nDataLinesTaken;
    return line;
}

// Joins lines until the record is complete, turning each break inside the text into "\par ". It
// takes whatever record comes next, whatever its tag, so data and template must agree on the
// order.
std::string CReportDoc::ReadRecord()
{
    CReportTag record;
    for (;;)
    {
        bool end = false;
        const std::string line = ReadDataLine(false, end);
        if (end)
            return {}; // the data ended before a complete record: an empty text
        record.text += line;
        record.text += kLineBreak;
        if (record.IsComplete())
            return ExtractRecordText(record.text);
    }
}

bool CReportDoc::Output(const std::string& text)
{
    // After the first failure further output is dropped silently, which keeps a long merge from
    // showing one message box per piece.
    if (m_bOutputFailed)
        return false;
    if (!m_pOutputFile->Write(text))
    {
        ShowFileError(m_pOutputFile->Error());
        m_bOutputFailed = true;
        return false;
    }
    return true;
}

// Walks the template pieces and fills each placeholder from the data. In a repetition's first pass
// the pieces come from the template and are recorded; later passes replay the recorded ones while
// the template position stands still just behind the repeat end. When the data closes the
// repetition, the walk goes on from there.
bool CReportDoc::MergeTemplate()
{
    m_strImageFiles.clear();
    m_bHasImages = false;
    m_nPieceIndex = 0;
    m_bInRepeat = m_bReplay = m_bLookahead = false;
    long linesAtPassStart = 0;
    bool more = false;
    std::string piece = NextTemplatePiece(more);
    while (more && !m_bOutputFailed)
    {
        if (m_bInRepeat)
        {
            if (m_bReplay)
            {
                if (m_nRepeatIndex >= m_repeatPieces.size())
                    break;
                piece = m_repeatPieces[m_nRepeatIndex++];
            }
            else
            {
                // The piece with the repeat end is recorded too; meeting it again during replay is
                // what starts the next pass.
                m_repeatPieces.push_back(piece);
                ++m_nRepeatIndex;
            }
        }
        const CReportTag tag(piece);
        const PlaceholderKind kind = tag.Classify();
        switch (kind)
        {
        case PlaceholderKind::Plain:
            Output(piece);
            break;
        case PlaceholderKind::Image:
            // The placeholder stays in the output, and the paths are collected in the same order.
            // If the data has run out, an empty path is stored, so the list still has one entry
            // per placeholder.
            m_bHasImages = true;
            Output(piece);
            m_strImageFiles.push_back(ReadRecord());
            break;
        case PlaceholderKind::Table:
            // Only the text before the table is written here. MergeTable fetches the table's own
            // pieces, from the recorded list during replay and otherwise from the template.
            Output(piece.substr(0, piece.find("***table***")));
            if (!MergeTable(m_bInRepeat && m_bReplay, more))
                return false;
            break;
        case PlaceholderKind::RepeatStart:
            m_bInRepeat = true;
            m_bReplay = false;
            m_nRepeatIndex = 0;
            m_repeatPieces.clear();
            linesAtPassStart = m_nDataLinesTaken;
            Output(tag.TextBeforePlaceholder());
            break;
        case PlaceholderKind::RepeatEnd:
            // Outside repeat mode (the data ended in the first pass) the end is skipped; a pass that took no
            // data line ends the repetition, which would otherwise never end.
            if (m_bInRepeat)
            {
                // If 5 lines were taken at the start of a pass and 8 at its end, another pass
                // starts with 8 as its mark; if the count is still 5, the repetition is over.
                if (m_nDataLinesTaken == linesAtPassStart)
                    m_bInRepeat = m_bReplay = false;
                else
                {
                    m_bReplay = true;
                    m_nRepeatIndex = 0;
                    linesAtPassStart = m_nDataLinesTaken;
                }
            }
            break;
        case PlaceholderKind::Record:
        {
            const std::string text = ReadRecord();
            // The space ends an RTF control word that the text before may finish with; without it
            // the record's first letters could be read as part of that word.
            Output(tag.TextBeforePlaceholder() + " " + RtfEscapeNonAscii(text));
            break;
        }
        }
        // After each placeholder the next data line is peeked at. A repeat end there is consumed,
        // so that it does not run into the next record, and the repetition stops at once, leaving
        // the rest of the recorded pieces unused.
        if (kind != PlaceholderKind::Plain)
        {
            bool end = false;
            const std::string next = ReadDataLine(true, end);
            if (!end && HoldsText(next, "<*/repeat>"))
            {
                m_bLookahead = false;
                ++m_nDataLinesTaken;
                m_bInRepeat = m_bReplay = false;
            }
        }
        if (!more)
            break; // a table without its end took the rest of the template
        // During replay the template must not advance, or the pieces after the repetition would be
        // lost.
        if (!m_bInRepeat || !m_bReplay)
            piece = NextTemplatePiece(more);
    }
    return !m_bOutputFailed;
}

// Builds the table from its pattern in the template and the cells in the data, whose number of
// rows decides the table's length. It returns false only when the output failed, and sets more to
// false when the template ran out before the table's end.
bool CReportDoc::MergeTable(bool replay, bool& more)
{
    // 1. The table's pattern: the pieces up to the one that holds "***endtable***" (or the rest).
    std::string pattern;
    size_t columns = 0;
    for (;;)
    {
        std::string piece;
        if (replay)
        {
            if (m_nRepeatIndex >= m_repeatPieces.size())
                break;
            piece = m_repeatPieces[m_nRepeatIndex++];
        }
        else
        {
            bool pieceMore = false;
            piece = NextTemplatePiece(pieceMore);
            if (!pieceMore)
            {
                more = false; // no "***endtable***": the pattern is the rest, and the merge ends with it
                break;
            }
            // Recorded on every first read, so that a table inside a repetition can be replayed.
            // Outside one the entries go unused, and the next repeat start clears them.
            m_repeatPieces.push_back(piece);
            ++m_nRepeatIndex;
        }
        pattern += piece;
        if (HoldsText(piece, "***endtable***"))
            break;
        if (HoldsText(piece, "***column***"))
            ++columns;
    }

    // 2. The row definition, each column's prefix and suffix, and the tail.
    static constexpr size_t kColumnLength = std::char_traits<char>::length("***column***");
    // For "\trowd\cellx9\pard A***column***\cell\pard
    // B***column***\cell\intbl\row\pard***endtable***" the row definition is "\trowd\cellx9", the
    // prefixes are "\pard A" and "\pard B", and both suffixes are "\cell". The tail is everything
    // after the second column mark.
    const size_t rowStart = pattern.find("\\trowd");
    size_t pard = pattern.find("\\pard");
    size_t column = pattern.find("***column***");
    const std::string rowDefinition =
        rowStart == std::string::npos ? std::string() : Slice(pattern, rowStart, pard);
    std::vector<std::string> prefixes;
    std::vector<std::string> suffixes;
    std::string rest = pattern;
    for (size_t k = 0; k < columns && column != std::string::npos; ++k)
    {
        prefixes.push_back(Slice(rest, pard, column));
        // From here on pard and column are positions in the shortened rest, no longer in pattern.
        // A mark that is not found gives npos, which Slice cuts down to the end of the text.
        rest = rest.substr(column + kColumnLength);
        pard = rest.find("\\pard");
        column = rest.find("***column***");
        suffixes.push_back(Slice(rest, 0, k + 1 < columns ? pard : rest.find("\\intbl")));
    }
    // Taken from the vectors themselves, so an index below columns is valid in both, even if fewer
    // marks were found than counted.
    columns = prefixes.size();
    const std::string tail = rest;

    // 3. and 4. The row definition once, then the cells of the data.
    if (!Output(rowDefinition))
        return false;
    size_t current = 0;
    for (;;)
    {
        bool end = false;
        std::string line = ReadDataLine(false, end);
        // Plain substring tests are enough to tell the lines apart, because a text holding a tag
        // was written with its '<' escaped. Table and row starts match no branch and are skipped.
        if (end || HoldsText(line, "<*/table>"))
            break;
        if (HoldsText(line, "<cell>"))
        {
            while (!HoldsText(line, "<*/cell>"))
            {
                const std::string next = ReadDataLine(false, end);
                if (end)
                    break;
                line += kLineBreak + next;
            }
            std::string text = ExtractRecordText(line);
            // Drops the space that WriteCell puts before the text. The empty check is needed
            // because substr(1) throws on an empty string.
            text = text.empty() ? text : text.substr(1);
            if (columns == 0)
                Output(RtfEscapeNonAscii(text));
            else
            {
                // Cells past the last column go on from the first one, as they always did.
                if (current >= columns)
                    current = 0;
                Output(prefixes[current] + RtfEscapeNonAscii(text) + suffixes[current]);
                ++current;
            }
            if (end)
                break;
        }
        else if (HoldsText(line, "<*/row>"))
        {
            // The cells a short row lacks stay empty; every row starts at the first column.
            for (; current > 0 && current < columns; ++current)
                Output(prefixes[current] + suffixes[current]);
            Output("\\intbl\\row");
            current = 0;
        }
    }

    // 5. The tail from its first "\pard" up to "***endtable***", then what follows it.
    const size_t tailPard = tail.find("\\pard");
    const size_t endTable = tail.find("***endtable***");
    // Starting at the tail's "\pard" leaves out the template's own row end, since each data row
    // has already written one.
    if (tailPard != std::string::npos)
        Output(Slice(tail, tailPard, endTable));
    if (endTable != std::string::npos)
        Output(tail.substr(endTable + std::char_traits<char>::length("***endtable***")));
    return !m_bOutputFailed;
}

// lstat looks at the path itself, so a link is refused even if its target is a regular file. Only
// the parent folder is resolved, which lets a temporary folder reached through a link still match,
// while a file in a subfolder does not. Any error means no.
bool CReportDoc::IsDeletableImage(const std::string& path)
{
    struct stat info = {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::error_code error;
    const auto parent =
        std::filesystem::canonical(std::filesystem::absolute(path, error).parent_path(), error);
    if (error)
        return false;
    const auto temp = std::filesystem::canonical(GetUserTempFolder(), error);
    return !error && parent == temp;
}

void CReportDoc::DeleteFiles()
{
    // Both files are closed before their paths are removed.
    m_pDataFile.reset();
    m_pOutputFile.reset();
    // The flag stays set when the removal fails, so a later call tries the output file again. Data
    // files and images are dropped from their lists after one try.
    if (m_bDeleteOutputFile && RemoveFile(m_strOutputFilePath))
        m_bDeleteOutputFile = false;
    for (const std::string& path : m_dataFilesToDelete)
        RemoveFile(path);
    m_dataFilesToDelete.clear();
    for (const std::string& image : m_strImageFiles)
    {
        // Image paths come from the caller and may name the user's own pictures, so only those
        // that pass the check are deleted. Empty entries are passed over without a log line.
        if (IsDeletableImage(image))
            RemoveFile(image);
        else if (!image.empty())
            WriteClientLog("Report: image " + image +
                           " is not a file of the temporary folder; left in place");
    }
    m_strImageFiles.clear();
}
} // namespace carrowmoss
