// The command router: behind the device tree in the command routing, it keeps the tree's selection, owns
// one command processor per element type and hands each command, update request, context menu and icon
// question to the processor of the first selected element's type; the commands that span types
// (configuration report, firmware update, delete, reboot, add to broadcast, restore) are its own. Created
// once after the login, destroyed at exit. Main (GUI) thread.
#pragma once

#include "Client/Aldmoor/CmdProc.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class CCommandRouter : public zp::ui::CCmdTarget
{
public:
    // The five processors, in the order the router builds them.
    enum Processor
    {
        PROC_QNB,
        PROC_ZDA,
        PROC_YD,
        PROC_JBN,
        PROC_JBN_PORT,
        PROC_COUNT
    };
    // Makes a processor; null (or no factory) gives the base, which handles nothing and allows everything.
    using ProcessorFactory = std::function<std::unique_ptr<CCmdProc>(Processor)>;

    // What the router asks of the session and of later parts of the client.
    struct Services
    {
        std::function<BOOL(long)> hasPrivilege;      // from the privilege cache
        std::function<BOOL(long)> checkPrivilegeNow; // asks the security server
        std::function<long()> securityToken;
        // The device/port configuration report over the selection; none: nothing runs.
        std::function<void(const CHierarchyElementArray&)> configReport;
    };

    explicit CCommandRouter(Services services, const ProcessorFactory& factory = {});
    ~CCommandRouter() override;

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, zp::ui::AFX_CMDHANDLERINFO* pHandlerInfo) override;

    void SetSelection(const CHierarchyElementArray& selection);
    const CHierarchyElementArray& GetSelection() const { return m_selection; }
    void AppendContextMenu(QMenu& menu);
    // The base table, then the processors' icons: system, control unit, modem, card, port.
    void LoadImages(QList<QIcon>& images);
    // The group base of the type plus the processor's index; 0 for a type without processor.
    int GetImageIndex(const CHierarchyElement& element);
    const std::vector<int>& GetImageBases() const { return m_imageBases; }
    // The command that adds a control unit (32801), for the control-unit processor.
    void OnNewQnb();
    CCmdProc& GetQnbCmdProc() { return *m_processors[PROC_QNB]; }
    CCmdProc& GetProcessor(Processor which) { return *m_processors[which]; }

    // The target before the router in the routing (the device tree, whose own commands come first): the
    // rule that disables an item no target handles asks from there. Null: from the router.
    void SetFrontTarget(zp::ui::CCmdTarget* pFront) { m_pFront = pFront; }

    // The commands whose update is the router's (OnUpdateCommandUI).
    static const std::vector<UINT>& UpdateCommandIds();

private:
    // The processor for an element type; null for a type without one.
    CCmdProc* ProcessorForType(DWORD type);
    void OnConfigReport();
    void OnUpdateFirmware();
    void OnDelete();
    void OnReboot();
    void OnUpdateReboot(zp::ui::CCmdUI* pCmdUI);
    void OnAddToBroadcastList();
    void OnRestoreQnb();
    void OnUpdateCommandUI(zp::ui::CCmdUI* pCmdUI);

    Services m_services;
    CHierarchyElementArray m_selection;
    std::array<std::unique_ptr<CCmdProc>, PROC_COUNT> m_processors;
    std::vector<int> m_imageBases;
    zp::ui::CCmdTarget* m_pFront = nullptr;
};

// The processors' factory of the process (the base processors until their issues install theirs).
const CCommandRouter::ProcessorFactory& GetCmdProcFactory();
void SetCmdProcFactory(CCommandRouter::ProcessorFactory factory);
