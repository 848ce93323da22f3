// A program's document as the class library keeps it: title, modified flag, and the file handling around
// the document's own Serialize. Opening reads the whole file and serialises it in (an empty file opens
// without error and changes nothing); a file that ends before its records is "Unexpected file format.";
// files that cannot be read or written give "Failed to open document." and "Failed to save document.".
// Each message goes through the Ui service. Saving writes a new file and renames it over the old one, so a
// failed save keeps the old file. GUI thread.
#pragma once

#include "Com/Types.h"

#include <string>

namespace zp::ui
{
class CArchive;

class CDocument
{
public:
    virtual ~CDocument() = default;

    const std::string& GetTitle() const { return m_strTitle; }
    void SetTitle(const std::string& title) { m_strTitle = title; }
    const std::string& GetPathName() const { return m_strPathName; }
    BOOL IsModified() const { return m_bModified; }
    void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified ? TRUE : FALSE; }

    // A new document: the contents emptied (DeleteContents), not modified, the given title.
    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(const std::string& path);
    virtual BOOL OnSaveDocument(const std::string& path);

    // Writes or reads the document's contents.
    virtual void Serialize(CArchive& ar) = 0;

protected:
    virtual void DeleteContents() {}

    std::string m_strDefaultTitle = "Untitled";

private:
    std::string m_strTitle;
    std::string m_strPathName;
    BOOL m_bModified = FALSE;
};
} // namespace zp::ui
