// The command router against fake processors that record what reaches them and answer their enable rules
// from a table: routing by the first selected element, the router's own commands and its update rules.
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Common/UiMessageBoxService.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAction>
#include <QIcon>
#include <QList>

#include <set>
#include <string>
#include <vector>

namespace
{
constexpr UINT kRouterTestCommand = 32807; // routed to the processors, judged by the router's update

struct RouterRig;

class CFakeCmdProc : public CCmdProc
{
public:
    CFakeCmdProc(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log)
    {
        // Every command of the router's update list has a handler here, so that the rules decide alone.
        for (const UINT nID : CCommandRouter::UpdateCommandIds())
            OnCommand(nID, [this] { Note("command"); });
    }
    void CreateServerInterface() override { Note("create"); }
    void SetSelection(const CHierarchyElementArray& selection) override { m_selection = selection; }
    BOOL IsCommandEnabled(UINT nID) override
    {
        Note("judge");
        return m_vetoes.count(nID) ? FALSE : TRUE;
    }
    void LoadImages(QList<QIcon>& images) override
    {
        for (int i = 0; i < m_nIcons; ++i)
            images.push_back(QIcon());
    }
    int GetImageIndex(const CHierarchyElement& element, BOOL bVirtual) override
    {
        return static_cast<int>(element.GetState()) + (bVirtual ? 100 : 0);
    }
    void UpdateFirmwarePackage() override { Note("firmware"); }
    void RestoreQnb() override { Note("restore"); }
    void DeleteSelected() override { Note("delete"); }
    void AddToBroadcastList() override { Note("broadcast"); }
    HRESULT ResetQNB(long nToken, long nUid) override
    {
        Note("reset " + std::to_string(nToken) + " " + std::to_string(nUid));
        return m_hrReset;
    }

    void Note(const std::string& what) { m_log.push_back(m_name + " " + what); }

    std::string m_name;
    std::vector<std::string>& m_log;
    CHierarchyElementArray m_selection;
    std::set<UINT> m_vetoes;
    int m_nIcons = 0;
    HRESULT m_hrReset = S_OK;
};

CHierarchyElement Element(DWORD type, DWORD uid, DWORD word4 = 0, DWORD word7 = 0)
{
    CHierarchyElement element;
    element.SetWord(3, type);
    element.SetWord(4, word4);
    element.SetWord(7, word7);
    element.SetWord(8, uid);
    element.m_strName = "element " + std::to_string(uid);
    return element;
}

struct RouterRig
{
    std::vector<std::string> log;
    std::set<long> privileges{PRIV_REBOOT_NETWORK_ELEMENT};
    CFakeCmdProc* procs[CCommandRouter::PROC_COUNT] = {};
    std::unique_ptr<CCommandRouter> router;

    RouterRig()
    {
        static const char* const names[] = {"qnb", "zda", "yd", "jbn", "port"};
        CCommandRouter::Services services;
        services.hasPrivilege = [this](long p) { return privileges.count(p) ? TRUE : FALSE; };
        services.checkPrivilegeNow = [](long) { return TRUE; };
        services.securityToken = [] { return 77L; };
        router = std::make_unique<CCommandRouter>(std::move(services),
                                                  [this](CCommandRouter::Processor which)
                                                  {
                                                      auto proc =
                                                          std::make_unique<CFakeCmdProc>(names[which], log);
                                                      procs[which] = proc.get();
                                                      return proc;
                                                  });
    }
    // The item's state after one update, from the given state.
    bool Update(UINT nID, bool bBefore)
    {
        QAction action;
        action.setData(nID);
        action.setEnabled(bBefore);
        zp::ui::CCmdUI ui(&action);
        ui.DoUpdate(*router);
        return action.isEnabled();
    }
};
} // namespace

