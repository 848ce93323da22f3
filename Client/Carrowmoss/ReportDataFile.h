// The report's data file: one tagged line per call of the document, read back by the merge.
//
// Lines end with CR LF; a text with line breaks spans several lines. A text holding one of the tag strings
// ("<cell>", "<*/cell>", "<row>" ...) would break its record, so such a text (and one that starts with the
// escape mark) is written as the mark ESC followed by the text with '%' and '<' as "%25" and "%3C"; every
// other text is written byte for byte. Only this program reads the file, and ExtractRecordText undoes it.
#pragma once

#include <cstdio>
#include <string>

namespace carrowmoss
{
// The escaped form of a record text (unchanged when it needs none), and the reverse.
std::string EscapeRecordText(const std::string& text);
std::string UnescapeRecordText(const std::string& text);

class CReportDataFile
{
public:
    // Opens the existing file at path for writing at its end; IsOpen tells whether that worked (errno why).
    explicit CReportDataFile(std::string path);
    ~CReportDataFile();
    CReportDataFile(const CReportDataFile&) = delete;
    CReportDataFile& operator=(const CReportDataFile&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    int OpenError() const { return m_openError; }
    const std::string& Path() const { return m_path; }

    // Each writes one record; false with errno set when the write failed.
    bool WriteCell(const std::string& text);
    bool WriteFormattedCell(const std::string& text);
    bool WriteHeader(const std::string& text);
    bool WriteFooter(const std::string& text);
    bool WriteTextBlock(const std::string& text);
    bool WriteImage(const std::string& path);
    bool WriteTableStart() { return WriteLine("<table>"); }
    bool WriteRowStart() { return WriteLine("<row>"); }
    bool WriteRowEnd() { return WriteLine("<*/row>"); }
    bool WriteTableEnd() { return WriteLine("<*/table>"); }
    bool WriteRepeatStart() { return WriteLine("<repeat>"); }
    bool WriteRepeatEnd() { return WriteLine("<*/repeat>"); }

    // Flushes and closes; false with errno when that failed. Later writes fail with EBADF.
    bool Close();

private:
    bool WriteRecord(const char* opening, const std::string& text, const char* closing);
    bool WriteLine(const std::string& line);

    std::string m_path;
    std::FILE* m_file = nullptr;
    int m_openError = 0;
};
} // namespace carrowmoss
