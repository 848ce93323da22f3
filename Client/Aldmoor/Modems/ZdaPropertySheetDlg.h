// "Corrant Modem Properties" / "Virtual Corrant Modem Properties": the modal sheet of one modem. It reads
// every record and both version numbers with one GetAll before it opens; a physical modem has the pages
// Status, General, Notes, Hardware and Virtual ZDAs, a virtual one Master QNB, General and Notes. Apply and
// OK write the telemetry and the general group apart (ZdaSave.h); OK closes only when the write went
// through or the user chose to keep another user's change, so a refused write keeps the sheet and the
// input. GUI thread.
#pragma once

#include "Ui/PropertySheet.h"

#include <memory>

class IZdaPropertiesCalls;
class CZdaGeneralPropertiesDlg;
class CZdaNotesPropertiesDlg;
class CZdaStatusPropertiesDlg;
class CZdaHardwarePropertiesDlg;
class CZdaMasterQNBProps;
class CZdaVirtualZdaListDlg;
struct CZdaRecords;

class CZdaPropertySheetDlg : public zp::ui::CPropertySheet
{
public:
    CZdaPropertySheetDlg(const std::string& title, QWidget* parent = nullptr);
    ~CZdaPropertySheetDlg() override;

    void SetVirtual() { m_bVirtual = true; }
    // The interface stays the caller's.
    void SetInterface(IZdaPropertiesCalls* pProperties, long lUid);
    void AddPages();
    // Loads, shows and saves; IDCANCEL when the modem could not be read.
    int DoModal() override;
    // One save of the modified groups.
    int Apply(bool* pbDropped = nullptr);

    CZdaGeneralPropertiesDlg& GeneralPage() { return *m_pGeneral; }
    CZdaNotesPropertiesDlg& NotesPage() { return *m_pNotes; }
    CZdaStatusPropertiesDlg& StatusPage() { return *m_pStatus; }
    CZdaHardwarePropertiesDlg& HardwarePage() { return *m_pHardware; }
    CZdaMasterQNBProps& MasterPage() { return *m_pMaster; }
    CZdaVirtualZdaListDlg& VirtualListPage() { return *m_pVirtualList; }
    const CZdaRecords& Records() const { return *m_pRecords; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void OnApplyNow();
    bool HardwareModified() const;
    bool GeneralModified() const;

    CZdaGeneralPropertiesDlg* m_pGeneral;
    CZdaNotesPropertiesDlg* m_pNotes;
    CZdaStatusPropertiesDlg* m_pStatus;
    CZdaHardwarePropertiesDlg* m_pHardware;
    CZdaMasterQNBProps* m_pMaster;
    CZdaVirtualZdaListDlg* m_pVirtualList;
    std::unique_ptr<CZdaRecords> m_pRecords;
    IZdaPropertiesCalls* m_pProperties = nullptr;
    long m_lUid = 0;
    long m_lToken = 0;
    bool m_bVirtual = false;
    bool m_bPagesAdded = false;
};
