#include "Simulator/Window/CSimDocument.h"

#include "Simulator/CBrackwaterDoc.h"

#include "Ui/Archive.h"

#include <cstdint>
#include <string>
#include <vector>

CSimDocument::CSimDocument(CBrackwaterDoc& doc) : m_doc(doc)
{
    m_strDefaultTitle = "Kestrow.qnb";
}

BOOL CSimDocument::OnNewDocument()
{
    if (!CDocument::OnNewDocument())
        return FALSE;
    m_doc.New();
    return TRUE;
}

void CSimDocument::Serialize(zp::ui::CArchive& ar)
{
    if (ar.IsStoring())
    {
        const std::vector<std::uint8_t> bytes = m_doc.Store();
        ar.Write(bytes.data(), bytes.size());
        return;
    }
    std::vector<std::uint8_t> bytes(ar.Remaining());
    (void)ar.Read(bytes.data(), bytes.size()); // reads what Remaining() said is there
    std::string error;
    // Load reads into copies: a short or corrupt file leaves the model as it was.
    if (FAILED(m_doc.Load(bytes, error)))
        throw zp::ui::CArchiveException(zp::ui::CArchiveException::endOfFile);
}
