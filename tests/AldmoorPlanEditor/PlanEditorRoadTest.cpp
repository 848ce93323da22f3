// The plan editor on the real road: the site's servers, a headless simulated unit (127.1.86.101) with a card
// in slot 2 taken up through the central server, the client logged in as admin in the test process. The
// editor connects to the front itself; each saved plan is read back from the simulated card through the
// generated stubs.
#include "AldmoorRoadSite.h"
#include "PlanEditorTestSupport.h"
#include "RunWhenShown.h"
#include "TakenUnitSite.h"
#include "UiTesting.h"

#include "Client/Aldmoor/PlanEditor/MonitoringPlanDlg.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorIds.h"
#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Common/ListCtrlEx.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/JBN1MONPLANSVR.h"
#include "Remote/Activation.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertySheet.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibPlans.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <ctime>
#include <fstream>

using namespace zp::client::test;
using namespace zp::client::test::planeditor;

namespace
{
constexpr const char* kEditorRoadUnit = "127.1.86.101";
// The class that initTestCase activates on localhost to obtain the IJBNProperties proxy.
constexpr CLSID kEditorRoadCardManager = MakeGuid("{E1E1F601-5464-11D1-B74D-00A0C909E2DC}");

// The enabled frequencies the simulated card holds for one port of its card in slot 2, ascending.
std::vector<double> EditorRoadCardPlan(int port)
{
    // Stays empty when no client can be made, when the call fails and when no frequency is
    // enabled, so callers cannot tell these apart. They poll for exact contents or a known size
    // instead.
    std::vector<double> freqs;
    CLIENT* client = zp::device::CreateDeviceClient(kEditorRoadUnit, JBN1MONPLANSVR, 1);
    if (!client)
        return freqs;
    // The card is addressed by slot 2 and the port's zero-based index, not by the port UID the
    // editor uses: index 0 here belongs to m_unit.ports[0].
    JBN1PortIdStc id{2, static_cast<u_short>(port)};
    // Must start zeroed: XDR decoding allocates an array only where it finds a null pointer, and
    // would otherwise write through whatever the pointer held.
    JBN1RetMeasConfigStc got{};
    if (jbn1monplansvr_monplangetmeasconfig_1(&id, &got, client) == RPC_SUCCESS)
    {
        for (u_int i = 0; i < got.Meas.Meas_len; ++i)
            if (got.Meas.Meas_val[i].nEnabled != 0)
                freqs.push_back(got.Meas.Meas_val[i].dwFreq);
        // Sorting lets callers compare with an ascending literal whatever order the card returns.
        std::sort(freqs.begin(), freqs.end());
        // Releases the arrays that decoding allocated inside got. The frequencies have been copied
        // out by now.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_JBN1RetMeasConfigStc), reinterpret_cast<char*>(&got));
    }
    clnt_destroy(client);
    return freqs;
}
} // namespace

// Runs the real dialog against the started site. initTestCase builds the chain once, and the tests
// share the unit, the plan edit interface and the harness, whose recorded message boxes they
// inspect. Each test works on a port of its own (indexes 0, 1, 3 and 2), so a plan left behind by
// one does not disturb the next. The helpers change plans through CMonitoringPlan directly,
// outside the dialog under test.
class AldmoorPlanEditorRoadTest : public QObject, protected CAldmoorRoadSite
{
    Q_OBJECT

    CClientTestSite::CTakenUnit m_unit;
    // Keeps the activated card manager object for the whole suite. It is released only after the
    // utilities and the global properties interface have been dropped.
    std::shared_ptr<zp::remote::CRemoteObject> m_cardObject;
    // Source of the plan edit interface for every load and save made outside the dialog.
    std::unique_ptr<CMonitoringPlanUtilities> m_utilities;

