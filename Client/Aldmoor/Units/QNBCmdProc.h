// The control-unit nodes' command processor (element type 1): the client's long-lived link to the central
// server's QNBManager (properties and management, and restore from server 2.4.0 on; each object in the
// keep-alive list), the icons and context menu (111) of control units, the enable table, Properties (the
// unit's sheet), Delete, Update Firmware (the package summary and upgrade), the unit's configuration
// report and New Headend Controller (the wizard). It keeps the selected control units only. GUI thread.
#pragma once

#include "Client/Aldmoor/Cards/CardCalls.h"
#include "Client/Aldmoor/CmdProc.h"

#include <functional>
#include <memory>
#include <string>

class IQnbManagementCalls;
class IQnbPropertiesCalls;
class IQnbPackageCalls;

class CQNBCmdProc final : public CCmdProc
{
public:
    // What a test gives in place of the front's objects and the session.
    struct Options
    {
        std::function<BOOL(long)> hasPrivilege; // none: the login session's cache
        std::unique_ptr<IQnbPropertiesCalls> properties;
        std::unique_ptr<IQnbManagementCalls> management;
        bool bRestore = false;
        std::unique_ptr<IQnbRestoreCalls> restore; // the restore interface (bRestore without one: none)
        bool bConnect = true;                      // create the front's objects in CreateServerInterface
        // The firmware package interface; none: the front's QNBManager.
        std::function<std::unique_ptr<IQnbPackageCalls>(HRESULT&)> packageFactory;
        std::function<HRESULT(long, std::string&)> qnb2Version;
    };

    CQNBCmdProc();
    explicit CQNBCmdProc(Options options);
    ~CQNBCmdProc() override;

    void CreateServerInterface() override;
    void SetSelection(const CHierarchyElementArray& selection) override;
    BOOL IsCommandEnabled(UINT nID) override;
    void AppendContextMenu(QMenu& menu) override;
    void LoadImages(QList<QIcon>& images) override;
    int GetImageIndex(const CHierarchyElement& element, BOOL bVirtual) override;
    void UpdateFirmwarePackage() override;
    void DeleteSelected() override;
    void WriteConfigReport(long lUid) override;
    HRESULT ResetQNB(long nToken, long nUid) override;
    void RestoreQnb() override;

    // The management interface without ownership (the reboot, the clock synchronisation, the card and
    // modem wizards); null when its creation failed.
    IQnbManagementCalls* GetQnbManagement() const { return m_pQnbManagement.get(); }
    IQnbPropertiesCalls* GetQnbProperties() const { return m_pQnbProperties.get(); }
    const CHierarchyElementArray& GetSelection() const { return m_arrSelection; }

    void OnNewQnb();
    void OnProperties();
    void OnNewJbn();

private:
    BOOL HasPrivilege(long lPrivilege) const;

    Options m_options;
    std::unique_ptr<IQnbPropertiesCalls> m_pQnbProperties;
    std::unique_ptr<IQnbManagementCalls> m_pQnbManagement;
    std::unique_ptr<IQnbRestoreCalls> m_pQnbRestore;
    bool m_bHaveRestore = false;
    CHierarchyElementArray m_arrSelection;
};

// The processors the client makes when no test installed a factory: the control units' for PROC_QNB, the
// cards' for PROC_JBN, the modems' for PROC_ZDA, the ports' for PROC_JBN_PORT.
std::unique_ptr<CCmdProc> MakeClientCmdProc(int which);
