// The report document: the records of "Report.Document" written to the data file as they arrive, the merge
// of that file into an RTF template, and the deletion of the report's files when the document ends.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace carrowmoss
{
class CReportDataFile;
class CReportOutputFile;

// What the document asks of the program around it (the view and the application); unset hooks do nothing.
struct CReportDocHooks
{
    std::function<void(const std::string& caption)> setCaption;
    // The merged file and its images in data order: load, insert the images, preview or print.
    std::function<void(const std::string& outputPath, const std::vector<std::string>& images, bool hasImages)>
        present;
    std::function<void()> closeProgram;
};

class CReportDoc
{
public:
    CReportDoc();
    ~CReportDoc();
    CReportDoc(const CReportDoc&) = delete;
    CReportDoc& operator=(const CReportDoc&) = delete;

    void SetHooks(CReportDocHooks hooks) { m_hooks = std::move(hooks); }

    // The automation methods.
    bool AddCell(const std::string& text);
    bool AddHeader(const std::string& text);
    bool AddFooter(const std::string& text);
    bool AddTextBlock(const std::string& text);
    bool AddImage(const std::string& path);
    bool StartTable();
    bool StartRow();
    bool EndRow();
    bool EndTable();
    bool EndData();
    bool InitReport();
    bool PublishReport(int templateNumber);
    bool AddFormattedCell(const std::string& text);
    void AddTitle(const std::string& title) { m_strReportTitle = title; }
    void StartRepeat();
    void EndRepeat();

    const std::string& ReportTitle() const { return m_strReportTitle; }
    const std::string& DataFilePath() const { return m_strDataFilePath; }
    const std::string& OutputFilePath() const { return m_strOutputFilePath; }
    const std::vector<std::string>& ImageFiles() const { return m_strImageFiles; }
    bool HasImages() const { return m_bHasImages; }

    // Merges the data file into the template at templatePath, writing the output file; false (with the
    // cause shown) when the template cannot be opened.
    bool MergeFile(const std::string& templatePath);

    // Deletes every file of the document (each data file, the output, the images it may delete); a failed
    // deletion shows its cause and the others still run. Runs again harmlessly.
    void DeleteFiles();

    // The template of number n: "TemplateDir" of the site's client key joined with "template" n ".rtf".
    static std::string TemplatePath(int templateNumber);
    // Whether an image file handed in is the document's to delete: a regular file (no link) directly inside
    // the user's temporary folder, where the clients make them.
    static bool IsDeletableImage(const std::string& path);

private:
    template <typename Write> bool WriteDataRecord(const char* method, Write write);
    void ShowFileError(int error);

    // The merge.
    void SplitTemplate(std::FILE* templateFile);
    std::string NextTemplatePiece(bool& more);
    std::string ReadDataLine(bool peek, bool& end);
    std::string ReadRecord();
    bool MergeTemplate();
    bool MergeTable(bool replay, bool& more);
    bool Output(const std::string& text);

    CReportDocHooks m_hooks;
    std::string m_strReportTitle;

    bool m_bDeleteOutputFile = false;
    std::vector<std::string> m_strImageFiles;
    bool m_bHasImages = false;
    std::unique_ptr<CReportDataFile> m_pDataFile;
    std::string m_strDataFilePath;
    std::vector<std::string> m_dataFilesToDelete; // every InitReport's file
    std::string m_strOutputFilePath;
    std::FILE* m_pDataReader = nullptr;
    std::unique_ptr<CReportOutputFile> m_pOutputFile;
    bool m_bOutputFailed = false;
    bool m_bLookahead = false;
    bool m_bLookaheadEnd = false;
    bool m_bInRepeat = false;
    bool m_bReplay = false;
    size_t m_nRepeatIndex = 0;
    std::vector<std::string> m_repeatPieces;
    std::string m_strLookahead;
    std::vector<std::string> m_templatePieces;
    size_t m_nPieceIndex = 0;
    long m_nDataLinesTaken = 0;
};

// A record text for the RTF output: every non-ASCII character of the UTF-8 text as "\uN?".
std::string RtfEscapeNonAscii(const std::string& utf8);
} // namespace carrowmoss
