// "JBN Port Properties": the modal sheet of one port. It reads every record, the version number and the
// start of the collected history with one GetAll before it opens, shows them on five pages (Status,
// General, Notes, Hardware, History) and writes them with one VerifyAndSetAll; a change by another user
// meanwhile (0x80044021) asks whether to overwrite it (SetAll) or keep it. With the Hardware page's
// apply-to-all box ticked, a write that went through is followed by the test-point paste to every port of
// the unit.
//
// Apply writes and keeps the sheet open. OK writes when a page changed and the session holds privilege 1,
// and closes only when the write succeeded or the user chose to keep the other user's change; a refused
// write keeps the sheet open with the input. GUI thread.
#pragma once

#include "Ui/PropertySheet.h"

#include <memory>

class IJbnPortPropertiesCalls;
class ITpcPasteCalls;
class CJbnPortStatusPropertiesDlg;
class CQnbGeneralPropertiesDlg;
class CNotesPropertiesDlg;
class CJbnPortHardwarePropertiesDlg;
class CJbnPortStatisticsPropertiesDlg;
struct CJbnPortRecords;

class CJbnPortPropertySheetDlg : public zp::ui::CPropertySheet
{
public:
    CJbnPortPropertySheetDlg(const std::string& title, QWidget* parent = nullptr, int iSelectPage = 0);
    ~CJbnPortPropertySheetDlg() override;

    // The calls (not owned); pPaste may be null (then apply-to-all does nothing).
    void SetTarget(IJbnPortPropertiesCalls* pProperties, ITpcPasteCalls* pPaste, long lUid);
    void SetAttenuationStep(long lStep);
    // Loads, shows and saves; IDOK whatever happened (IDCANCEL when the port could not be read or there is
    // no interface).
    int DoModal() override;
    // One save; TRUE when the port took it (and the paste, when asked). bDropped: the user kept the other
    // user's change (No).
    BOOL Apply(BOOL* pbDropped = nullptr);

    CJbnPortStatusPropertiesDlg& StatusPage() { return *m_pStatus; }
    CQnbGeneralPropertiesDlg& GeneralPage() { return *m_pGeneral; }
    CNotesPropertiesDlg& NotesPage() { return *m_pNotes; }
    CJbnPortHardwarePropertiesDlg& HardwarePage() { return *m_pHardware; }
    CJbnPortStatisticsPropertiesDlg& HistoryPage() { return *m_pHistory; }
    const CJbnPortRecords& Records() const { return *m_pRecords; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void OnApplyNow();
    bool AnyPageModified() const;
    bool Purge(long& lTime);
    void SetEditable(bool bEditable);

    CJbnPortStatusPropertiesDlg* m_pStatus;
    CQnbGeneralPropertiesDlg* m_pGeneral;
    CNotesPropertiesDlg* m_pNotes;
    CJbnPortHardwarePropertiesDlg* m_pHardware;
    CJbnPortStatisticsPropertiesDlg* m_pHistory;
    std::unique_ptr<CJbnPortRecords> m_pRecords;
    long m_lUid = 0;
    long m_lToken = 0;
    IJbnPortPropertiesCalls* m_pProperties = nullptr;
    ITpcPasteCalls* m_pPaste = nullptr;
    BOOL m_bModified = FALSE;
    long m_lPurgeTime = 0;
};
