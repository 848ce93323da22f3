// The New control unit wizard ("New QNB"): the current connection, General, Notes, Status, Hardware,
// Advanced and the finish page. Next on the first page adds the unit on the central server (CAddQnbAnimate,
// the tree's echo showing what it finds); the later pages edit what was read. Finish writes the connection
// and every page (a failed write keeps the wizard on its last page); any other end removes the unit that
// was added. GUI thread.
#pragma once

#include "Ui/PropertySheet.h"

#include <functional>
#include <memory>

class IQnbManagementCalls;
class IQnbPropertiesCalls;
class CQnbAddCurrentDlg;
class CQnbAddFinishDlg;
class CQnbGeneralPropertiesDlg;
class CNotesPropertiesDlg;
class CQnbStatusPropertiesDlg;
class CQnbHardwarePropertiesDlg;
class CQnbAdvancedPropertiesDlg;
class CAddQnbAnimate;
struct CQnbRecords;

class CQnbAddPropertySheetDlg : public zp::ui::CPropertySheet
{
public:
    CQnbAddPropertySheetDlg(const std::string& title, QWidget* parent = nullptr, int iSelectPage = 0);
    ~CQnbAddPropertySheetDlg() override;

    void SetInterfaces(IQnbPropertiesCalls* pProperties, IQnbManagementCalls* pManagement);
    int DoModal() override;
    // The add behind the first page's Next; TRUE when the unit was added and read back.
    BOOL AddUnit();
    // Back and Next again: the first page's connection into the sheet's record.
    void UpdateComm();
    // Writes the pages and the connection; TRUE when the server took them.
    BOOL Save();
    // Lets a test drive the progress (its Execute) before it runs; none: as it comes.
    void SetAnimateHook(std::function<void(CAddQnbAnimate&)> hook) { m_animateHook = std::move(hook); }

    long GetNewUid() const { return m_lNewUid; }
    CQnbAddCurrentDlg& CurrentPage() { return *m_pCurrent; }
    CQnbGeneralPropertiesDlg& GeneralPage() { return *m_pGeneral; }
    CNotesPropertiesDlg& NotesPage() { return *m_pNotes; }
    CQnbStatusPropertiesDlg& StatusPage() { return *m_pStatus; }
    CQnbHardwarePropertiesDlg& HardwarePage() { return *m_pHardware; }
    CQnbAdvancedPropertiesDlg& AdvancedPage() { return *m_pAdvanced; }
    CQnbAddFinishDlg& FinishPage() { return *m_pFinish; }

private:
    CQnbAddCurrentDlg* m_pCurrent;
    CQnbAddFinishDlg* m_pFinish;
    CQnbGeneralPropertiesDlg* m_pGeneral;
    CNotesPropertiesDlg* m_pNotes;
    CQnbStatusPropertiesDlg* m_pStatus;
    CQnbHardwarePropertiesDlg* m_pHardware;
    CQnbAdvancedPropertiesDlg* m_pAdvanced;
    std::unique_ptr<CQnbRecords> m_pRecords;
    long m_lNewUid = 0;
    long m_lToken = 0;
    IQnbManagementCalls* m_pManagement = nullptr;
    IQnbPropertiesCalls* m_pProperties = nullptr;
    std::function<void(CAddQnbAnimate&)> m_animateHook;
};
