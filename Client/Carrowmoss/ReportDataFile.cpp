/*
 * Escapes record texts and appends tagged records to the report's data file. Each Write method
 * ends in WriteLine, the ones that take a text by way of WriteRecord, which escapes it so that a
 * tag string inside the text cannot pass for the end of its record. A failed write returns false
 * and leaves the cause in errno, to be read before another library call changes it.
 */
#include "Client/Carrowmoss/ReportDataFile.h"

#include <array>
#include <cerrno>

namespace carrowmoss
{
namespace
{
constexpr char kEscapeMark = '\x1b';

// The two repeat tags are tested apart from this list, in NeedsEscape. A new tag has to be added
// in one of the two places, or a text holding it is written raw.
constexpr std::array<const char*, 16> kDataTags = {
    "<cell>",  "<*/cell>",  "<header>", "<*/header>", "<footer>", "<*/footer>", "<rawtext>", "<*/rawtext>",
    "<image>", "<*/image>", "<name>",   "<*/name>",   "<table>",  "<*/table>",  "<row>",     "<*/row>"};

bool NeedsEscape(const std::string& text)
{
    // Unescaping strips a leading mark, so a text that has one of its own must be escaped to keep
    // it.
    if (!text.empty() && text.front() == kEscapeMark)
        return true;
    if (text.find("<repeat>") != std::string::npos || text.find("<*/repeat>") != std::string::npos)
        return true;
    for (const char* tag : kDataTags)
        if (text.find(tag) != std::string::npos)
            return true;
    return false;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

std::string EscapeRecordText(const std::string& text)
{
    if (!NeedsEscape(text))
        return text;
    std::string escaped(1, kEscapeMark);
    for (char c : text)
    {
        // '%' is escaped along with '<', or a literal "%3C" in the text would come back as '<'.
        // "5% <cell>" becomes the mark and "5%25 %3Ccell>".
        if (c == '%')
            escaped += "%25";
        else if (c == '<')
            escaped += "%3C";
        else
            escaped += c;
    }
    return escaped;
}

std::string UnescapeRecordText(const std::string& text)
{
    if (text.empty() || text.front() != kEscapeMark)
        return text;
    std::string plain;
    for (size_t i = 1; i < text.size(); ++i)
    {
        // A '%' without two hex digits behind it stays as it is. "%3C" gives 3 * 16 + 12 = 60,
        // which is '<'.
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0)
        {
            plain += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        }
        else
            plain += text[i];
    }
    return plain;
}

CReportDataFile::CReportDataFile(std::string path) : m_path(std::move(path))
{
    // "r+" opens the existing file only: the document made it with GetTempFileNameString.
    m_file = std::fopen(m_path.c_str(), "r+b");
    if (m_file == nullptr)
        m_openError = errno;
    else
        std::fseek(m_file, 0, SEEK_END);
}

CReportDataFile::~CReportDataFile()
{
    if (m_file != nullptr)
        std::fclose(m_file);
}

bool CReportDataFile::WriteCell(const std::string& text)
{
    // MergeTable drops the first character of every cell text; this space is there to be dropped.
    return WriteRecord("<cell>", " " + text, "<*/cell>");
}

bool CReportDataFile::WriteFormattedCell(const std::string& text)
{
    return WriteRecord("<cell>", text, "<*/cell>");
}

bool CReportDataFile::WriteHeader(const std::string& text)
{
    return WriteRecord("<header>", text, "<*/header>");
}

bool CReportDataFile::WriteFooter(const std::string& text)
{
    return WriteRecord("<footer>", text, "<*/footer>");
}

bool CReportDataFile::WriteTextBlock(const std::string& text)
{
    return WriteRecord("<rawtext>", text, "<*/rawtext>");
}

bool CReportDataFile::WriteImage(const std::string& path)
{
    return WriteRecord("<image>", path, "<*/image>");
}

bool CReportDataFile::WriteRecord(const char* opening, const std::string& text, const char* closing)
{
    return WriteLine(opening + EscapeRecordText(text) + closing);
}

bool CReportDataFile::WriteLine(const std::string& line)
{
    if (m_file == nullptr)
    {
        errno = EBADF;
        return false;
    }
    // Every line break ends a line of the file with CR LF, as a text-mode file writes it.
    std::string bytes;
    bytes.reserve(line.size() + 2);
    for (char c : line)
    {
        // "a\nb" takes six bytes: a, CR, LF, b, CR, LF.
        if (c == '\n')
            bytes += "\r\n";
        else
            bytes += c;
    }
    bytes += "\r\n";
    // Flushing each line reports a write error to the call that caused it.
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size() || std::fflush(m_file) != 0)
        return false;
    return true;
}

bool CReportDataFile::Close()
{
    if (m_file == nullptr)
        return true;
    // fclose gives up the stream even when it fails, so the pointer is cleared either way and the
    // destructor does not close it again.
    const int result = std::fclose(m_file);
    m_file = nullptr;
    return result == 0;
}
} // namespace carrowmoss