    // The port's plan emptied and switched off, as the model does it.
    bool EmptyRoadPlan(int port)
    {
        CMonitoringPlan plan;
        if (!plan.GetLatest(port, m_utilities->GetPlanEdit(), TRUE))
            return false;
        CMonitoringPlanIter present(plan, CMonitoringPlanIter::MP_ITER_PRESENT);
        // Next() gives a negative index at the end. Deletion happens while iterating, so
        // DeleteMeasurement must leave the indexes still to be visited valid.
        for (int i = present.Next(); i >= 0; i = present.Next())
            plan.DeleteMeasurement(i);
        // The leading 0 switches monitoring off. The flag after it is set to 1, which
        // OtherClientSave relies on to have something to change.
        plan.SetHeaderInfo(0, 1, 1, 1, 1, 1);
        return SUCCEEDED(plan.Save(port, m_utilities->GetPlanEdit(), TRUE));
    }
    // Another client's save of the port's plan: a requires-clear flag changed.
    bool OtherClientSave(int port)
    {
        // A plan object of its own, loaded afresh, so an editor that is already open keeps the
        // older version it read.
        CMonitoringPlan plan;
        if (!plan.GetLatest(port, m_utilities->GetPlanEdit(), TRUE))
            return false;
        // Only counts as a change if the stored flag is 1, as EmptyRoadPlan leaves it. On a port
        // where it is already 0 the plan stays unmodified and the helper returns false.
        plan.SetHeaderInfo(0, 0, 1, 1, 1, 1);
        return plan.IsModified() && SUCCEEDED(plan.Save(port, m_utilities->GetPlanEdit(), TRUE));
    }
    // Opens the editor on a port UID and runs act while the dialog is shown, returning the
    // dialog's result code. A failing QVERIFY inside act returns from that lambda only, so the
    // caller still goes on to its own checks.
    int RunRoadEditor(int port, const std::function<void(CMonitoringPlanDlg&)>& act)
    {
        CMonitoringPlanDlg dlg;
        dlg.m_lPortUID = port;
        dlg.m_strPortLabel = "Port " + std::to_string(port);
        int result = -1;
        if (!RunWhenShown(
                dlg, [&] { act(dlg); }, &result))
            return -100 - result;
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(StartRoadSite());
        QVERIFY(m_site->TakeUpUnit(kEditorRoadUnit, {}, m_unit));
        QVERIFY(StartRoadHarness("AldmoorPlanEditorRoad"));
        // The tree fills while events are processed, so this waits up to 60 seconds. Index 7 lies
        // above the indexes 0 to 3 that the tests open.
        QVERIFY2(EventuallyWithEvents([&] { return GetHierarchyTable().Contains(m_unit.ports[7]); },
                                      std::chrono::seconds(60)),
                 "the device tree holds the card's ports");
        zp::remote::RemoteQI qi{"IJBNProperties", nullptr, E_NOINTERFACE};
        QCOMPARE(zp::remote::CreateInstanceEx(kEditorRoadCardManager, "localhost", 1, &qi, &m_cardObject),
                 S_OK);
        // The unchecked cast asks the remote side nothing about the type, so it rests on the
        // activation compared with S_OK just before.
        SetJbnPropertiesInterface(Ice::uncheckedCast<B::IJBNPropertiesPrx>(qi.itf));
        m_utilities = std::make_unique<CMonitoringPlanUtilities>();
        QVERIFY(m_utilities->GetPlanEdit() != nullptr);
    }
    void cleanupTestCase()
    {
        // Taken down in the reverse order of initTestCase: the utilities, then the global proxy,
        // then the card object, and only then the harness and the site they talk to.
        m_utilities.reset();
        SetJbnPropertiesInterface(nullptr);
        m_cardObject.reset();
        StopRoadHarness();
        StopRoadSite();
    }
    // The tests look at the first box or expect none, so a box left from an earlier test would be
    // taken for their own.
    void init() { m_harness->Ui().messageBoxes.clear(); }

