// The add's progress (CAddQnbAnimate) against a control-unit manager scripted in the test process: the
// answers the real central server cannot be made to give, each with what the dialog ends with and shows.
#include "ScriptedUnit.h"

#include "Client/Aldmoor/Units/AddQnbAnimate.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Common/MessageBoxService.h"
#include "Common/UiMessageBoxService.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "Ui/StringTable.h"
#include "UiTesting.h"

#include <QTest>

using zp::client::test::CScriptedUnit;

namespace
{
struct CAnimateRun
{
    int nCode = 0;
    std::vector<std::string> messages;
    long lNewUid = 0;
};

Zephrin::Brenmarsh::QNBCOMMPROP TypedAddress(const std::string& address)
{
    Zephrin::Brenmarsh::QNBCOMMPROP comm{};
    comm.connectionType = 3;
    comm.IPAddress = address;
    return comm;
}

// Runs the progress as the wizard does (ticks of 2 s); announced: the unit the tree announces meanwhile.
CAnimateRun RunAdd(CScriptedUnit& unit, long announced = 0)
{
    zp::ui::CRecordingUiService ui;
    CAddQnbAnimate animate;
    animate.SetParameters(&unit, &unit, TypedAddress("10.1.2.3"), 0);
    animate.SetModelFetcher([](long) {});
    animate.m_lAddedQnbUID = announced;
    CAnimateRun run;
    run.nCode = animate.Run(209, "Connecting to QNB", CAddQnbAnimate::kTickSeconds, FALSE, FALSE);
    for (const auto& box : ui.messageBoxes)
        run.messages.push_back(box.text);
    run.lNewUid = animate.m_lNewUid;
    return run;
}
} // namespace

class AldmoorUnitAnimateTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AddUnitStrings();
        SetMessageBoxService(&m_boxes);
    }
    void cleanupTestCase() { SetMessageBoxService(nullptr); }

    // S_OK: IDOK with the UID AddQNB returned, whatever unit the tree announced last.
    void AddedUnitIsTheReturnedOne()
    {
        CScriptedUnit unit;
        unit.nextUid = 41;
        const CAnimateRun run = RunAdd(unit, 99);
        QCOMPARE(run.nCode, int(zp::ui::IDOK));
        QCOMPARE(run.lNewUid, 41L);
        QVERIFY(run.messages.empty());
    }

    void Refusals_data()
    {
        QTest::addColumn<uint>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("not found")
            << 0x80044020u
            << "Connection request terminated by Server. \nCheck IP Address or Network Connection.";
        QTest::newRow("communication") << 0x80044116u << "Error Communicating with QNB!";
        QTest::newRow("database") << 0x80044000u
                                  << "Connection request terminated by Server due to a database error!";
        QTest::newRow("other failure")
            << 0x80004005u
            << "A failure occurred in adding the QNB. \nCheck IP Address or Network "
               "Connection and retry adding the QNB(0x80004005).";
    }
    // The refusals end with IDCANCEL and their own texts.
    void Refusals()
    {
        QFETCH(uint, result);
        QFETCH(QString, message);
        CScriptedUnit unit;
        unit.addResults = {static_cast<HRESULT>(result)};
        const CAnimateRun run = RunAdd(unit);
        QCOMPARE(run.nCode, int(zp::ui::IDCANCEL));
        QCOMPARE(run.messages.size(), size_t(1));
        QCOMPARE(QString::fromStdString(run.messages[0]), message);
    }

    // Mended: an informational result waits on the returned UID until IsInitialized answers S_OK; the
    // dialog without Cancel closes.
    void InformationalResultWaitsForTheUnit()
    {
        CScriptedUnit unit;
        unit.nextUid = 52;
        unit.addResults = {static_cast<HRESULT>(0x00044112)};
        unit.initResults = {static_cast<HRESULT>(0x80044010), S_OK};
        const CAnimateRun run = RunAdd(unit);
        QCOMPARE(run.nCode, int(zp::ui::IDOK));
        QCOMPARE(run.lNewUid, 52L);
        QCOMPARE(unit.initAsked, (std::vector<long>{52, 52}));
    }

    // A broken link: the unit announced at the typed address is taken and waited for.
    void BrokenLinkTakesTheUnitAtTheTypedAddress()
    {
        CScriptedUnit unit;
        unit.addResults = {static_cast<HRESULT>(0x800706BE)};
        unit.units[77] = CScriptedUnit::MakeUnit("10.1.2.3");
        const CAnimateRun run = RunAdd(unit, 77);
        QCOMPARE(run.nCode, int(zp::ui::IDOK));
        QCOMPARE(run.lNewUid, 77L);
    }

    // Mended: a unit announced at another address (another user's) is not taken; nothing is asked of it.
    void BrokenLinkIgnoresAnotherUsersUnit()
    {
        CScriptedUnit unit;
        unit.addResults = {static_cast<HRESULT>(0x800706BE)};
        unit.units[78] = CScriptedUnit::MakeUnit("10.9.9.9");
        zp::ui::CRecordingUiService ui;
        CAddQnbAnimate animate;
        animate.SetParameters(&unit, &unit, TypedAddress("10.1.2.3"), 0);
        animate.m_lAddedQnbUID = 78;
        QVERIFY(animate.Execute()); // the broken AddQNB
        for (int i = 0; i < 5; ++i)
            QVERIFY(animate.Execute());
        QCOMPARE(animate.m_lNewUid, 0L);
        QVERIFY(unit.initAsked.empty());
    }

    // 0x80010005 (the call was refused for now): AddQNB again at the next tick.
    void RetryLaterCallsAddAgain()
    {
        CScriptedUnit unit;
        unit.addResults = {static_cast<HRESULT>(0x80010005), S_OK};
        const CAnimateRun run = RunAdd(unit);
        QCOMPARE(run.nCode, int(zp::ui::IDOK));
        QCOMPARE(unit.nAddCalls, 2);
    }

    // Mended: the 451st waiting tick ends as a failure with our message; the unit is not read as UID 0.
    void WaitEndsAfter900Seconds()
    {
        CScriptedUnit unit;
        unit.addResults = {static_cast<HRESULT>(0x800706BE)};
        zp::ui::CRecordingUiService ui;
        CAddQnbAnimate animate;
        animate.SetParameters(&unit, &unit, TypedAddress("10.1.2.3"), 0);
        QVERIFY(animate.Execute());
        for (int tick = 1; tick <= 450; ++tick)
            QVERIFY2(animate.Execute(), qPrintable(QString("tick %1").arg(tick)));
        QVERIFY(ui.messageBoxes.empty());
        QVERIFY(!animate.Execute());
        QVERIFY(animate.m_bTimedOut);
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
        QCOMPARE(ui.messageBoxes[0].text, zp::ui::LoadResString(IDS_QNB_ADD_TIMED_OUT));
        QCOMPARE(animate.m_lNewUid, 0L);
    }

private:
    CUiMessageBoxService m_boxes;
};

ZP_QTEST_SUITE(AldmoorUnitAnimate, AldmoorUnitAnimateTest)
#include "AldmoorUnitAnimateTest.moc"
