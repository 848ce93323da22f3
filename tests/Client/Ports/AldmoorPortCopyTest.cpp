// Copy and Paste of the port processor against the plan editing served by recording stand-ins in the test
// process (127.1.85.x): Paste is offered only after a copy that loaded, and a paste to a disabled port sends
// nothing.
#include "PlanModelFakes.h"

#include "Client/Aldmoor/Ports/JBNPortCmdProc.h"
#include "Client/Aldmoor/Ports/PortIds.h"
#include "Client/Aldmoor/Ports/PortStrings.h"
#include "Common/MessageBoxService.h"
#include "Common/UiMessageBoxService.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QTest>

using namespace zp::client::test::plans;

namespace
{
CHierarchyElement CopyPort(long lUid, long lEnabled = 1)
{
    CHierarchyElement e;
    e.SetType(ELEMENT_JBN_PORT);
    e.SetUid(lUid);
    e.SetParentUid(8550);
    e.SetEnabledState(lEnabled);
    e.SetOnlineState(1);
    e.SetName("Port " + std::to_string(lUid));
    return e;
}
} // namespace

class AldmoorPortCopyTest : public QObject
{
    Q_OBJECT

    CPlanFakeSite m_site;
    CUiMessageBoxService m_boxes;

    std::unique_ptr<CJBNPortCmdProc> Make()
    {
        CJBNPortCmdProc::Options o;
        o.bConnect = false;
        o.hasPrivilege = [](long) { return TRUE; };
        o.planEdit = m_site.PlanEdit();
        auto proc = std::make_unique<CJBNPortCmdProc>(std::move(o));
        proc->CreateServerInterface();
        return proc;
    }

private slots:
    void initTestCase()
    {
        AddPortStrings();
        SetMessageBoxService(&m_boxes);
        QVERIFY2(m_site.Start("127.1.85.40"), "the plan stand-ins in process");
        FakePlanPort source;
        source.meas[0] = PlanPoint(0, 15.0);
        source.meas[1] = PlanPoint(1, 25.0);
        m_site.plans->ports[8551] = source;
        FakePlanPort refused;
        refused.loadHr = static_cast<int>(0x80044005u);
        m_site.plans->ports[8552] = refused;
        m_site.plans->ports[8553] = FakePlanPort();
    }
    void cleanupTestCase()
    {
        m_site.Stop();
        SetMessageBoxService(nullptr);
    }

    // Mended: a copy whose load failed (its message shown) leaves Paste disabled; one that loaded enables
    // it, and a later failed copy disables it again.
    void PasteOnlyAfterACopyThatLoaded()
    {
        zp::ui::CRecordingUiService ui;
        auto proc = Make();
        proc->SetSelection({CopyPort(8552)});
        QVERIFY(proc->IsCommandEnabled(ID_PORT_COPY_PLAN));
        QVERIFY(!proc->IsCommandEnabled(ID_PORT_PASTE_PLAN));
        proc->OnCopyPlan();
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
        QVERIFY(!proc->IsPlanCopied());
        QVERIFY(!proc->IsCommandEnabled(ID_PORT_PASTE_PLAN));
        proc->SetSelection({CopyPort(8551)});
        proc->OnCopyPlan();
        QVERIFY(proc->IsPlanCopied());
        QVERIFY(proc->IsCommandEnabled(ID_PORT_PASTE_PLAN));
        proc->SetSelection({CopyPort(8552)});
        proc->OnCopyPlan();
        QVERIFY(!proc->IsCommandEnabled(ID_PORT_PASTE_PLAN));
    }

    // Paste onto one disabled port: its message (42731) and nothing sent; onto an enabled one: the plan.
    void PasteToADisabledPortSendsNothing()
    {
        zp::ui::CRecordingUiService ui;
        auto proc = Make();
        proc->SetSelection({CopyPort(8551)});
        proc->OnCopyPlan();
        const size_t nSaves = m_site.plans->saves.size();
        proc->SetSelection({CopyPort(8553, 0)});
        proc->OnPastePlan();
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
        QCOMPARE(ui.messageBoxes[0].text,
                 std::string("Can't paste Monitoring Plan to disabled port Port 8553."));
        QCOMPARE(m_site.plans->saves.size(), nSaves);
        proc->SetSelection({CopyPort(8553)});
        proc->OnPastePlan();
        QCOMPARE(m_site.plans->ports[8553].PresentCount(), 2);
    }
};

ZP_QTEST_SUITE(AldmoorPortCopy, AldmoorPortCopyTest)
#include "AldmoorPortCopyTest.moc"
