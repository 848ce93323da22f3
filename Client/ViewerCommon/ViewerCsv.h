// The viewers' text files for other tools (exports, recordings): UTF-8 with the byte-order mark, CR LF line
// ends, numbers in the C locale whatever the user's; and the folder the save dialogs start in.
#pragma once

#include <cstdio>
#include <string>

// printf in the C locale (the user's numeric locale is left alone; thread-safe).
std::string ViewerCFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The export folder: the client folder (HKLM "SOFTWARE\Kestrow\YD\Client" value "ZephrinClientDir") cut
// before its last path component named "Client", then "Exports/" (Common's ExportsFolderPattern).
std::string ViewerExportFolder();

// The message of a file error by its cause (errno), with the file's path.
std::string ViewerFileErrorText(int error, const std::string& path);

// One text file written for spreadsheets: created or emptied, the mark written first; each line ended by
// CR LF. Every call answers 0 or the errno of its failure; the first failure sticks.
class CViewerCsvFile
{
public:
    CViewerCsvFile() = default;
    ~CViewerCsvFile();
    CViewerCsvFile(const CViewerCsvFile&) = delete;
    CViewerCsvFile& operator=(const CViewerCsvFile&) = delete;

    int Open(const std::string& path);
    bool IsOpen() const { return m_file != nullptr; }
    // text, then CR LF.
    int WriteLine(const std::string& text);
    int Flush();
    int Close();
    const std::string& Path() const { return m_strPath; }

private:
    std::FILE* m_file = nullptr;
    std::string m_strPath;
    int m_error = 0;
};
