/*
 * Plays the server side of the alarm commands, the alarm setups and the hierarchy tree inside the
 * test process. Scripted results are taken from the front of their queues, one per call, and an
 * empty queue falls back to success or, for a verified write, to comparing versions.
 * CAlarmCommandRig builds a router, a tree that points to it and an alarm view that points to the
 * tree, then feeds and drives that view. ThroughTheWire stands apart and sends four ids through
 * the variant's wire form and back.
 */
#include "AlarmCommandsScripted.h"

#include "Client/Aldmoor/Alarms/AlarmListCtrlEx.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Remote/VariantWire.h"
#include "Ui/Dialog.h"

#include "ZpTypes.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QTimer>

namespace zp::client::test
{
namespace
{
// What a verified write gets when its edit version is no longer the current one.
constexpr HRESULT kScriptedChanged = static_cast<HRESULT>(0x80044021);

class CRigTreeCalls final : public CTreeServerCalls
{
public:
    HRESULT GetCardModel(long, std::string& strModel) override
    {
        strModel = "JBN1";
        return S_OK;
    }
    HRESULT GetSlotNumber(long, short& nSlot) override
    {
        nSlot = 2;
        return S_OK;
    }
    HRESULT GetUnitModel(long, std::string& strModel) override
    {
        strModel = "QNB";
        return S_OK;
    }
};
} // namespace

// Takes one ackReached entry per call and an ackResults entry only if the call got through. With
// ackReached {false, true} the first call returns E_FAIL unrecorded, and the second takes the
// first scripted result.
HRESULT CScriptedAlarmCommands::UpdateAckState(long lUid, long lEventType, long lAlarmId, long lLatched,
                                               bool& bReached)
{
    bReached = true;
    if (!ackReached.empty())
    {
        bReached = ackReached.front();
        ackReached.pop_front();
    }
    if (!bReached)
        return E_FAIL;
    acks.push_back({lUid, lEventType, lAlarmId, lLatched});
    if (ackResults.empty())
        return S_OK;
    const HRESULT hr = ackResults.front();
    ackResults.pop_front();
    return hr;
}

int CScriptedAlarmCommands::RunDialog(zp::ui::CDialog& dialog)
{
    ++nDialogs;
    if (!onDialog)
        return zp::ui::IDCANCEL;
    // Queued before DoModal, so it runs in the dialog's own loop. EndDialog follows the callback,
    // which lets a test read and click controls first, and makes DoModal return IDOK.
    QTimer::singleShot(0, &dialog,
                       [this, &dialog]
                       {
                           onDialog(dialog);
                           dialog.EndDialog(zp::ui::IDOK);
                       });
    return dialog.DoModal();
}

CScriptedAlarmSetups::CScriptedAlarmSetups()
{
    // Each kind gets its own number of records. The 2 is the level that untouched rows print as
    // Warning in the report tests.
    for (int nKind = 0; nKind < ALARM_SETUP_KINDS; ++nKind)
        server[static_cast<size_t>(nKind)].assign(static_cast<size_t>(AlarmSetupSize(nKind)),
                                                  CAlarmSetupRecord{1, 2, {}});
}

HRESULT CScriptedAlarmSetups::Connect(int nKind)
{
    const HRESULT hr = connectResults[static_cast<size_t>(nKind)];
    connected[static_cast<size_t>(nKind)] = SUCCEEDED(hr);
    return hr;
}

HRESULT CScriptedAlarmSetups::GetAlarmSetup(int nKind, int nSize, long& lEditVersion,
                                            CAlarmSetupArray& setups)
{
    if (FAILED(getResult))
        return getResult;
    lEditVersion = versions[static_cast<size_t>(nKind)];
    setups = server[static_cast<size_t>(nKind)];
    // The caller's size wins: a longer setup is cut and a shorter one filled up with default
    // records.
    setups.resize(static_cast<size_t>(nSize));
    return S_OK;
}

HRESULT CScriptedAlarmSetups::SetAlarmSetup(int nKind, const CAlarmSetupArray& setups)
{
    writes.push_back("Set" + std::to_string(nKind));
    HRESULT hr = S_OK;
    if (!setResults.empty())
    {
        hr = setResults.front();
        setResults.pop_front();
    }
    if (SUCCEEDED(hr))
    {
        server[static_cast<size_t>(nKind)] = setups;
        // A stored write makes older edit versions stale. From version 1, one Set leads to 2, and
        // a Verify that still carries 1 gets kScriptedChanged.
        ++versions[static_cast<size_t>(nKind)];
    }
    return hr;
}

HRESULT CScriptedAlarmSetups::VerifyAndSetAlarmSetup(int nKind, long lEditVersion,
                                                     const CAlarmSetupArray& setups)
{
    writes.push_back("Verify" + std::to_string(nKind));
    HRESULT hr = lEditVersion == versions[static_cast<size_t>(nKind)] ? S_OK : kScriptedChanged;
    // A scripted result overrides the version check in both directions, so a scripted S_OK stores
    // the setup even with a stale version.
    if (!verifyResults.empty())
    {
        hr = verifyResults.front();
        verifyResults.pop_front();
    }
    if (SUCCEEDED(hr))
    {
        server[static_cast<size_t>(nKind)] = setups;
        ++versions[static_cast<size_t>(nKind)];
    }
    return hr;
}

HRESULT CScriptedAlarmSetups::GetFullAddressList(int nSize, std::vector<CAlarmAddress>& out, int& nRequired,
                                                 int& nResult)
{
    listSizes.push_back(nSize);
    if (FAILED(listResult))
        return listResult;
    nRequired = static_cast<int>(addresses.size());
    // Too small a buffer is not a failed call: it returns S_OK with the reason in nResult. With 3
    // addresses and nSize 2 the caller gets nRequired 3 and an empty list, and can ask again.
    if (nRequired > nSize)
    {
        nResult = ALARM_CALL_BUFFER_TOO_SMALL;
        out.clear();
        return S_OK;
    }
    nResult = ALARM_CALL_OK;
    out = addresses;
    return S_OK;
}

CAlarmCommandRig::CAlarmCommandRig(std::set<long> privileges)
{
    // Must come before the view is made, as the view asks for the clear right only then.
    calls->privileges = std::move(privileges);
    GetHierarchyTable().Clear();
    CCommandRouter::Services services;
    // The router grants everything, so what a test withholds is withheld through the scripted
    // calls.
    services.hasPrivilege = [](long) { return TRUE; };
    services.checkPrivilegeNow = services.hasPrivilege;
    services.securityToken = [] { return 7L; };
    router = std::make_unique<CCommandRouter>(std::move(services),
                                              [](CCommandRouter::Processor) { return nullptr; });
    CHierarchyFormView::Options treeOptions;
    treeOptions.bConnect = false;
    treeOptions.calls = std::make_unique<CRigTreeCalls>();
    treeOptions.router = router.get();
    treeOptions.version = {2, 7, 0};
    tree = std::make_unique<CHierarchyFormView>(nullptr, std::move(treeOptions));
    tree->OnInitialUpdate();
    // Parents are added before their children, and the system element names itself as its parent.
    tree->NotifyAdd(kRigSystem, kRigSystem, ELEMENT_SYSTEM, 1, 1, 1, 0, 0, "System");
    tree->NotifyAdd(kRigUnit, kRigSystem, ELEMENT_QNB, 1, 1, 1, 0, 0, "Unit");
    tree->NotifyAdd(kRigCard, kRigUnit, ELEMENT_JBN, 1, 1, 1, 0, 0, "JBN 2");
    tree->NotifyAdd(kRigPortA, kRigCard, ELEMENT_JBN_PORT, 1, 1, 1, 0, 0, "JBN 2 Port 1");
    tree->NotifyAdd(kRigPortB, kRigCard, ELEMENT_JBN_PORT, 1, 1, 1, 0, 0, "JBN 2 Port 2");
    CAlarmFormListView::Options options;
    options.bConnect = false;
    options.tree = tree.get();
    options.nAllAlarms = 1;
    options.calls = calls;
    view = std::make_unique<CAlarmFormListView>(nullptr, std::move(options));
    view->OnInitialUpdate();
    view->resize(700, 240);
    view->show();
}

CAlarmCommandRig::~CAlarmCommandRig()
{
    // The view holds a plain pointer to the tree, and the tree one to the router. They therefore
    // go in that order, with the router last as a member.
    view.reset();
    tree.reset();
    GetHierarchyTable().Clear();
}

int CAlarmCommandRig::Add(long lId, long lUid, int nSeverity, const std::string& event, long lAck,
                          long lLatched, int nEvent)
{
    // Indexed directly by nSeverity, which must be 0 to 5.
    static const char* severities[6] = {"None", "Cleared", "Warning", "Minor", "Major", "Critical"};
    CAlarmNode node;
    node.m_lAlarmId = lId;
    node.m_lUID = lUid;
    node.m_nCurrentType = nSeverity;
    node.m_nHighestType = nSeverity;
    node.m_strCurrentType = severities[nSeverity];
    node.m_strHighestType = severities[nSeverity];
    node.m_strSource = lUid == kRigUnit ? "Unit" : (lUid == kRigPortA ? "JBN 2 Port 1" : "JBN 2 Port 2");
    node.m_strEvent = event;
    node.m_nEvent = nEvent;
    node.m_lAck = lAck;
    node.m_lAckRequired = lLatched;
    // 06:00 on a fixed day plus one second per id, so alarm 7 is raised at 06:00:07 and different
    // ids have different times.
    node.m_AlarmTime.SetOleDate(46000.25 + lId / 86400.0);
    view->ActiveAlarm(node);
    return view->List().FindAlarmRow(lId);
}

void CAlarmCommandRig::Select(const std::vector<int>& rows)
{
    QItemSelectionModel* selection = view->List().selectionModel();
    // Clears first, so a call replaces the selection. The Select flag below then adds row after
    // row, which allows several at once.
    selection->clear();
    for (const int nRow : rows)
        selection->select(view->List().model()->index(nRow, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

bool CAlarmCommandRig::Enabled(UINT nID)
{
    QAction action;
    action.setData(static_cast<int>(nID));
    // Starts disabled, so a true result can only come from the view's update.
    action.setEnabled(false);
    zp::ui::CCmdUI ui(&action);
    ui.DoUpdate(*view);
    return action.isEnabled();
}

CWireIds ThroughTheWire(const long ids[4])
{
    CWireIds got;
    VARIANT sent;
    if (FAILED(MakeEnhancedAlarmIds(ids, &sent)))
        return got;
    std::shared_ptr<Zephrin::Types::Variant> wire;
    // The result is kept until sent has been cleared, so the variant is freed whether or not the
    // conversion worked. Any failure in this function returns no ids, which the caller's
    // comparison then catches.
    const HRESULT hr = zp::remote::VariantToWire(sent, wire);
    (void)VariantClear(&sent);
    if (FAILED(hr))
        return got;
    VARIANT arrived;
    if (FAILED(zp::remote::VariantFromWire(wire, &arrived)))
        return got;
    got.vt = arrived.vt;
    if ((arrived.vt & VT_ARRAY) != 0 && arrived.parray != nullptr)
    {
        got.elementSize = SafeArrayGetElemsize(arrived.parray);
        // Stays -1 if the bound cannot be read, and the loop below then runs zero times.
        LONG upper = -1;
        (void)SafeArrayGetUBound(arrived.parray, 1, &upper);
        void* data = nullptr;
        // The elements are read as 32-bit integers, hence the size check first. A cast to long
        // would depend on the platform, as long has 8 bytes on some.
        if (got.elementSize == 4 && SUCCEEDED(SafeArrayAccessData(arrived.parray, &data)))
        {
            for (LONG i = 0; i <= upper; ++i)
                got.ids.push_back(static_cast<const std::int32_t*>(data)[i]);
            (void)SafeArrayUnaccessData(arrived.parray);
        }
    }
    (void)VariantClear(&arrived);
    return got;
}
} // namespace zp::client::test
