/*
 * Drives the load, show, check and store order for its subclasses, taking the lock only around the
 * two model steps.
 */
#include "Simulator/Window/CSimDialog.h"

#include "Simulator/CBrackwaterDoc.h"

#include "Ui/DialogCodes.h"

#include <mutex>

CSimDialog::CSimDialog(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent)
    : CDialog(parent), m_doc(doc), m_bOnLine(bOnLine)
{
}

BOOL CSimDialog::OnInitDialog()
{
    BOOL bLoaded = FALSE;
    {
        std::lock_guard guard(m_doc.m_lock);
        bLoaded = Load();
    }
    if (!bLoaded)
    {
        EndDialog(zp::ui::IDCANCEL);
        return FALSE;
    }
    UpdateData(FALSE);
    ShowState();
    return TRUE;
}

void CSimDialog::OnOK()
{
    // A rejected field leaves the dialog open and the model untouched, since Store has not run
    // yet.
    if (!UpdateData(TRUE))
        return;
    {
        std::lock_guard guard(m_doc.m_lock);
        Store();
    }
    EndDialog(zp::ui::IDOK);
}
