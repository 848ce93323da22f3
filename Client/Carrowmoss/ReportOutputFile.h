// The merged report: a new temporary file "rtf..." written as one long line of RTF.
#pragma once

#include <cstdio>
#include <string>

namespace carrowmoss
{
class CReportOutputFile
{
public:
    // Makes the file in the user's temporary folder; IsOpen tells whether that worked (Error why).
    CReportOutputFile();
    ~CReportOutputFile();
    CReportOutputFile(const CReportOutputFile&) = delete;
    CReportOutputFile& operator=(const CReportOutputFile&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    int Error() const { return m_error; }
    const std::string& GetPath() const { return m_path; }

    // False (Error set) when the write failed.
    bool Write(const std::string& text);
    bool Close();

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
    int m_error = 0;
};
} // namespace carrowmoss
