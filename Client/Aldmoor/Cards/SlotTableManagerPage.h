// The slot page (202) of the New card wizard: the unit's slot table as the central server answers it
// (GetSlotTable), one row per card slot (slot 0, the controller board, is not listed) with what the unit
// detected, what the database assigned, the slot's status and the card's name. Next adds the card in the
// chosen slot through the wizard; only a slot with a detected card and nothing assigned passes. Each row
// keeps its slot number beside its texts, so sorting by any column never changes the slot chosen. GUI
// thread.
#pragma once

#include "Ui/PropertyPage.h"

#include <memory>
#include <string>
#include <vector>

class CListCtrlEx;
class ICardManagementCalls;
namespace Zephrin::Brenmarsh
{
struct SLOT_TABLE;
}

// What the page asks of its wizard.
class ISlotTableOwner
{
public:
    virtual ~ISlotTableOwner() = default;
    virtual std::string GetLabel() const = 0;
    virtual BOOL IsCardAdded() const = 0;
    // Adds the card in the slot (counted from 1); TRUE when it was added and read back.
    virtual BOOL AddCard(int nSlot) = 0;
};

class CSlotTableManagerPage : public zp::ui::CPropertyPage
{
public:
    explicit CSlotTableManagerPage(UINT captionId = 0, QWidget* parent = nullptr);
    ~CSlotTableManagerPage() override;

    void SetTarget(long lUnitUid, ICardManagementCalls* pManagement);
    void SetOwner(ISlotTableOwner* pOwner) { m_pOwner = pOwner; }

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    int OnWizardNext() override;
    void OnColumnClick(int nColumn);

    CListCtrlEx& List() { return *m_pList; }
    int GetSortColumn() const { return m_nSortColumn; }
    BOOL IsSortAscending() const { return m_bSortAscending; }

    BOOL m_bCardAdded = FALSE;

private:
    void FillList();
    void SizeColumns();

    CListCtrlEx* m_pList = nullptr;
    int m_nSortColumn = 0;
    BOOL m_bSortAscending = TRUE;
    std::vector<Zephrin::Brenmarsh::SLOT_TABLE> m_slots;
    ICardManagementCalls* m_pManagement = nullptr;
    ISlotTableOwner* m_pOwner = nullptr;
    long m_lUnitUid = 0;
    bool m_bColumnsSized = false;
};
