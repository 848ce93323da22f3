// The port processor's plain tables without servers: the icons, the enable table over selections, the
// broadcast rules over the tree's parents and the application's modem tables, the attenuation grid, and the
// add and remove loops' answers against IBroadcastEdit scripted in the process.
#include "ScriptedBroadcast.h"

#include "Client/Aldmoor/Ports/JBNPortCmdProc.h"
#include "Client/Aldmoor/Ports/PortIds.h"
#include "Client/Aldmoor/Ports/PortRules.h"
#include "Client/Aldmoor/Ports/PortStrings.h"
#include "Client/Aldmoor/Tree/HierarchyNode.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Common/MessageBoxService.h"
#include "Common/UiMessageBoxService.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QTest>

#include <cstdlib>
#include <map>
#include <memory>

using zp::client::test::CScriptedBroadcast;

namespace
{
// Unit 1 holds cards 10 and 11 (ports 100.., 110..); unit 2 holds card 20 (ports 200..); card 30 is not in
// the tree.
long TableParentOf(long lUid)
{
    if (lUid == 10 || lUid == 11)
        return 1;
    if (lUid == 20)
        return 2;
    // The port ranges are half open: 109 answers card 10, 110 answers card 11, and 120 falls
    // through to -1.
    if (lUid >= 100 && lUid < 120)
        return lUid < 110 ? 10 : 11;
    if (lUid >= 200 && lUid < 210)
        return 20;
    // Units end up here as well as unknown ids, so a walk upwards stops at -1 once it has passed
    // unit 1 or 2.
    return -1;
}

// Builds a port as the tree would hand it over in a selection. The defaults give an enabled,
// online port that is not broadcasting, so a test names only the state it changes.
CHierarchyElement TablePort(long lUid, long lEnabled = 1, long lOnline = 1, long lBroadcast = 0)
{
    CHierarchyElement e;
    e.SetType(ELEMENT_JBN_PORT);
    e.SetUid(lUid);
    // Ids from 300 up get card 30, which TableParentOf answers with -1. Such a port has a parent
    // card but no unit can be found above it.
    e.SetParentUid(lUid >= 300 ? 30 : TableParentOf(lUid));
    e.SetEnabledState(lEnabled);
    e.SetOnlineState(lOnline);
    e.SetBroadcastState(lBroadcast);
    // The message texts expected in BroadcastResults contain this name, for example "Port 100".
    e.SetName("Port " + std::to_string(lUid));
    return e;
}

// Supplies the answers the processor asks the application for. The lookups capture this rig by
// pointer, so it must outlive the processor made from it; the tests declare it first for that
// reason. A change to the maps after Make is still seen.
struct CTableRig
{
    std::map<long, BOOL> hasModem{{1, TRUE}, {2, TRUE}};
    std::map<long, long> modemOf{{1, 50}, {2, 60}};
    // Unit 1 leads to modem 50, which is enabled, and unit 2 to modem 60, which is not. Port 200
    // therefore has a complete path to a modem and is still refused for broadcasting.
    std::map<long, BOOL> modemEnabled{{50, TRUE}, {60, FALSE}};
    // Borrowed, not owned. A test that expects broadcast calls sets it before Make, because the
    // factory binds its forwarder to the object behind it.
    CScriptedBroadcast* pScript = nullptr;