    // The server-made plan emptied: the editor opens with Enable Monitoring disabled, New adds the first
    // measurement and switches monitoring on, Save reloads with its version and the card holds the plan.
    void newMeasurementSavedToTheCard()
    {
        const int port = m_unit.ports[0];
        // Shows that the server has put its plan on the card, so that emptying the port really
        // removes something.
        QVERIFY(EditorRoadCardPlan(0).size() > 200); // the server's own plan
        QVERIFY(EmptyRoadPlan(port));
        const int result =
            RunRoadEditor(port,
                          [&](CMonitoringPlanDlg& dlg)
                          {
                              QVERIFY(dlg.GetList()->GetItemCount() == 0);
                              QVERIFY(!dlg.GetMonitoringBox()->isEnabled());
                              QVERIFY(dlg.IsCommandEnabled(ID_PLAN_NEW));
                              // The handler has to be registered before the command, because
                              // OnCommand does not return until the modal dialog it opens has been
                              // closed.
                              OnNextModal(
                                  [&](QWidget* w)
                                  {
                                      auto* d = static_cast<zp::ui::CDialog*>(w);
                                      auto* edit = static_cast<QLineEdit*>(d->GetDlgItem(IDC_MEAS_FREQ));
                                      edit->selectAll();
                                      // Deliberately off the 5 kHz grid: 22.5024 / 0.005 is
                                      // 4500.48, which rounds to 4500 steps, so the card must end
                                      // up with 22.5.
                                      QTest::keyClicks(edit, "22.5024");
                                      static_cast<QPushButton*>(d->GetDlgItem(zp::ui::IDOK))->click();
                                  },
                                  &dlg);
                              dlg.OnCommand(ID_PLAN_NEW);
                              QVERIFY(dlg.GetMonitoringBox()->isChecked());
                              // An unnamed findChild returns the first label it meets, so these
                              // checks need the version label to stay the first QLabel found in
                              // the dialog.
                              const QString before = dlg.findChild<QLabel*>()->text();
                              dlg.OnCommand(ID_PLAN_SAVE);
                              const auto& boxes = m_harness->Ui().messageBoxes;
                              // The message argument may be evaluated even when the check passes,
                              // so the ternary keeps front() away from an empty list.
                              QVERIFY2(boxes.empty(), boxes.empty() ? "" : boxes.front().text.c_str());
                              QVERIFY(!dlg.IsCommandEnabled(ID_PLAN_SAVE));
                              QVERIFY(dlg.findChild<QLabel*>()->text().startsWith("Version: "));
                              QVERIFY(dlg.findChild<QLabel*>()->text() != before);
                              dlg.OnCommand(ID_PLAN_CLOSE);
                          });
        QCOMPARE(result, int(zp::ui::IDOK));
        QVERIFY(EventuallyWithEvents([&] { return EditorRoadCardPlan(0) == std::vector<double>{22.5}; },
                                     std::chrono::seconds(20)));
    }

    // A second client saves meanwhile: Save shows 42850 and Close then asks nothing.
    void concurrentSave()
    {
        const int port = m_unit.ports[1];
        QVERIFY(EmptyRoadPlan(port));
        const int result =
            RunRoadEditor(port,
                          [&](CMonitoringPlanDlg& dlg)
                          {
                              // Saved while the editor is open, so the editor's copy is out of
                              // date before its own Save.
                              QVERIFY(OtherClientSave(port));
                              // setChecked does not emit clicked, so the handler is called
                              // directly. This gives Save a change to send.
                              dlg.GetMonitoringBox()->setChecked(true);
                              dlg.OnMonitoringBox();
                              dlg.OnCommand(ID_PLAN_SAVE);
                              const auto& boxes = m_harness->Ui().messageBoxes;
                              QVERIFY(!boxes.empty());
                              QVERIFY2(boxes.front().text.find("Another user has altered") == 0,
                                       boxes.front().text.c_str());
                              // boxes refers to the live list, so the count is copied before
                              // Close. A question asked by Close would raise it.
                              const size_t shown = boxes.size();
                              dlg.OnCommand(ID_PLAN_CLOSE);
                              QCOMPARE(boxes.size(), shown);
                          });
        QCOMPARE(result, int(zp::ui::IDOK));
    }

