// The New modem wizard ("Add Corrant Modem", "Add Virtual Corrant Modem"): General, Status, Notes,
// Hardware and the finish page for a physical modem; Master QNB, General, Notes and the finish page for a
// virtual one. Next on the General page adds the modem on the central server (CAddZDAAnimate) and fills the
// later pages from what was read; Finish writes them (a refused write keeps the wizard on its last page);
// any other end deletes the modem that was added. GUI thread.
#pragma once

#include "Ui/PropertySheet.h"

#include <functional>
#include <memory>

class IZdaPropertiesCalls;
class IZdaUnitCalls;
class CAddZDAAnimate;
class CQnbAddFinishDlg;
class CZdaGeneralPropertiesDlg;
class CZdaNotesPropertiesDlg;
class CZdaStatusPropertiesDlg;
class CZdaHardwarePropertiesDlg;
class CZdaMasterQNBProps;
struct CZdaRecords;

class CZdaAddPropertySheetDlg : public zp::ui::CPropertySheet
{
public:
    explicit CZdaAddPropertySheetDlg(const std::string& title, QWidget* parent = nullptr);
    ~CZdaAddPropertySheetDlg() override;

    void SetParent(long lParentUid) { m_lParentUid = lParentUid; }
    void SetVirtual(int nVirtual) { m_bVirtual = nVirtual != 0; }
    void AddPages();
    // 0 when the server objects could not be made (no wizard), else the sheet's end code.
    int DoModal() override;
    BOOL IsAdded() const { return m_bAdded ? TRUE : FALSE; }
    // The add behind the General page's Next; TRUE when the modem was added and read back.
    BOOL AddModem();
    // Finish: TRUE when the pages were written.
    BOOL Save();
    // Lets a test drive the progress before it runs; none: as it comes.
    void SetAnimateHook(std::function<void(CAddZDAAnimate&)> hook) { m_animateHook = std::move(hook); }

    long GetNewUid() const { return m_lNewUid; }
    CZdaGeneralPropertiesDlg* GeneralPage() const { return m_pGeneral; }
    CZdaNotesPropertiesDlg* NotesPage() const { return m_pNotes; }
    CZdaStatusPropertiesDlg* StatusPage() const { return m_pStatus; }
    CZdaHardwarePropertiesDlg* HardwarePage() const { return m_pHardware; }
    CZdaMasterQNBProps* MasterPage() const { return m_pMaster; }
    CQnbAddFinishDlg* FinishPage() const { return m_pFinish; }

private:
    CQnbAddFinishDlg* m_pFinish = nullptr;
    CZdaGeneralPropertiesDlg* m_pGeneral = nullptr;
    CZdaNotesPropertiesDlg* m_pNotes = nullptr;
    CZdaStatusPropertiesDlg* m_pStatus = nullptr;
    CZdaHardwarePropertiesDlg* m_pHardware = nullptr;
    CZdaMasterQNBProps* m_pMaster = nullptr;
    bool m_bAdded = false;
    std::unique_ptr<CZdaRecords> m_pRecords;
    long m_lNewUid = 0;
    long m_lParentUid = 0;
    bool m_bVirtual = false;
    long m_lToken = 0;
    std::unique_ptr<IZdaPropertiesCalls> m_pProperties;
    std::unique_ptr<IZdaUnitCalls> m_pUnit;
    std::function<void(CAddZDAAnimate&)> m_animateHook;
};
