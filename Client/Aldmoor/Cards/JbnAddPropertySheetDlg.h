// The New card wizard ("Add JBN"): General (the label), the slot table, Status, Notes, Hardware and the
// finish page. Next on the slot page adds the card on the central server behind CAddJBNAnimate and reads
// it back; the later pages edit it. Finish writes them (a refused write keeps the wizard on its last
// page); Cancel after the add deletes the card again. A card added but not readable is not deleted. GUI
// thread.
#pragma once

#include "Client/Aldmoor/Cards/SlotTableManagerPage.h"
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"
#include "Ui/PropertySheet.h"

#include <functional>
#include <memory>

class ICardManagementCalls;
class ICardPropertiesCalls;
class CAddJBNAnimate;
class CJbnAddPropertySheetDlg;
class CJbnStatusPropertiesDlg;
class CJbnHardwarePropertiesDlg;
class CNotesPropertiesDlg;
class CQnbAddFinishDlg;
struct CCardRecords;

// The wizard's General page: the label as typed (not trimmed), the user and the times of the add.
class CJbnAddBasePropertiesDlg : public CQnbGeneralPropertiesDlg
{
public:
    explicit CJbnAddBasePropertiesDlg(CJbnAddPropertySheetDlg* pWizard);

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    int OnWizardNext() override;
    // The general record as typed: label untrimmed, last changer, creation and last-change dates.
    void GetTypedGeneral(Zephrin::Brenmarsh::GENERALPROP* pGeneral);
    void SetCardUid(long lUid);

private:
    CJbnAddPropertySheetDlg* m_pWizard;
};

class CJbnAddPropertySheetDlg : public zp::ui::CPropertySheet, public ISlotTableOwner
{
public:
    CJbnAddPropertySheetDlg(const std::string& title, QWidget* parent = nullptr, int iSelectPage = 0);
    ~CJbnAddPropertySheetDlg() override;

    void SetParent(long lUnitUid) { m_lUnitUid = lUnitUid; }
    // A test's interfaces in place of the front's objects (not owned).
    void SetInterfaces(ICardManagementCalls* pManagement, ICardPropertiesCalls* pProperties);
    BOOL CreateServerInterfaces();
    // 0 when the server objects could not be made (the wizard did not open).
    int DoModal() override;
    BOOL Save();

    std::string GetLabel() const override { return m_strLabel; }
    BOOL IsCardAdded() const override { return m_bCardAdded; }
    BOOL AddCard(int nSlot) override;
    void SetLabel(const std::string& label) { m_strLabel = label; }

    // Lets a test drive the progress (its Execute) before it runs; none: as it comes.
    void SetAnimateHook(std::function<void(CAddJBNAnimate&)> hook) { m_animateHook = std::move(hook); }

    long GetNewUid() const { return m_lNewUid; }
    CJbnAddBasePropertiesDlg& GeneralPage() { return *m_pGeneral; }
    CSlotTableManagerPage& SlotPage() { return *m_pSlots; }
    CJbnStatusPropertiesDlg& StatusPage() { return *m_pStatus; }
    CNotesPropertiesDlg& NotesPage() { return *m_pNotes; }
    CJbnHardwarePropertiesDlg& HardwarePage() { return *m_pHardware; }
    CQnbAddFinishDlg& FinishPage() { return *m_pFinish; }

private:
    CJbnAddBasePropertiesDlg* m_pGeneral;
    CSlotTableManagerPage* m_pSlots;
    CJbnStatusPropertiesDlg* m_pStatus;
    CNotesPropertiesDlg* m_pNotes;
    CJbnHardwarePropertiesDlg* m_pHardware;
    CQnbAddFinishDlg* m_pFinish;
    BOOL m_bCardAdded = FALSE;
    std::unique_ptr<ICardPropertiesCalls> m_pOwnProperties;
    std::unique_ptr<ICardManagementCalls> m_pOwnManagement;
    ICardPropertiesCalls* m_pProperties = nullptr;
    ICardManagementCalls* m_pManagement = nullptr;
    std::string m_strLabel;
    long m_lNewUid = 0;
    long m_lUnitUid = 0;
    long m_lToken = 0;
    std::unique_ptr<CCardRecords> m_pRecords;
    std::function<void(CAddJBNAnimate&)> m_animateHook;
};
