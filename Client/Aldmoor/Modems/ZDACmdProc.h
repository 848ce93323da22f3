// The modem nodes' command processor (element types 5, a physical modem, and 6, a virtual one): the
// client's long-lived link to the front's ZDAManager (IZDAProperties) and QNBManager (IQNBManagement),
// each in the keep-alive list; the icons and context menu (233) of modems, the enable table, Properties
// (the modem's sheet), Broadcast List (the sheet of a physical modem of a "QNB2" unit on a server of 2.7.0
// or later, else the single dialog), Delete and the modem's configuration report (template 31, physical
// modems only). It keeps the selected modems only. GUI thread.
#pragma once

#include "Client/Aldmoor/CmdProc.h"

#include <functional>
#include <memory>

class IZdaPropertiesCalls;
class IZdaUnitCalls;

class CZDACmdProc final : public CCmdProc
{
public:
    // What a test gives in place of the front's objects and the session.
    struct Options
    {
        std::function<BOOL(long)> hasPrivilege; // none: the login session's cache
        std::unique_ptr<IZdaPropertiesCalls> properties;
        std::unique_ptr<IZdaUnitCalls> unit;
        bool bConnect = true; // create the front's objects in CreateServerInterface
    };

    CZDACmdProc();
    explicit CZDACmdProc(Options options);
    ~CZDACmdProc() override;

    void CreateServerInterface() override;
    void SetSelection(const CHierarchyElementArray& selection) override;
    BOOL IsCommandEnabled(UINT nID) override;
    void AppendContextMenu(QMenu& menu) override;
    void LoadImages(QList<QIcon>& images) override;
    int GetImageIndex(const CHierarchyElement& element, BOOL bVirtual) override;
    void DeleteSelected() override;
    void WriteConfigReport(long lUid) override;

    void OnProperties();
    void OnBroadcastList();
    const CHierarchyElementArray& GetSelection() const { return m_arrSelection; }
    IZdaPropertiesCalls* GetZdaProperties() const { return m_pZdaProperties.get(); }

private:
    BOOL HasPrivilege(long lPrivilege) const;

    Options m_options;
    long m_lEnabled = 0;
    std::unique_ptr<IZdaPropertiesCalls> m_pZdaProperties;
    std::unique_ptr<IZdaUnitCalls> m_pZdaUnit;
    CHierarchyElementArray m_arrSelection;
};

// The New modem wizard on a control unit (32832 physical, 32869 virtual), as the control-unit processor
// runs it.
void RunNewModemWizard(long lUnitUid, bool bVirtual);