    // New Series up to 249 points greys New Series, a 250th measurement greys New as well, and the card
    // holds all of them after Save; the Frequency heading's direction is there again when the editor opens
    // next; Options and Edit Default enable Save and reach the server.
    void seriesToTheLimitSortOptionsAndDefault()
    {
        const int port = m_unit.ports[3];
        QVERIFY(EmptyRoadPlan(port));
        // Replaces the text of a line edit in the given dialog. The casts are unchecked, so id
        // must name a QLineEdit.
        auto type = [](QWidget* w, int id, const char* text)
        {
            auto* edit = static_cast<QLineEdit*>(static_cast<zp::ui::CDialog*>(w)->GetDlgItem(id));
            edit->selectAll();
            QTest::keyClicks(edit, text);
        };
        auto ok = [](QWidget* w)
        { static_cast<QPushButton*>(static_cast<zp::ui::CDialog*>(w)->GetDlgItem(zp::ui::IDOK))->click(); };
        RunRoadEditor(port,
                      [&](CMonitoringPlanDlg& dlg)
                      {
                          OnNextModal(
                              [&](QWidget* w)
                              {
                                  // From 5 to 54.6 in steps of 0.2 is 49.6 / 0.2 = 248 steps,
                                  // hence 249 points, one short of the 250 a plan may hold.
                                  type(w, IDC_SERIES_START, "5");
                                  type(w, IDC_SERIES_STOP, "54.6");
                                  type(w, IDC_SERIES_STEP, "0.2");
                                  ok(w);
                              },
                              &dlg);
                          dlg.OnCommand(ID_PLAN_NEW_SERIES);
                          QCOMPARE(dlg.GetList()->GetItemCount(), 249);
                          QVERIFY(!dlg.IsCommandEnabled(ID_PLAN_NEW_SERIES));
                          QVERIFY(dlg.IsCommandEnabled(ID_PLAN_NEW));
                          OnNextModal(
                              [&](QWidget* w)
                              {
                                  type(w, IDC_MEAS_FREQ, "60");
                                  ok(w);
                              },
                              &dlg);
                          dlg.OnCommand(ID_PLAN_NEW);
                          QCOMPARE(dlg.GetList()->GetItemCount(), 250);
                          QVERIFY(!dlg.IsCommandEnabled(ID_PLAN_NEW));
                          QVERIFY(!dlg.IsCommandEnabled(ID_PLAN_NEW_SERIES));
                          // 60 is the highest frequency in the plan, so finding it in row 0 shows
                          // that this click put the list in descending order. Ascending order
                          // would show 5 there.
                          dlg.OnColumnClick(1);
                          QCOMPARE(dlg.GetList()->GetItemText(0, 1), std::string("60.000"));
                          OnNextModal(
                              [&](QWidget* w)
                              {
                                  // EmptyRoadPlan stored this flag as 1, so one click clears it.
                                  // It is read back below as a4 == 0.
                                  static_cast<QCheckBox*>(
                                      static_cast<zp::ui::CDialog*>(w)->GetDlgItem(IDC_OPTIONS_CLEAR_4))
                                      ->click();
                                  ok(w);
                              },
                              &dlg);
                          dlg.OnCommand(ID_PLAN_OPTIONS);
                          OnNextModal(
                              [&](QWidget* w)
                              {
                                  type(w, IDC_MEAS_DWELL, "44");
                                  ok(w);
                              },
                              &dlg);
                          dlg.OnCommand(ID_PLAN_EDIT_DEFAULT);
                          QVERIFY(dlg.IsCommandEnabled(ID_PLAN_SAVE));
                          dlg.OnCommand(ID_PLAN_SAVE);
                          QVERIFY(!dlg.IsCommandEnabled(ID_PLAN_SAVE));
                          dlg.OnCommand(ID_PLAN_CLOSE);
                      });
        QVERIFY(EventuallyWithEvents([&] { return EditorRoadCardPlan(3).size() == 250; },
                                     std::chrono::seconds(20)));
        // A separate object loaded from the server, so the values below come from what was saved
        // and not from the editor's memory.
        CMonitoringPlan stored;
        QVERIFY(stored.GetLatest(port, m_utilities->GetPlanEdit(), FALSE));
        std::string version, creator, modifier;
        std::time_t changed = 0;
        long a1 = 0, a2 = 0, a3 = 0, a4 = 0, ai = 0, enabled = 0;
        stored.GetHeaderInfo(version, creator, changed, modifier, a1, a2, a3, a4, ai, enabled);
        QCOMPARE(a4, 0L);
        // EmptyRoadPlan had stored 0, so the editor switched monitoring on while measurements were
        // being added.
        QCOMPARE(enabled, 1L);
        QCOMPARE(stored.GetDefaultMeasurement().GetRecord()->dwellTime, 44);
        // This is a new dialog object, so the descending order must have been kept somewhere
        // outside the first one.
        RunRoadEditor(port, [&](CMonitoringPlanDlg& dlg)
                      { QCOMPARE(dlg.GetList()->GetItemText(0, 1), std::string("60.000")); });
    }

