// The card nodes' command processor (element type 2): the client's link to the front's JBNManager
// (IJBNProperties, in the keep-alive list) and, for Delete, to the front's QNBManager (IQNBManagement),
// the 20 card icons (the JBN3 set from index 10), menu 112, the enable table, Properties (the card's
// sheet), Enable All Ports, Delete and the card's configuration report (template 31). It keeps the
// selected cards only. GUI thread.
#pragma once

#include "Client/Aldmoor/CmdProc.h"

#include <functional>
#include <memory>

class ICardPropertiesCalls;
class ICardManagementCalls;

class CJBNCmdProc final : public CCmdProc
{
public:
    // What a test gives in place of the front's objects and the session.
    struct Options
    {
        std::function<BOOL(long)> hasPrivilege; // none: the login session's cache
        std::unique_ptr<ICardPropertiesCalls> properties;
        std::unique_ptr<ICardManagementCalls> management;
        bool bConnect = true; // create the front's objects in CreateServerInterface
    };

    CJBNCmdProc();
    explicit CJBNCmdProc(Options options);
    ~CJBNCmdProc() override;

    void CreateServerInterface() override;
    void SetSelection(const CHierarchyElementArray& selection) override;
    BOOL IsCommandEnabled(UINT nID) override;
    void AppendContextMenu(QMenu& menu) override;
    void LoadImages(QList<QIcon>& images) override;
    int GetImageIndex(const CHierarchyElement& element, BOOL bVirtual) override;
    void DeleteSelected() override;
    void WriteConfigReport(long lUid) override;

    void OnProperties();
    void OnEnableAllPorts();

    ICardPropertiesCalls* GetCardProperties() const { return m_pProperties.get(); }
    const CHierarchyElementArray& GetSelection() const { return m_arrSelection; }

private:
    BOOL HasPrivilege(long lPrivilege) const;

    Options m_options;
    std::unique_ptr<ICardPropertiesCalls> m_pProperties;
    std::unique_ptr<ICardManagementCalls> m_pManagement;
    CHierarchyElementArray m_arrSelection;
};
