// The skeleton of the simulator's dialogs that edit the model: opening copies the model into the fields
// (Load) and shows them, then sets which controls are read-only (ShowState); OK reads and checks the
// fields and only then writes them back (Store) and ends with IDOK. Load and Store run under the model lock.
#pragma once

#include "Ui/Dialog.h"

class CBrackwaterDoc;

class CSimDialog : public zp::ui::CDialog
{
protected:
    // bOnLine: the unit is on line (the unit dialogs then show their fields read-only).
    CSimDialog(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;

    // Model to fields; FALSE ends the dialog at once (nothing to show). Model lock held.
    virtual BOOL Load() = 0;
    // Fields to model. Model lock held.
    virtual void Store() = 0;
    // Which controls are read-only or enabled, after the fields are shown.
    virtual void ShowState() {}

    CBrackwaterDoc& m_doc;
    const bool m_bOnLine;
};
