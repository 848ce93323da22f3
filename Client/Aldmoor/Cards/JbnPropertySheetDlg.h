// "JBN Properties": the modal sheet of one card. It reads the card's records and version number with one
// GetAll before it opens, shows them on four pages (Status, General, Notes, Hardware) and writes them with
// one VerifyAndSetAll; a change by another user meanwhile (0x80044021) asks whether to overwrite it
// (SetAll) or keep it. Apply writes and keeps the sheet open; OK writes when a page was changed and the
// session holds privilege 1, and closes only when the write went through or the user kept the other
// user's change, so that a refused write keeps the sheet and the input. GUI thread.
#pragma once

#include "Ui/PropertySheet.h"

#include <memory>

class ICardPropertiesCalls;
class CJbnStatusPropertiesDlg;
class CQnbGeneralPropertiesDlg;
class CNotesPropertiesDlg;
class CJbnHardwarePropertiesDlg;
struct CCardRecords;

class CJbnPropertySheetDlg : public zp::ui::CPropertySheet
{
public:
    CJbnPropertySheetDlg(const std::string& title, QWidget* parent = nullptr, int iSelectPage = 0);
    ~CJbnPropertySheetDlg() override;

    void SetInterfaces(ICardPropertiesCalls* pProperties, long lUid);
    // Loads, shows and saves; IDOK whatever happened (IDCANCEL when the card could not be read).
    int DoModal() override;
    // One save; TRUE when the server took it. bDropped: the user kept the other user's change (No).
    BOOL Save(BOOL* pbDropped = nullptr);

    CJbnStatusPropertiesDlg& StatusPage() { return *m_pStatus; }
    CQnbGeneralPropertiesDlg& GeneralPage() { return *m_pGeneral; }
    CNotesPropertiesDlg& NotesPage() { return *m_pNotes; }
    CJbnHardwarePropertiesDlg& HardwarePage() { return *m_pHardware; }
    const CCardRecords& Records() const { return *m_pRecords; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void OnApplyNow();
    bool AnyPageModified() const;

    CJbnStatusPropertiesDlg* m_pStatus;
    CQnbGeneralPropertiesDlg* m_pGeneral;
    CNotesPropertiesDlg* m_pNotes;
    CJbnHardwarePropertiesDlg* m_pHardware;
    std::unique_ptr<CCardRecords> m_pRecords;
    ICardPropertiesCalls* m_pProperties = nullptr;
    long m_lUid = 0;
    long m_lToken = 0;
};

// The card pages' shared steps: the General page without the location row (the card's dialog has none),
// the Notes page's status words from a card's status record, and the card's write with the 46049 question.
void HideCardLocation(CQnbGeneralPropertiesDlg& page);
void SetCardNotesStatus(CNotesPropertiesDlg& page, const CCardRecords& records);
// VerifyAndSetAll, on 0x80044021 the question and SetAll on Yes; failures shown. bDropped: No.
BOOL WriteCardRecords(QWidget* parent, ICardPropertiesCalls* pProperties, long lToken, long lUid,
                      const CCardRecords& records, BOOL* pbDropped);