class RouterTest : public QObject
{
    Q_OBJECT

private slots:
    // The processors' server interfaces are made in the order unit, modem, card, port (not the system's);
    // CopyElementsOfType keeps one type, whole and in order.
    void constructionAndCopy()
    {
        RouterRig rig;
        QCOMPARE(rig.log,
                 (std::vector<std::string>{"qnb create", "zda create", "jbn create", "port create"}));
        CHierarchyElementArray source = {Element(3, 1), Element(1, 2), Element(3, 3, 4, 5)};
        source[2].m_strModel = "M";
        source[2].m_strParentModel = "P";
        CHierarchyElementArray out = {Element(0, 9)};
        CCmdProc::CopyElementsOfType(source, out, 3);
        QCOMPARE(out.size(), size_t(2));
        QCOMPARE(out[0].GetUid(), DWORD(1));
        QCOMPARE(out[1].GetUid(), DWORD(3));
        QCOMPARE(out[1].GetState(), DWORD(4));
        QCOMPARE(out[1].GetFirmwareStatus(), DWORD(5));
        QCOMPARE(out[1].m_strModel, std::string("M"));
        QCOMPARE(out[1].m_strParentModel, std::string("P"));
    }

    // Nothing selected: no processor is called, items keep their state, the router's commands do nothing
    // and the commands of the targets after it still run.
    void emptySelection()
    {
        RouterRig rig;
        rig.log.clear();
        struct Next : zp::ui::CCmdTarget
        {
            int n = 0;
            Next()
            {
                OnCommand(ID_LOCATE_DEVICE, [this] { ++n; });
            }
        } next;
        rig.router->SetNextCmdTarget(&next);
        for (const UINT nID : CCommandRouter::UpdateCommandIds())
            if (nID != ID_LOCATE_DEVICE)
                for (const bool bBefore : {false, true})
                    QCOMPARE(rig.Update(nID, bBefore), bBefore);
        QCOMPARE(rig.Update(ID_REBOOT, true), true);
        for (const UINT nID : {ID_CONFIG_REPORT, ID_UPDATE_FIRMWARE, ID_DELETE, ID_REBOOT,
                               ID_ADD_TO_BROADCAST_LIST, ID_RESTORE_QNB})
            QVERIFY(rig.router->RouteCommand(nID));
        QVERIFY(!rig.router->RouteCommand(kRouterTestCommand));
        QVERIFY(rig.router->RouteCommand(ID_LOCATE_DEVICE));
        QCOMPARE(next.n, 1);
        // ... and the update of a command a later target handles is that target's.
        QVERIFY(rig.Update(ID_LOCATE_DEVICE, false));
        QVERIFY(rig.log.empty());
    }

    // Commands go to the processor of the first element's type; each processor keeps its own elements.
    void routesByFirstElement()
    {
        RouterRig rig;
        rig.router->SetSelection({Element(3, 10), Element(1, 11)});
        rig.log.clear();
        QVERIFY(rig.router->RouteCommand(kRouterTestCommand));
        QCOMPARE(rig.log, (std::vector<std::string>{"port command"}));
        // Every processor is handed the router's whole copy (and keeps its own type itself).
        for (const CFakeCmdProc* proc : rig.procs)
            QCOMPARE(proc->m_selection.size(), size_t(2));
        QVERIFY(!rig.Update(ID_PROPERTIES, true));

        const struct
        {
            DWORD type;
            const char* proc;
        } types[] = {{0, "yd"}, {1, "qnb"}, {2, "jbn"}, {3, "port"}, {5, "zda"}, {6, "zda"}};
        for (const auto& t : types)
        {
            rig.router->SetSelection({Element(t.type, 1)});
            rig.log.clear();
            QVERIFY(rig.router->RouteCommand(kRouterTestCommand));
            QCOMPARE(rig.log, (std::vector<std::string>{std::string(t.proc) + " command"}));
        }
        rig.router->SetSelection({Element(4, 1)});
        rig.log.clear();
        QVERIFY(!rig.router->RouteCommand(kRouterTestCommand));
        QVERIFY(rig.log.empty());
    }

