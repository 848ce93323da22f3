// What the control-unit pages share: the four status words every page but Hardware copies from the
// unit's status record (a page is editable only with privilege 1, the unit enabled and its parent not
// disabled), the connection of the wizard's first page and the Communications page, and the small builders
// of labelled controls with their ids; and the write and OK flow the property sheets of units, cards, ports
// and modems share. GUI thread.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <functional>
#include <string>

class QBoxLayout;
class QCheckBox;
class QFormLayout;
class QLineEdit;
class QWidget;
namespace zp::ui
{
class CPropertyPage;
class CPropertySheet;
} // namespace zp::ui
namespace Zephrin::Brenmarsh
{
struct QNBCOMMPROP;
struct QNBSTATUSPROP;
struct JBNSTATUSPROP;
} // namespace Zephrin::Brenmarsh

struct CQnbStatusWords
{
    long m_lEnabled = 0;
    long m_lParentLimitSuspend = 0;
    long m_lParentAlarmDisable = 0;
    long m_lParentDisabled = 0;

    void Set(const Zephrin::Brenmarsh::QNBSTATUSPROP& status);
    // The unit enabled under an enabled parent (the session's privilege is asked apart).
    bool UnitEditable() const { return m_lEnabled != 0 && m_lParentDisabled == 0; }
};

// The unit's connection as the New control unit wizard's first page and the Communications page keep it:
// m_nConnection is 0 network, 1 phone, 2 serial port, -1 none; the record numbers them 3, 2, 1 and 0.
struct CQnbConnection
{
    std::string m_strIPAddress;
    std::string m_strPhoneNumber;
    std::string m_strCommPort;
    int m_nConnection = -1;

    // An unknown record type leaves m_nConnection as it was.
    void SetConnection(const Zephrin::Brenmarsh::QNBCOMMPROP& comm);
    void GetConnection(Zephrin::Brenmarsh::QNBCOMMPROP* pComm) const;
};

// The ids of those pages' connection-type controls: the radios of connections 0, 1 and 2, the phone edit
// and the serial port list.
struct CQnbConnectionIds
{
    int nNetwork;
    int nByPhone;
    int nSerial;
    int nPhone;
    int nPort;
};
// The connection-type group of those pages, added to the layout and hidden (the controls exist, are never
// shown); a radio's click calls onConnection with its connection.
void AddUnitConnectionGroup(zp::ui::CPropertyPage* page, QBoxLayout* layout, const CQnbConnectionIds& ids,
                            std::function<void(int)> onConnection);

// A line edit with the id, added to the form under the label; maxChars > 0 limits it.
QLineEdit* AddUnitEdit(zp::ui::CPropertyPage* page, QFormLayout* form, int nID, const char* label,
                       bool bReadOnly, int nMaxChars = 0);
QCheckBox* AddUnitCheck(zp::ui::CPropertyPage* page, int nID, const char* text);
// The control's enabled state / read-only state, when the page has it.
void EnableUnitItem(zp::ui::CPropertyPage* page, int nID, bool bEnable);
void SetUnitItemReadOnly(zp::ui::CPropertyPage* page, int nID, bool bReadOnly);

// Apply becomes the sheet's one save (onApply), not each page's.
void RouteSheetApply(zp::ui::CPropertySheet& sheet, std::function<void()> onApply);
// Whether a page of the sheet holds a change.
bool AnySheetPageModified(const zp::ui::CPropertySheet& sheet);
// OK's write: with a change and the privilege, write runs first. True when the sheet may close: the write
// went through, or the user chose to keep another user's change (write sets its argument then).
bool WriteBeforeClosing(bool bModified, long lPrivilege, const std::function<BOOL(BOOL*)>& write);
// A sheet's records written: verifyAndSet first; when it answers hrChanged (another user changed them
// meanwhile, whose name it gives) the user is asked with the text of nAlteredId, Yes writes through setAll
// and No sets *pbDropped. A failure is reported. TRUE when written.
BOOL WriteUnlessChangedMeanwhile(QWidget* parent, HRESULT hrChanged, UINT nAlteredId,
                                 const std::function<HRESULT(std::string&)>& verifyAndSet,
                                 const std::function<HRESULT()>& setAll, BOOL* pbDropped);
