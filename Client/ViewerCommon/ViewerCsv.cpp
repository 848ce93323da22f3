/*
 * Formats text independently of the user's locale and writes it line by line to a file, reporting
 * failures as errno values. CViewerCsvFile keeps the first error in m_error and every later write,
 * flush or close returns it, so a caller may write many lines and check only the result of Close.
 * ViewerFileErrorText turns that number into a message.
 */
#include "Client/ViewerCommon/ViewerCsv.h"

#include "Common/ExportsFolder.h"
#include "Common/ZPInterfaceHelper.h"

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <locale.h>
#include <vector>

std::string ViewerCFormat(const char* format, ...)
{
    // Created once, on the first call, and kept for the life of the program.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // uselocale changes the calling thread alone, unlike setlocale; the previous locale must be
    // put back before returning.
    const locale_t previous = uselocale(cLocale);
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass over long text needs its own copy.
    va_copy(again, args);
    char small[128];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    std::string text;
    // n is the length without the terminator: 127 characters fit in small, while 128 take the
    // second pass with 129 bytes. A negative n leaves the text empty.
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small)
        text.assign(small, static_cast<std::size_t>(n));
    else if (n >= 0)
    {
        std::vector<char> big(static_cast<std::size_t>(n) + 1);
        (void)std::vsnprintf(big.data(), big.size(), format, again);
        text.assign(big.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    va_end(args);
    uselocale(previous);
    return text;
}

std::string ViewerExportFolder()
{
    // Common's rule for every client program, without its file pattern.
    std::string folder = ExportsFolderPattern(
        ZPInterfaceHelper::GetLocalMachineRegString("SOFTWARE\\Kestrow\\YD\\Client", "ZephrinClientDir"));
    // Cuts the five characters of the file pattern, so the pattern must end in "*.csv".
    folder.erase(folder.size() - std::string("*.csv").size());
    return folder;
}

std::string ViewerFileErrorText(int error, const std::string& path)
{
    const char* cause = "The file could not be written.";
    switch (error)
    {
    case ENOENT:
        cause = "The file or its folder was not found.";
        break;
    case ENOSPC:
    case EDQUOT:
        cause = "The disk is full.";
        break;
    case EIO:
        cause = "A hardware I/O error occurred.";
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        cause = "Access to the file was denied.";
        break;
    case EMFILE:
    case ENFILE:
        cause = "Too many files are open.";
        break;
    case ENOTDIR:
    case EISDIR:
    case ENAMETOOLONG:
        cause = "The path is not valid.";
        break;
    default:
        break;
    }
    return path + "\n" + cause;
}

CViewerCsvFile::~CViewerCsvFile()
{
    (void)Close();
}

int CViewerCsvFile::Open(const std::string& path)
{
    (void)Close();
    m_strPath = path;
    m_error = 0;
    m_file = std::fopen(path.c_str(), "wb");
    // The fallback to EIO keeps a failure from being reported as 0, which means success.
    if (!m_file)
        return m_error = errno ? errno : EIO;
    if (std::fputs("\xEF\xBB\xBF", m_file) < 0)
        m_error = errno ? errno : EIO;
    return m_error;
}

int CViewerCsvFile::WriteLine(const std::string& text)
{
    // Without an open file the answer is the error kept from before, or EBADF if there was none.
    if (!m_file)
        return m_error ? m_error : EBADF;
    // stdio buffers the data, so a full disk may show only in Flush or Close.
    if (m_error == 0 &&
        (std::fwrite(text.data(), 1, text.size(), m_file) != text.size() || std::fputs("\r\n", m_file) < 0))
        m_error = errno ? errno : EIO;
    return m_error;
}

int CViewerCsvFile::Flush()
{
    if (m_file && m_error == 0 && std::fflush(m_file) != 0)
        m_error = errno ? errno : EIO;
    return m_error;
}

int CViewerCsvFile::Close()
{
    if (!m_file)
        return m_error;
    // fclose writes out the rest of the buffer and so can fail itself. The stream is gone even
    // then, so m_file is cleared either way.
    if (std::fclose(m_file) != 0 && m_error == 0)
        m_error = errno ? errno : EIO;
    m_file = nullptr;
    return m_error;
}
