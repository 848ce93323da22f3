// The modem's Notes page (178): the shared Notes page with the modem's flags. In the wizard only the
// privilege decides; in the sheet a disabled modem or control unit makes it read-only too. GUI thread.
#pragma once

#include "Client/Aldmoor/Units/NotesPropertiesDlg.h"

namespace Zephrin::Brenmarsh
{
struct ZDASTATUSPROP;
}

class CZdaNotesPropertiesDlg : public CNotesPropertiesDlg
{
public:
    explicit CZdaNotesPropertiesDlg(UINT captionId = 0, QWidget* parent = nullptr);

    void SetZdaStatus(const Zephrin::Brenmarsh::ZDASTATUSPROP& status);
    void SetWizard()
    {
        m_bWizard = TRUE;
        m_bAlwaysEditable = TRUE;
    }
    BOOL OnSetActive() override;

    BOOL m_bWizard = FALSE;
};
