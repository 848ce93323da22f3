/*
 * Opens a temporary file, writes text to it and keeps the errno value of a failure, so that
 * callers get a bool from each step and can ask for the cause afterwards.
 */
#include "Client/Carrowmoss/ReportOutputFile.h"

#include "Common/TempFileName.h"

#include <cerrno>

namespace carrowmoss
{
CReportOutputFile::CReportOutputFile() : m_path(GetTempFileNameString("rtf"))
{
    if (m_path.empty())
    {
        m_error = errno;
        return;
    }
    m_file = std::fopen(m_path.c_str(), "wb");
    if (m_file == nullptr)
        m_error = errno;
}

CReportOutputFile::~CReportOutputFile()
{
    if (m_file != nullptr)
        std::fclose(m_file);
}

bool CReportOutputFile::Write(const std::string& text)
{
    if (m_file == nullptr)
    {
        // An earlier cause, such as a failed opening, is kept; EBADF marks a write after a
        // successful Close.
        if (m_error == 0)
            m_error = EBADF;
        return false;
    }
    if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size())
    {
        m_error = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool CReportOutputFile::Close()
{
    if (m_file == nullptr)
        return m_error == 0;
    const bool closed = std::fclose(m_file) == 0;
    // Keeps the destructor from closing the stream again; fclose ends the stream even when it
    // reports an error.
    m_file = nullptr;
    if (!closed)
        m_error = errno;
    return closed;
}
} // namespace carrowmoss