    // The shared update rules, case by case (selection as type, word 4, word 7).
    void updateRules()
    {
        struct Case
        {
            const char* what;
            std::vector<CHierarchyElement> selection;
            bool bPrivilege;
            UINT nID;
            bool bEnabled;
        };
        const Case cases[] = {
            {"one unit, state 1", {Element(1, 1, 1)}, true, ID_REBOOT, true},
            {"one unit, state 1, no right", {Element(1, 1, 1)}, false, ID_REBOOT, false},
            {"one unit, state 0", {Element(1, 1, 0)}, true, ID_REBOOT, false},
            {"two units", {Element(1, 1, 1), Element(1, 2, 1)}, true, ID_REBOOT, false},
            {"one card", {Element(2, 1, 1)}, true, ID_REBOOT, false},
            {"unit and port", {Element(1, 1), Element(3, 2)}, true, ID_SNAPSHOTS, true},
            {"unit alone", {Element(1, 1)}, true, ID_SNAPSHOTS, false},
            {"port alone", {Element(3, 1)}, true, ID_SNAPSHOTS, true},
            {"system alone", {Element(0, 1)}, true, ID_SNAPSHOTS, true},
            {"two units, one state 1", {Element(1, 1), Element(1, 2, 1)}, true, ID_UPDATE_FIRMWARE, false},
            {"unit and card", {Element(1, 1), Element(2, 2)}, true, ID_UPDATE_FIRMWARE, false},
            {"two units", {Element(1, 1), Element(1, 2)}, true, ID_UPDATE_FIRMWARE, true},
            {"one element", {Element(2, 1)}, true, ID_PROPERTIES, true},
            {"firmware status",
             {Element(1, 1), Element(2, 2), Element(3, 3, 0, 1)},
             true,
             ID_LOCATE_DEVICE,
             false},
            {"firmware status", {Element(3, 3, 0, 1)}, true, ID_PROPERTIES, false},
            {"locate", {Element(1, 1), Element(2, 2)}, true, ID_LOCATE_DEVICE_BY_NAME, true},
        };
        for (const Case& c : cases)
        {
            RouterRig rig;
            if (!c.bPrivilege)
                rig.privileges.clear();
            rig.router->SetSelection(c.selection);
            for (const bool bBefore : {false, true})
                QVERIFY2(rig.Update(c.nID, bBefore) == c.bEnabled, c.what);
        }

        // With a firmware status, nothing but the processors' judgement and that rule is looked at.
        RouterRig rig;
        rig.privileges = {8};
        rig.router->SetSelection({Element(3, 3, 0, 1)});
        QVERIFY(!rig.Update(ID_DEFAULT_BROADCAST_PROPERTIES, true));
        rig.router->SetSelection({Element(3, 3)});
        rig.procs[CCommandRouter::PROC_YD]->m_vetoes = {ID_DEFAULT_BROADCAST_PROPERTIES};
        QVERIFY(rig.Update(ID_DEFAULT_BROADCAST_PROPERTIES, false)); // privilege 8 overrides
        rig.privileges.clear();
        QVERIFY(!rig.Update(ID_DEFAULT_BROADCAST_PROPERTIES, true));
    }

    // An item the rules enable but that no target handles is disabled.
    void unhandledDisabled()
    {
        RouterRig rig;
        rig.router->SetSelection({Element(4, 1)}); // no processor for type 4: nothing handles Properties
        QVERIFY(!rig.Update(ID_PROPERTIES, true));
        struct Next : zp::ui::CCmdTarget
        {
            Next()
            {
                OnCommand(ID_PROPERTIES, [] {});
            }
        } next;
        rig.router->SetNextCmdTarget(&next);
        QVERIFY(rig.Update(ID_PROPERTIES, false));
    }

    // An item is enabled only when all five processors allow it, each asked in the order unit, modem,
    // system, card, port.
    void processorsJudge()
    {
        for (int veto = -1; veto < CCommandRouter::PROC_COUNT; ++veto)
        {
            RouterRig rig;
            rig.router->SetSelection({Element(3, 1)});
            if (veto >= 0)
                rig.procs[veto]->m_vetoes = {kRouterTestCommand};
            rig.log.clear();
            QCOMPARE(rig.Update(kRouterTestCommand, veto >= 0), veto < 0);
            QCOMPARE(rig.log, (std::vector<std::string>{"qnb judge", "zda judge", "yd judge", "jbn judge",
                                                        "port judge"}));
        }
    }

