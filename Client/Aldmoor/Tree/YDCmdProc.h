// The system node's command processor (element type 0): its icons (the severity alone picks one of five),
// its context menu (122), its enable rules, New Headend Controller (passed to the router's new-unit
// command) and Properties (the server's property sheet, YdPropertiesDlg.h). It holds only its part of the
// selection (zero or one element). GUI thread.
#pragma once

#include "Client/Aldmoor/CmdProc.h"

#include <functional>

class CCommandRouter;

class CYDCmdProc final : public CCmdProc
{
public:
    // hasPrivilege: the session's privilege cache (none: the application's login session). router: the
    // owner for New Headend Controller (none: the application's router).
    explicit CYDCmdProc(std::function<BOOL(long)> hasPrivilege = {}, CCommandRouter* router = nullptr);

    void SetSelection(const CHierarchyElementArray& selection) override;
    BOOL IsCommandEnabled(UINT nID) override;
    void AppendContextMenu(QMenu& menu) override;
    void LoadImages(QList<QIcon>& images) override;
    int GetImageIndex(const CHierarchyElement& element, BOOL bVirtual) override;
    // The index for a severity: 5 -> 0, 4 -> 1, 3 -> 2, 0 -> 3, 2 -> 4, any other value as it is.
    static int ImageIndexOfSeverity(long lSeverity);

    const CHierarchyElementArray& GetSelection() const { return m_selection; }

private:
    BOOL HasPrivilege(long lPrivilege) const;
    void OnNewQnb();
    void OnProperties();

    std::function<BOOL(long)> m_hasPrivilege;
    CCommandRouter* m_pRouter;
    CHierarchyElementArray m_selection;
};