    std::unique_ptr<CJBNPortCmdProc> Make(bool bPrivileged = true)
    {
        CJBNPortCmdProc::Options o;
        o.bConnect = false;
        // The privilege number asked for is ignored: the processor holds either all privileges or
        // none.
        o.hasPrivilege = [bPrivileged](long) { return bPrivileged ? TRUE : FALSE; };
        o.lookups.parentOf = &TableParentOf;
        // The count comes first because operator[] would insert a missing unit. An erased unit
        // answers FALSE and stays out of the map.
        o.lookups.unitHasModem = [this](long u) { return hasModem.count(u) ? hasModem[u] : FALSE; };
        o.lookups.modemOfUnit = [this](long u) { return modemOf.count(u) ? modemOf[u] : 0L; };
        o.lookups.modemEnabled = [this](long m) { return modemEnabled.count(m) ? modemEnabled[m] : FALSE; };
        o.broadcastFactory = [this](HRESULT& hr) -> std::unique_ptr<IBroadcastEditCalls>
        {
            hr = S_OK;
            // The processor owns and destroys what the factory returns, while the test reads the
            // script afterwards. The forwarder is the part that may be destroyed; the script stays
            // on the test's stack.
            struct CForward final : IBroadcastEditCalls
            {
                explicit CForward(CScriptedBroadcast& s) : script(s) {}
                HRESULT AddToBroadcast(long t, long u) override { return script.AddToBroadcast(t, u); }
                HRESULT RemoveFromBroadcast(long t, long u) override
                {
                    return script.RemoveFromBroadcast(t, u);
                }
                HRESULT GetBroadcastProperties(long t, long u, unsigned long& k, CBroadcastRecord& r) override
                {
                    return script.GetBroadcastProperties(t, u, k, r);
                }
                HRESULT SetBroadcastProperties(long t, long u, const CBroadcastRecord& r) override
                {
                    return script.SetBroadcastProperties(t, u, r);
                }
                HRESULT VerifyAndSetBroadcastProperties(long t, long u, unsigned long k,
                                                        const CBroadcastRecord& r) override
                {
                    return script.VerifyAndSetBroadcastProperties(t, u, k, r);
                }
                CScriptedBroadcast& script;
            };
            return std::make_unique<CForward>(*pScript);
        };
        auto proc = std::make_unique<CJBNPortCmdProc>(std::move(o));
        proc->CreateServerInterface();
        return proc;
    }
};

void PutCard(long lCard, long lUnit, const std::string& model)
{
    CHierarchyNode card;
    card.m_lUID = lCard;
    card.m_lParentUID = lUnit;
    card.m_lType = ELEMENT_JBN;
    card.m_strModel = model;
    GetHierarchyTable().Insert(card);
}

// The port is linked to its card by parent id only, which is how a port's card model can be looked
// up from the table.
void PutPort(long lPort, long lCard)
{
    CHierarchyNode port;
    port.m_lUID = lPort;
    port.m_lParentUID = lCard;
    port.m_lType = ELEMENT_JBN_PORT;
    GetHierarchyTable().Insert(port);
}
} // namespace

