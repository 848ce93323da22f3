// "Headend Controller Properties": the modal sheet of one control unit. It reads every record and the
// version number with one GetAll before it opens, shows them on six pages (Status, General, Notes,
// Hardware, Communications, Advanced) and writes them with one VerifyAndSetAll; a change by another user
// meanwhile (0x80044021) asks whether to overwrite it (SetAll) or keep it.
//
// Apply writes and keeps the sheet open. OK writes when Apply is enabled and the session holds privilege 1,
// and closes only when the write succeeded or the user chose to keep the other user's change; a refused
// write keeps the sheet open with the input. GUI thread.
#pragma once

#include "Ui/PropertySheet.h"

#include <memory>

class IQnbPropertiesCalls;
class CQnbStatusPropertiesDlg;
class CQnbGeneralPropertiesDlg;
class CNotesPropertiesDlg;
class CQnbHardwarePropertiesDlg;
class CQnbCommunicationsPropertiesDlg;
class CQnbAdvancedPropertiesDlg;
struct CQnbRecords;

class CQnbPropertySheetDlg : public zp::ui::CPropertySheet
{
public:
    CQnbPropertySheetDlg(const std::string& title, QWidget* parent = nullptr, int iSelectPage = 0);
    ~CQnbPropertySheetDlg() override;

    void SetTarget(IQnbPropertiesCalls* pProperties, long lUid);
    // Loads, shows and saves; IDOK whatever happened (IDCANCEL when the unit could not be read).
    int DoModal() override;
    // One save; TRUE when the unit took it. bDropped: the user kept the other user's change (No).
    BOOL Apply(BOOL* pbDropped = nullptr);
    void RefreshFromServer();

    CQnbStatusPropertiesDlg& StatusPage() { return *m_pStatus; }
    CQnbGeneralPropertiesDlg& GeneralPage() { return *m_pGeneral; }
    CNotesPropertiesDlg& NotesPage() { return *m_pNotes; }
    CQnbHardwarePropertiesDlg& HardwarePage() { return *m_pHardware; }
    CQnbCommunicationsPropertiesDlg& CommunicationsPage() { return *m_pComm; }
    CQnbAdvancedPropertiesDlg& AdvancedPage() { return *m_pAdvanced; }
    const CQnbRecords& Records() const { return *m_pRecords; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void OnApplyNow();
    bool AnyPageModified() const;

    CQnbGeneralPropertiesDlg* m_pGeneral;
    CQnbHardwarePropertiesDlg* m_pHardware;
    CNotesPropertiesDlg* m_pNotes;
    CQnbStatusPropertiesDlg* m_pStatus;
    CQnbCommunicationsPropertiesDlg* m_pComm;
    CQnbAdvancedPropertiesDlg* m_pAdvanced;
    std::unique_ptr<CQnbRecords> m_pRecords;
    long m_lUid = 0;
    long m_lToken = 0;
    IQnbPropertiesCalls* m_pProperties = nullptr;
    BOOL m_bModified = FALSE;
};
