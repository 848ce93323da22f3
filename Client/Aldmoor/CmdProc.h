// The base of the device tree's command processors (system node, control unit, modem, card, port): a
// command target the router hands commands to, with the members the router calls. The defaults handle
// nothing, allow every command and add no icons; each processor's issue overrides what it offers.
#pragma once

#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Com/HResult.h"
#include "Ui/CmdTarget.h"

class QIcon;
class QMenu;

template <typename T> class QList;

class CCmdProc : public zp::ui::CCmdTarget
{
public:
    // Empties the destination and appends a copy of every source element of the type, in order.
    static void CopyElementsOfType(const CHierarchyElementArray& source, CHierarchyElementArray& destination,
                                   DWORD type);

    // Creates the processor's server interface (the system processor has none).
    virtual void CreateServerInterface() {}
    // The selection setter: keeps the processor's own elements (CopyElementsOfType).
    virtual void SetSelection(const CHierarchyElementArray& selection) { (void)selection; }
    // The enable rule: FALSE vetoes the command for the current selection.
    virtual BOOL IsCommandEnabled(UINT nID)
    {
        (void)nID;
        return TRUE;
    }
    // Adds the processor's items to the tree's context menu.
    virtual void AppendContextMenu(QMenu& menu) { (void)menu; }
    // Appends the processor's icons to the tree's image list.
    virtual void LoadImages(QList<QIcon>& images) { (void)images; }
    // The index, within the processor's icons, for an element's states and model (bVirtual: a virtual
    // modem, for the modem processor).
    virtual int GetImageIndex(const CHierarchyElement& element, BOOL bVirtual)
    {
        (void)element;
        (void)bVirtual;
        return 0;
    }

    // The commands the router passes on (control unit: firmware update, restore, delete, reboot through
    // its management interface; card and modem: delete; port: add to the broadcast list).
    virtual void UpdateFirmwarePackage() {}
    virtual void RestoreQnb() {}
    virtual void DeleteSelected() {}
    virtual void AddToBroadcastList() {}
    // One complete configuration report of the element (Device/Port Configuration Report); the base writes
    // none.
    virtual void WriteConfigReport(long lUid) { (void)lUid; }
    // IQNBManagement::ResetQNB on the processor's management interface; E_NOTIMPL without one.
    virtual HRESULT ResetQNB(long nToken, long nUid)
    {
        (void)nToken;
        (void)nUid;
        return E_NOTIMPL;
    }
};