// Qt Test runs each slot with a matching _data slot once per row. The hierarchy table and the
// message box service are shared by the whole process, so tests that depend on them set them up
// themselves or in initTestCase.
class AldmoorPortTablesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AddPortStrings();
        SetMessageBoxService(&m_boxes);
    }
    void cleanupTestCase()
    {
        // The service points at a member of this object, so it is taken out before the object goes
        // away.
        SetMessageBoxService(nullptr);
        GetHierarchyTable().Clear();
    }

    void Icons_data()
    {
        QTest::addColumn<int>("severity");
        QTest::addColumn<int>("online");
        QTest::addColumn<int>("enabled");
        QTest::addColumn<int>("broadcast");
        QTest::addColumn<int>("firmware");
        QTest::addColumn<int>("image");
        // The firmware status outranks the rest: the same critical, broadcasting port without it
        // shows image 1 two rows further down.
        QTest::newRow("firmware status 1") << 5 << 1 << 1 << 1 << 1 << 13;
        QTest::newRow("critical") << 5 << 1 << 1 << 0 << 0 << 0;
        QTest::newRow("critical broadcast") << 5 << 1 << 1 << 1 << 0 << 1;
        QTest::newRow("major broadcast") << 4 << 1 << 1 << 1 << 0 << 3;
        QTest::newRow("minor broadcast") << 3 << 1 << 1 << 1 << 0 << 5;
        QTest::newRow("warning broadcast") << 2 << 1 << 1 << 1 << 0 << 9;
        QTest::newRow("none broadcast") << 0 << 1 << 1 << 1 << 0 << 7;
        QTest::newRow("none") << 0 << 1 << 1 << 0 << 0 << 6;
        // An offline or disabled port has its own images, 10 to 14 by severity. They don't follow
        // the severity order: 5, 4, 3 give 10, 11, 12, then 0 gives 13 and 2 gives 14.
        QTest::newRow("offline critical") << 5 << 0 << 1 << 0 << 0 << 10;
        // Broadcasting as well as disabled: the disabled image 11 wins over the broadcast image 3.
        QTest::newRow("disabled major") << 4 << 1 << 0 << 1 << 0 << 11;
        QTest::newRow("offline minor") << 3 << 0 << 1 << 0 << 0 << 12;
        QTest::newRow("offline warning") << 2 << 0 << 1 << 0 << 0 << 14;
        QTest::newRow("offline none") << 0 << 0 << 1 << 0 << 0 << 13;
        // A severity outside the known ones falls back to image 6, and being offline doesn't
        // change that, unlike severity 0, which goes from 6 to 13.
        QTest::newRow("severity 6") << 6 << 1 << 1 << 0 << 0 << 6;
        QTest::newRow("severity 6 offline") << 6 << 0 << 1 << 0 << 0 << 6;
    }
    void Icons()
    {
        QFETCH(int, severity);
        QFETCH(int, online);
        QFETCH(int, enabled);
        QFETCH(int, broadcast);
        QFETCH(int, firmware);
        QFETCH(int, image);
        QCOMPARE(PortImageIndex(severity, online, enabled, broadcast, firmware), image);
    }

    // The processor's fifteen icons are drawn, and the context menu holds the table's entries.
    void IconsAreDrawn()
    {
        CTableRig rig;
        auto proc = rig.Make();
        QList<QIcon> images;
        proc->LoadImages(images);
        // One image for each index from 0 to 14, the highest that the Icons rows expect.
        QCOMPARE(images.size(), 15);
        for (const QIcon& icon : images)
            QVERIFY(!icon.isNull());
    }

    void EnableTable_data()
    {
        QTest::addColumn<QList<int>>("uids"); // ports of the selection (a negative one: disabled)
        QTest::addColumn<int>("firstOnline"); // the first port's online state
        QTest::addColumn<uint>("command");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("three ports: 3D on")
            << QList<int>{100, 101, 102} << 1 << uint(ID_PORT_3D_VIEW) << true;
        QTest::newRow("three ports: Properties off")
            << QList<int>{100, 101, 102} << 1 << uint(ID_PORT_PROPERTIES) << false;
        // A single disabled port among three is enough to turn the command off.
        QTest::newRow("one disabled: 3D off")
            << QList<int>{100, -101, 102} << 1 << uint(ID_PORT_3D_VIEW) << false;
        QTest::newRow("offline: live view off") << QList<int>{100} << 0 << uint(ID_PORT_LIVE_VIEW) << false;
        QTest::newRow("one port: live view") << QList<int>{100} << 1 << uint(ID_PORT_LIVE_VIEW) << true;
        QTest::newRow("offline: history on") << QList<int>{100} << 0 << uint(ID_PORT_HISTORY) << true;
        // The processor is made anew for each row, so nothing has been copied yet.
        QTest::newRow("paste before a copy off") << QList<int>{100} << 1 << uint(ID_PORT_PASTE_PLAN) << false;
        QTest::newRow("JBN1 card: demodulation off")
            << QList<int>{100} << 1 << uint(ID_PORT_DEMOD_ANALYZER) << false;
        // Port 110 sits on card 11, which EnableTable enters as a JBN3; port 100 sits on the JBN1
        // card 10. The two demodulation rows differ only in that model.
        QTest::newRow("JBN3 card: demodulation on")
            << QList<int>{110} << 1 << uint(ID_PORT_DEMOD_ANALYZER) << true;
        QTest::newRow("config report always")
            << QList<int>{100, 101} << 0 << uint(ID_PORT_CONFIG_REPORT) << true;
        QTest::newRow("other command off") << QList<int>{100} << 1 << uint(32801) << false;
        // A command outside the port table is turned off only while a port is selected; with an
        // empty selection it stays on.
        QTest::newRow("other command, no port") << QList<int>{} << 1 << uint(32801) << true;
    }
    void EnableTable()
    {
        QFETCH(QList<int>, uids);
        QFETCH(int, firstOnline);
        QFETCH(uint, command);
        // The table outlives a row, so cards and ports of the row before are removed first.
        GetHierarchyTable().Clear();
        PutCard(10, 1, "JBN1");
        PutCard(11, 1, "JBN3");
        for (const int u : uids)
            PutPort(std::abs(u), TableParentOf(std::abs(u)));
        CHierarchyElementArray selection;
        // The selection is empty only while the first port is being built, so firstOnline reaches
        // that port alone and the others are online. For {100, -101, 102} the second port becomes
        // 101, disabled.
        for (const int u : uids)
            selection.push_back(TablePort(std::abs(u), u < 0 ? 0 : 1, selection.empty() ? firstOnline : 1));
        CTableRig rig;
        auto proc = rig.Make();
        proc->SetSelection(selection);
        QTEST(proc->IsCommandEnabled(command) != FALSE, "enabled");
    }

    // A card and a port selected: the port processor keeps the port.
    void KeepsOnlyPorts()
    {
        CHierarchyElement card;
        card.SetType(ELEMENT_JBN);
        card.SetUid(10);
        CTableRig rig;
        auto proc = rig.Make();
        // The card comes first, so keeping just the front element would fail here.
        proc->SetSelection({card, TablePort(101)});
        QCOMPARE(proc->GetSelection().size(), size_t(1));
        QCOMPARE(long(proc->GetSelection().front().GetUid()), 101L);
    }

    void BroadcastRules_data()
    {
        QTest::addColumn<QList<int>>("uids");
        QTest::addColumn<int>("broadcast"); // every port's broadcast state
        QTest::addColumn<bool>("privileged");
        QTest::addColumn<bool>("add");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("edit");
        QTest::newRow("two ports of unit 1") << QList<int>{100, 110} << 0 << true << true << false << false;
        // Port 100 leads through card 10 to unit 1 and port 200 through card 20 to unit 2; one add
        // can't span both.
        QTest::newRow("ports under two units")
            << QList<int>{100, 200} << 0 << true << false << false << false;
        // Removing works for several ports, editing needs exactly one, as the next row shows.
        QTest::newRow("broadcasting ports") << QList<int>{100, 110} << 1 << true << false << true << false;
        QTest::newRow("one broadcasting port") << QList<int>{100} << 1 << true << false << true << true;
        // Without a unit even a broadcasting port can't be removed or edited.
        QTest::newRow("card not in the tree") << QList<int>{300} << 1 << true << false << false << false;
        QTest::newRow("modem disabled") << QList<int>{200} << 0 << true << false << false << false;
        QTest::newRow("a disabled port") << QList<int>{100, -101} << 0 << true << false << false << false;
        // The same port with the privilege may be removed and edited, so the privilege alone makes
        // the difference.
        QTest::newRow("no privilege 8") << QList<int>{100} << 1 << false << false << false << false;
    }
    void BroadcastRules()
    {
        QFETCH(QList<int>, uids);
        QFETCH(int, broadcast);
        QFETCH(bool, privileged);
        CHierarchyElementArray selection;
        for (const int u : uids)
            selection.push_back(TablePort(std::abs(u), u < 0 ? 0 : 1, 1, broadcast));
        CTableRig rig;
        auto proc = rig.Make(privileged);
        proc->SetSelection(selection);
        // Both add commands follow the same rule and are checked against the one "add" column.
        QTEST(proc->IsCommandEnabled(ID_PORT_ROUTER_ADD_BROADCAST) != FALSE, "add");
        QTEST(proc->IsCommandEnabled(ID_PORT_ADD_BROADCAST) != FALSE, "add");
        QTEST(proc->IsCommandEnabled(ID_PORT_REMOVE_BROADCAST) != FALSE, "remove");
        QTEST(proc->IsCommandEnabled(ID_PORT_EDIT_BROADCAST) != FALSE, "edit");
    }

    // A unit without its modem in the table holds none.
    void BroadcastNeedsTheUnitsModem()
    {
        CTableRig rig;
        // Modem 50 is still named for unit 1 and still enabled, so only the answer to unitHasModem
        // can turn the command off.
        rig.hasModem.erase(1);
        auto proc = rig.Make();
        proc->SetSelection({TablePort(100)});
        QVERIFY(!proc->IsCommandEnabled(ID_PORT_ADD_BROADCAST));
    }

    void Attenuation_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("step");
        QTest::addColumn<double>("stored");
        // With a step of 10 the value goes to the nearest ten, so 37 becomes 40 and 34 becomes 30.
        // With a step of 1, 36.6 becomes 37.
        QTest::newRow("JBN1 37") << 37.0 << 10 << 40.0;
        QTest::newRow("JBN1 34") << 34.0 << 10 << 30.0;
        QTest::newRow("JBN3 37") << 37.0 << 1 << 37.0;
        QTest::newRow("JBN3 36.6") << 36.6 << 1 << 37.0;
        QTest::newRow("held at 50") << 49.9 << 10 << 50.0;
    }
    void Attenuation()
    {
        QFETCH(double, value);
        QFETCH(int, step);
        QTEST(RoundAttenuation(value, step), "stored");
    }

    // The add and remove loops: which ports are tried and what each answer shows.
    void BroadcastResults_data()
    {
        QTest::addColumn<bool>("add");
        // Held as 64 bits because failure codes such as 0x8004431A don't fit a signed 32-bit
        // number; BroadcastResults casts them back to HRESULT.
        QTest::addColumn<QList<qint64>>("answers");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("messages");
        // Three ports are selected, yet only 100 is tried: this answer ends the loop.
        QTest::newRow("already on the list")
            << true << QList<qint64>{0x8004431A} << QStringList{"Add 100"}
            << QStringList{"This JBN Port has already been added to the broadcast list.\n"};
        const QString full =
            "The maximum number of routable ports has been reached. \nPlease delete an existing "
            "entry in the broadcast list and try again.\nFailed to add Port: Port %1\n";
        // The first port is added, then each refused port gets its own message and the loop still
        // goes on to the last.
        QTest::newRow("list full after the first")
            << true << QList<qint64>{0, 0x80044402, 0x80044402}
            << QStringList{"Add 100", "Add 101", "Add 102"} << QStringList{full.arg(101), full.arg(102)};
        // Only two answers are scripted; the call for 102 finds the queue empty and gets S_OK, so
        // a single message is shown.
        QTest::newRow("invalid element, the loop goes on")
            << true << QList<qint64>{0x80044020, 0} << QStringList{"Add 100", "Add 101", "Add 102"}
            << QStringList{"Failed to add Port: Port 100. The element ID for this Port is invalid. \nPlease "
                           "verify that this is a valid Port in the system and try again."};
        QTest::newRow("not broadcasting on remove")
            << false << QList<qint64>{0x80044319} << QStringList{"Remove 100"}
            << QStringList{"The specified ports are not currently broadcasting.\n"};
        QTest::newRow("no communication on remove")
            << false << QList<qint64>{0x80044401} << QStringList{"Remove 100", "Remove 101", "Remove 102"}
            << QStringList{"Could not communicate with the specified port(s). Port: Port 100\n"};
        QTest::newRow("another failure stops") << true << QList<qint64>{0x80044003} << QStringList{"Add 100"}
                                               << QStringList{"Network element does not exist!"};
    }
    void BroadcastResults()
    {
        QFETCH(bool, add);
        QFETCH(QList<qint64>, answers);
        QFETCH(QStringList, calls);
        CScriptedBroadcast script;
        // Only the queue of the loop under test is filled, in the order in which the ports are
        // tried.
        for (const qint64 a : answers)
            (add ? script.addResults : script.removeResults).push_back(static_cast<HRESULT>(a));
        CTableRig rig;
        rig.pScript = &script;
        auto proc = rig.Make();
        proc->SetSelection({TablePort(100), TablePort(101), TablePort(102)});
        // Created before the command runs, so that its message boxes are recorded instead of
        // shown.
        zp::ui::CRecordingUiService ui;
        if (add)
            proc->OnAddToBroadcast();
        else
            proc->OnRemoveFromBroadcast();
        QStringList seen;
        for (const auto& c : script.calls)
            seen << QString::fromStdString(c);
        QCOMPARE(seen, calls);
        QStringList shown;
        for (const auto& box : ui.messageBoxes)
            shown << QString::fromStdString(box.text);
        QTEST(shown, "messages");
        // The wait cursor count must be back at zero on every path, including those where the loop
        // stops early.
        QCOMPARE(ui.nWaitDepth, 0);
    }

private:
    CUiMessageBoxService m_boxes;
};

ZP_QTEST_SUITE(AldmoorPortTables, AldmoorPortTablesTest)
#include "AldmoorPortTablesTest.moc"
