// The window's side of the simulator's document: title (new documents are "Kestrow.qnb"), path, modified
// flag and the class library's open and save around the model's own document file (CBrackwaterDoc). A file
// that cannot be read as a document changes nothing in the model. GUI thread.
#pragma once

#include "Ui/Document.h"

class CBrackwaterDoc;

class CSimDocument : public zp::ui::CDocument
{
public:
    explicit CSimDocument(CBrackwaterDoc& doc);

    // New: the unit back to its defaults (the modem, cards and event channel keep theirs).
    BOOL OnNewDocument() override;
    void Serialize(zp::ui::CArchive& ar) override;

    CBrackwaterDoc& Doc() { return m_doc; }

private:
    CBrackwaterDoc& m_doc;
};
