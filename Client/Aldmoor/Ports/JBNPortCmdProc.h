// The port nodes' command processor (element type 3): the client's long-lived links to the front's port,
// card and control-unit managers and to the hierarchy model (each object in the keep-alive list), the plan
// copy and paste, the icons and context menu (114) of ports, the enable table, the viewer launches, the
// plan commands, the broadcast commands, Properties and the port's configuration report. It keeps the
// selected ports only. GUI thread.
#pragma once

#include "Client/Aldmoor/CmdProc.h"
#include "Client/Aldmoor/Ports/PortRules.h"

#include <functional>
#include <memory>
#include <string>

class CMonitoringPlanUtilities;
class CMPReportAnimate;
class CServerInterfacePtr;
class IBroadcastEditCalls;
class IJbnPortPropertiesCalls;
class ITpcPasteCalls;
namespace Zephrin::Brenmarsh
{
class IMonitoringPlanEditPrx;
class IJBNPortPropertiesPrx;
class IQNBPropertiesPrx;
} // namespace Zephrin::Brenmarsh
namespace Zephrin::Pimbrook
{
class IHierarchyPrx;
}

class CJBNPortCmdProc final : public CCmdProc
{
public:
    // What a test gives in place of the front's objects, the tree and the session.
    struct Options
    {
        std::function<BOOL(long)> hasPrivilege; // none: the login session's cache
        bool bConnect = true;                   // create the servers' objects in CreateServerInterface
        // Used when bConnect is false (a test's stand-ins).
        std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> planEdit;
        std::shared_ptr<Zephrin::Pimbrook::IHierarchyPrx> hierarchy;
        // IBroadcastEdit of the broadcast commands and the properties dialog; none: the front's.
        std::function<std::unique_ptr<IBroadcastEditCalls>(HRESULT&)> broadcastFactory;
        // The property sheet's port properties and all-ports paste; none: over the processor's proxies.
        std::function<std::unique_ptr<IJbnPortPropertiesCalls>()> portProperties;
        std::function<std::unique_ptr<ITpcPasteCalls>()> tpcPaste;
        // The tree's parent lookup and the application's modem tables; unset members: the client's own.
        CBroadcastLookups lookups;
    };

    CJBNPortCmdProc();
    explicit CJBNPortCmdProc(Options options);
    ~CJBNPortCmdProc() override;

    void CreateServerInterface() override;
    void SetSelection(const CHierarchyElementArray& selection) override;
    BOOL IsCommandEnabled(UINT nID) override;
    void AppendContextMenu(QMenu& menu) override;
    void LoadImages(QList<QIcon>& images) override;
    int GetImageIndex(const CHierarchyElement& element, BOOL bVirtual) override;
    void AddToBroadcastList() override { OnAddToBroadcast(); }
    void WriteConfigReport(long lUid) override;

    const CHierarchyElementArray& GetSelection() const { return m_selection; }
    BOOL IsPlanCopied() const { return m_bPlanCopied; }
    // The interfaces without ownership (the property sheet, the test-point paste); null when missing.
    std::shared_ptr<Zephrin::Brenmarsh::IJBNPortPropertiesPrx> GetPortProperties() const;
    std::shared_ptr<Zephrin::Brenmarsh::IQNBPropertiesPrx> GetQnbProperties() const;
    std::shared_ptr<Zephrin::Pimbrook::IHierarchyPrx> GetHierarchy() const;
    std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> GetPlanEdit() const;

    // The commands (public for the tests' direct calls).
    void OnLiveView();
    void On3DView();
    void OnSpectrumAnalyzer();
    void OnDemodAnalyzer();
    void OnPerformanceHistory();
    void OnAlarmView();
    void OnCopyPlan();
    void OnPastePlan();
    void OnPlanEditor();
    void OnImportPlan();
    void OnExportPlan();
    void OnPlanReport();
    void OnAddToBroadcast();
    void OnRemoveFromBroadcast();
    void OnEditBroadcast();
    void OnProperties();

private:
    BOOL HasPrivilege(long lPrivilege) const;
    CBroadcastLookups Lookups() const;
    BOOL BroadcastEnabled(PortBroadcastCommand command) const;
    void RunBroadcast(PortBroadcastCommand command);
    std::unique_ptr<IBroadcastEditCalls> MakeBroadcast(HRESULT& hr) const;
    bool IsJbn3Port(long lUid) const;

    Options m_options;
    std::string m_strServerName;
    std::unique_ptr<CServerInterfacePtr> m_pQNBProperties;
    std::unique_ptr<CServerInterfacePtr> m_hierarchy;
    BOOL m_bPlanCopied = FALSE;
    std::unique_ptr<CMonitoringPlanUtilities> m_planUtilities;
    long m_lSeverity = 0;
    long m_lCardUID = 0;
    long m_lOnline = 0;
    long m_lEnabled = 0;
    std::string m_strPortName;
    std::unique_ptr<CServerInterfacePtr> m_pPortProperties;
    std::unique_ptr<CServerInterfacePtr> m_pJBNProperties;
    std::unique_ptr<CServerInterfacePtr> m_planEdit;
    long m_lUID = 0;
    std::unique_ptr<CMPReportAnimate> m_planReport;
    CHierarchyElementArray m_selection;
};

// The processors the client makes for the port type (PROC_JBN_PORT).
std::unique_ptr<CCmdProc> MakePortCmdProc();
