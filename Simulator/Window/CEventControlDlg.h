// "Event Control": one hand-made unit event at a time, sent by Send through the event channel while the
// dialog stays open. "Event Select:" fills in a known event (SimDialogEvents.h). Send can be chosen only
// while the event channel is connected; that is checked whenever the dialog exchanges its data.
#pragma once

#include "Ui/Dialog.h"

#include <cstdint>

class CBrackwaterDoc;

class CEventControlDlg : public zp::ui::CDialog
{
public:
    CEventControlDlg(CBrackwaterDoc& doc, QWidget* parent = nullptr);

    std::uint32_t m_ulEventID = 1;
    std::uint32_t m_ulSourceID = 1;
    int m_nPriority = 0; // list position: 0 low, 1 high
    std::uint32_t m_ulLength = 5;
    std::uint32_t m_ulPayload[5] = {1111, 2222, 3333, 4444, 5555};
    int m_nEventSelect = 0;

    // Send: the fields as one event; FALSE (nothing sent) when a field fails its check.
    BOOL OnSend();
    // "Event Select:" changed to the list's current entry.
    void OnEventSelect();

protected:
    BOOL OnInitDialog() override;
    // OK (Close) reads and checks the fields first, so a refused value keeps the dialog open.
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    CBrackwaterDoc& m_doc;
};