    // Delete asks the unit processor, then the card's, then the modem's; ports are never deleted. The
    // passed-on commands reach their processors.
    void routerCommands()
    {
        RouterRig rig;
        rig.router->SetSelection({Element(5, 2), Element(3, 4), Element(1, 1)});
        rig.log.clear();
        QVERIFY(rig.router->RouteCommand(ID_DELETE));
        QCOMPARE(rig.log, (std::vector<std::string>{"qnb delete", "zda delete"}));

        rig.log.clear();
        QVERIFY(rig.router->RouteCommand(ID_UPDATE_FIRMWARE)); // first element a modem: nothing
        QVERIFY(rig.router->RouteCommand(ID_ADD_TO_BROADCAST_LIST));
        QVERIFY(rig.router->RouteCommand(ID_RESTORE_QNB));
        rig.router->SetSelection({Element(1, 1)});
        QVERIFY(rig.router->RouteCommand(ID_UPDATE_FIRMWARE));
        QCOMPARE(rig.log, (std::vector<std::string>{"port broadcast", "qnb restore", "qnb firmware"}));
    }

    // Reboot: Yes resets the first unit through the unit processor with the session's token; a failure is
    // shown; No does nothing.
    void reboot()
    {
        RouterRig rig;
        rig.router->SetSelection({Element(1, 42, 1)});
        zp::ui::CRecordingUiService ui;
        CUiMessageBoxService boxes;
        SetMessageBoxService(&boxes);
        ui.QueueAnswer(zp::ui::IDNO);
        ui.QueueAnswer(zp::ui::IDYES);
        ui.QueueAnswer(zp::ui::IDYES);
        rig.log.clear();
        QVERIFY(rig.router->RouteCommand(ID_REBOOT));
        QVERIFY(rig.log.empty());
        QVERIFY(rig.router->RouteCommand(ID_REBOOT));
        QCOMPARE(rig.log, (std::vector<std::string>{"qnb reset 77 42"}));
        QCOMPARE(ui.messageBoxes.size(), size_t(2));
        QVERIFY(ui.messageBoxes[0].text.find("Rebooting the QNB takes approximately 2 minutes.") == 0);
        rig.procs[CCommandRouter::PROC_QNB]->m_hrReset = E_FAIL;
        QVERIFY(rig.router->RouteCommand(ID_REBOOT));
        QCOMPARE(ui.messageBoxes.size(), size_t(4)); // the question and the server error
        SetMessageBoxService(nullptr);
    }

    // The image bases in the order system, unit, modem, card, port; a type without processor gives 0.
    void images()
    {
        RouterRig rig;
        const int icons[] = {2, 3, 4, 1, 5}; // yd, qnb, zda, jbn, port
        const CCommandRouter::Processor order[] = {CCommandRouter::PROC_YD, CCommandRouter::PROC_QNB,
                                                   CCommandRouter::PROC_ZDA, CCommandRouter::PROC_JBN,
                                                   CCommandRouter::PROC_JBN_PORT};
        for (int i = 0; i < 5; ++i)
            rig.procs[order[i]]->m_nIcons = icons[i];
        QList<QIcon> images;
        images.push_back(QIcon()); // one already there
        rig.router->LoadImages(images);
        QCOMPARE(images.size(), qsizetype(16));
        const std::vector<int>& bases = rig.router->GetImageBases();
        QCOMPARE(bases.size(), size_t(70));
        QCOMPARE(std::vector<int>(bases.begin(), bases.begin() + 6), (std::vector<int>{1, 3, 6, 10, 11, 0}));
        QCOMPARE(rig.router->GetImageIndex(Element(0, 1, 1)), 2);
        QCOMPARE(rig.router->GetImageIndex(Element(1, 1, 1)), 4);
        QCOMPARE(rig.router->GetImageIndex(Element(5, 1, 1)), 7);
        QCOMPARE(rig.router->GetImageIndex(Element(6, 1, 1)), 107);
        QCOMPARE(rig.router->GetImageIndex(Element(2, 1, 1)), 11);
        QCOMPARE(rig.router->GetImageIndex(Element(3, 1, 1)), 12);
        QCOMPARE(rig.router->GetImageIndex(Element(4, 1, 1)), 0);
    }
};

ZP_QTEST_SUITE(AldmoorCommandsRouter, RouterTest)
#include "RouterTest.moc"