    // A history export in the viewer's form replaces the plan, and Save puts it on the card.
    void planFromHistorySavedToTheCard()
    {
        const int port = m_unit.ports[2];
        QTemporaryDir dir;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the editor reads it. Binary mode keeps the CRLF pairs as written. The byte order
        // mark's last hex escape ends at the P; a heading starting with a digit or a letter from A
        // to F would be read as part of it.
        std::ofstream(dir.filePath("one.csv").toStdString(), std::ios::binary)
            << "\xEF\xBB\xBFPort 3\r\n12/19/2026 - 12/20/2026\r\nTime Window Summary\r\n"
               "Frequency (MHz),10,20.5,30.0024,\r\nAverage (dBuV),40,45,50,\r\n";
        RunRoadEditor(
            port,
            [&](CMonitoringPlanDlg& dlg)
            {
                // The port is not emptied first, so the import has the server's measurements to
                // replace.
                QVERIFY(dlg.GetList()->GetItemCount() > 0);
                // The answer and the file name are queued ahead, because the command runs the
                // whole exchange before it returns.
                m_harness->Ui().QueueAnswer(zp::ui::IDYES);
                m_harness->Ui().QueueFileName(dir.filePath("one.csv").toStdString());
                OnNextModal(
                    [&](QWidget* w)
                    {
                        auto* sheet = static_cast<zp::ui::CPropertySheet*>(w);
                        static_cast<QPushButton*>(sheet->GetActivePage()->GetDlgItem(1577))->click();
                        // The number of Next clicks has to follow the wizard's pages: Finish is
                        // pressed on the page that five clicks lead to.
                        for (int i = 0; i < 5; ++i)
                            sheet->GetButton(zp::ui::ID_WIZNEXT)->click();
                        sheet->GetButton(zp::ui::ID_WIZFINISH)->click();
                    },
                    &dlg);
                dlg.OnCommand(ID_PLAN_FROM_HISTORY);
                QVERIFY(!m_harness->Ui().messageBoxes.empty());
                QVERIFY(m_harness->Ui().messageBoxes.front().text.find("Creating a monitoring plan") == 0);
                // One measurement for each of the three frequency columns, with none of the
                // earlier ones left.
                QCOMPARE(dlg.GetList()->GetItemCount(), 3);
                dlg.OnCommand(ID_PLAN_SAVE);
                dlg.OnCommand(ID_PLAN_CLOSE);
            });
        QVERIFY(EventuallyWithEvents(
            [&] {
                // 30.0024 / 0.005 is 6000.48, so the third frequency is stored as 30.0, while 10
                // and 20.5 already lie on the grid.
                return EditorRoadCardPlan(2) == std::vector<double>{10.0, 20.5, 30.0};
            },
            std::chrono::seconds(20)));
    }
};

ZP_QTEST_SUITE(AldmoorPlanEditorRoad, AldmoorPlanEditorRoadTest)
#include "PlanEditorRoadTest.moc"
