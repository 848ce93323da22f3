/*
 * Opening and saving both pass through a byte buffer in memory, so Serialize works on the buffer
 * and not on the file. Path, title and modified flag are updated only as the last step, once the
 * file work has succeeded.
 */
#include "Ui/Document.h"

#include "Ui/Archive.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace zp::ui
{
namespace
{
std::string FileTitle(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}
} // namespace

BOOL CDocument::OnNewDocument()
{
    DeleteContents();
    m_strPathName.clear();
    m_strTitle = m_strDefaultTitle;
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        UiMessageBox(nullptr, "Failed to open document.", MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // The extra brackets keep this from being read as a function declaration.
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
    {
        UiMessageBox(nullptr, "Failed to open document.", MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // Waits until the file has been read, so an unreadable file leaves the current contents alone.
    DeleteContents();
    if (!bytes.empty())
    {
        CArchive ar(bytes.data(), bytes.size());
        try
        {
            Serialize(ar);
        }
        catch (const CArchiveException&)
        {
            UiMessageBox(nullptr, "Unexpected file format.", MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
    }
    m_strPathName = path;
    m_strTitle = FileTitle(path);
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(const std::string& path)
{
    std::vector<BYTE> bytes;
    CArchive ar(bytes);
    // Runs before the disk is touched; an exception here leaves no temporary file.
    Serialize(ar);
    // Beside the target, so the rename stays within one folder.
    const std::string temp = path + ".saving";
    bool bWritten = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (out)
        {
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            // Brings out write errors before the state is tested. The block then closes the file
            // ahead of the rename.
            out.flush();
            bWritten = static_cast<bool>(out);
        }
    }
    std::error_code ec;
    if (bWritten)
        std::filesystem::rename(temp, path, ec);
    if (!bWritten || ec)
    {
        // Reuses ec and ignores its result, as the save has failed anyway.
        std::filesystem::remove(temp, ec);
        UiMessageBox(nullptr, "Failed to save document.", MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    m_strPathName = path;
    m_strTitle = FileTitle(path);
    SetModifiedFlag(FALSE);
    return TRUE;
}
} // namespace zp::ui
