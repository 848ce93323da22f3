// The Alarm Setup dialog against scripted setups, address list and threshold names: the index conversion,
// the card's "None", the address list unavailable, the version check of every kind, a refused write, the
// user without privilege 512, the threshold names alone; screenshots of each device kind.
#include "AlarmCommandsScripted.h"

#include "Client/Aldmoor/Alarms/AlarmSetupDlg.h"
#include "Client/Aldmoor/Alarms/AlarmStrings.h"
#include "Ui/RecordingUiService.h"
#include "Ui/StringTable.h"
#include "UiTesting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

using namespace zp::client::test;

namespace
{
// Scripted as the server's refusal of a write; refusedWriteKeepsTheDialogOpen expects the dialog
// to answer it with the IDS_ALARM_NO_ACCESS text.
constexpr HRESULT kSetupTestNoAccess = static_cast<HRESULT>(0x80044005);

// Opens the dialog over the setups, runs act while it is shown, then presses OK (unless act closed it).
// The result: what DoModal returned (-1: the dialog was not shown for want of a connection).
// The dialog's calls, left to the test's scripted setups (which outlive the dialog).
class CLentSetups final : public IAlarmSetupCalls
{
public:
    // The dialog takes its calls as a unique_ptr and so owns and destroys this forwarder. Holding
    // only a reference keeps the scripted server with the test, which reads the writes and entries
    // after the dialog is gone.
    explicit CLentSetups(CScriptedAlarmSetups& s) : m_s(s) {}
    BOOL HasPrivilege(long l) override { return m_s.HasPrivilege(l); }
    HRESULT Connect(int k) override { return m_s.Connect(k); }
    bool IsConnected(int k) const override { return m_s.IsConnected(k); }
    HRESULT GetAlarmSetup(int k, int n, long& v, CAlarmSetupArray& a) override
    {
        return m_s.GetAlarmSetup(k, n, v, a);
    }
    HRESULT SetAlarmSetup(int k, const CAlarmSetupArray& a) override { return m_s.SetAlarmSetup(k, a); }
    HRESULT VerifyAndSetAlarmSetup(int k, long v, const CAlarmSetupArray& a) override
    {
        return m_s.VerifyAndSetAlarmSetup(k, v, a);
    }
    HRESULT OpenAddressList() override { return m_s.OpenAddressList(); }
    HRESULT GetFullAddressList(int n, std::vector<CAlarmAddress>& a, int& r, int& c) override
    {
        return m_s.GetFullAddressList(n, a, r, c);
    }
    void CloseAddressList() override { m_s.CloseAddressList(); }
    HRESULT GetThresholdNames(std::array<std::string, 4>& n) override { return m_s.GetThresholdNames(n); }
    HRESULT PutThresholdNames(const std::array<std::string, 4>& n) override
    {
        return m_s.PutThresholdNames(n);
    }

private:
    CScriptedAlarmSetups& m_s;
};

// Runs one whole session of the dialog: constructs it, queues the script for the modal loop and
// blocks until the dialog ends. The scripted setups stay with the caller. The answer is IDOK when
// Apply succeeded, 99 when it returned FALSE, IDCANCEL without bPressOk, or the end code that act
// chose itself.
int RunSetup(std::unique_ptr<CScriptedAlarmSetups>& scripted, const std::function<void(CAlarmSetup&)>& act,
             bool bPressOk = true)
{
    auto dialog = std::make_unique<CAlarmSetup>(nullptr, std::make_unique<CLentSetups>(*scripted));
    // The connection is already settled by the constructor, so a failed one is seen here, before a
    // timer or modal loop exists.
    if (!dialog->Connected())
        return -1;
    CAlarmSetup* d = dialog.get();
    // Queued before DoModal, because DoModal does not return until the dialog ends; the zero timer
    // fires from its event loop. With the dialog as context object, Qt drops the call if the
    // dialog is destroyed first.
    QTimer::singleShot(0, d,
                       [d, act, bPressOk]
                       {
                           if (act)
                               act(*d);
                           if (d->IsEnding())
                               return;
                           // 99 differs from IDOK and IDCANCEL, so a refused Apply makes the
                           // caller's comparison fail instead of leaving the test in the modal
                           // loop.
                           if (bPressOk)
                               d->EndDialog(d->Apply() ? zp::ui::IDOK : 99);
                           else
                               d->EndDialog(zp::ui::IDCANCEL);
                       });
    return dialog->DoModal();
}

// A fresh scripted server for each run, so that one run's writes cannot leak into the next. The
// order matters: notificationChecksGoToTheirEntry checks rows 0 and 2 and expects a1 and c3.
std::unique_ptr<CScriptedAlarmSetups> WithAddresses()
{
    auto s = std::make_unique<CScriptedAlarmSetups>();
    s->addresses = {{"a1", "Ann", "ann@x"}, {"b2", "Bob", "bob@x"}, {"c3", "Cy", "cy@x"}};
    return s;
}

// Setting the index is enough to switch the dialog: the tests read the new type's event list right
// afterwards without calling a handler.
void ChooseType(CAlarmSetup& d, int nType)
{
    d.TypeCombo()->setCurrentIndex(nType);
}
void ChooseEvent(CAlarmSetup& d, int nPosition)
{
    d.EventList()->setCurrentRow(nPosition);
}
// Sets the severity of the event selected at that moment, so ChooseEvent comes first unless the
// first entry is meant. The handler is called by hand because Qt emits activated only for a user's
// choice, not for setCurrentIndex. nIndex is the combo's index, not the server's value: index 4 is
// stored as 5.
void ChooseAlarm(CAlarmSetup& d, int nIndex)
{
    d.AlarmCombo()->setCurrentIndex(nIndex);
    d.OnSelChangeAlarm();
}
} // namespace

// Each slot that opens the dialog builds its own scripted server, so these slots do not depend on
// the order in which they run.
class AlarmSetupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AddAlarmStrings(); }

    void indexConversion()
    {
        // Server values 1 and 2 share combo index 1, because the combo has no entry of its own for
        // 1. The conversion therefore loses information, and from 2 upwards the index is the value
        // less one.
        const std::pair<long, long> serverToIndex[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}};
        for (const auto& [server, index] : serverToIndex)
            QCOMPARE(CAlarmSetup::ToComboIndex(server), index);
        // The way back never yields 1: server value 1 is shown at index 1, which converts to 2. An
        // entry nobody touched must therefore not be rebuilt from the combo;
        // untouchedClearedEntryIsWrittenAsRead holds that rule.
        const std::pair<long, long> indexToServer[] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 5}};
        for (const auto& [index, server] : indexToServer)
            QCOMPARE(CAlarmSetup::ToServerValue(index), server);
        // Rows of the system list are not setup indexes beyond row 1: row 2 stands for entry 3 and
        // row 3 for entry 4. For the QNB type, row and entry are the same.
        const int systemEntries[4] = {0, 1, 3, 4};
        for (int i = 0; i < 4; ++i)
        {
            QCOMPARE(CAlarmSetup::SetupIndex(CAlarmSetup::TYPE_SYSTEM, i), systemEntries[i]);
            QCOMPARE(CAlarmSetup::SetupIndex(CAlarmSetup::TYPE_QNB, i), i);
        }
    }

    void cardConfigurationModifiedRefusesNone()
    {
        zp::ui::CRecordingUiService ui;
        auto s = WithAddresses();
        CScriptedAlarmSetups* server = s.get();
        std::string shown;
        QCOMPARE(RunSetup(s,
                          [&](CAlarmSetup& d)
                          {
                              ChooseType(d, CAlarmSetup::TYPE_JBN);
                              ChooseEvent(d, 0);
                              // A failed check inside the script returns from the lambda only.
                              // RunSetup still goes on to Apply and closes the dialog, and Qt Test
                              // keeps the failure.
                              QVERIFY(!d.LogEventBox()->isEnabled()); // the card's entry 0 keeps its log flag
                              ChooseAlarm(d, 0);
                              // Read while the dialog is still up, since its controls are gone
                              // once RunSetup returns.
                              shown = d.AlarmCombo()->currentText().toStdString();
                          }),
                 zp::ui::IDOK);
        QCOMPARE(shown, std::string("Warning"));
        QCOMPARE(ui.messageBoxes.size(), size_t{1});
        QCOMPARE(ui.messageBoxes[0].text, std::string("This alarm may not be set to None."));
        // 2 is the value behind combo index 1, the Warning shown above: the refused None changed
        // neither the combo nor what OK wrote.
        QCOMPARE(server->server[ALARM_SETUP_JBN][0].alarm, 2L);
    }

    void addressListUnavailableKeepsTheLists()
    {
        zp::ui::CRecordingUiService ui;
        auto s = WithAddresses();
        s->listResult = static_cast<HRESULT>(0x800706BA);
        // "gone" is not among the scripted addresses. With no list to compare against, the dialog
        // cannot tell a deleted address from a valid one, so it must keep both;
        // unknownAddressIsPrunedWithTheListRead shows the same id dropped when the list was read.
        s->server[ALARM_SETUP_PORT][3].notify = {"a1", "gone"};
        s->server[ALARM_SETUP_QNB][4].notify = {"b2"};
        CScriptedAlarmSetups* server = s.get();
        // A copy, not a reference: the write at OK replaces the server's entries, and the lists
        // are compared with this state afterwards.
        const auto before = server->server;
        bool bListEnabled = true;
        QCOMPARE(
            RunSetup(
                s,
                [&](CAlarmSetup& d)
                {
                    bListEnabled = d.NotifyList()->isEnabled();
                    QCOMPARE(d.Setups(ALARM_SETUP_PORT)[3].notify, (std::vector<std::string>{"a1", "gone"}));
                    ChooseEvent(d, 1);
                    ChooseAlarm(d, 4); // something changed: every kind is written
                }),
            zp::ui::IDOK);
        QVERIFY(!bListEnabled);
        QCOMPARE(ui.messageBoxes.size(), size_t{1}); // 42874
        QVERIFY(ui.messageBoxes[0].text.find("HRESULT = 0x800706ba") != std::string::npos);
        for (int nKind = 0; nKind < ALARM_SETUP_KINDS; ++nKind)
            for (size_t i = 0; i < server->server[static_cast<size_t>(nKind)].size(); ++i)
                QCOMPARE(server->server[static_cast<size_t>(nKind)][i].notify,
                         before[static_cast<size_t>(nKind)][i].notify);
        // Combo index 4 is stored as 5, which also proves that the write took place and the
        // unchanged lists above were not merely left alone.
        QCOMPARE(server->server[ALARM_SETUP_PORT][1].alarm, 5L);
    }

    void unknownAddressIsPrunedWithTheListRead()
    {
        auto s = WithAddresses();
        s->server[ALARM_SETUP_PORT][0].notify = {"gone", "c3"};
        CScriptedAlarmSetups* server = s.get();
        std::vector<std::string> checked;
        QCOMPARE(RunSetup(s,
                          [&](CAlarmSetup& d)
                          {
                              // No event was chosen, so this reads the entry the dialog opens on,
                              // the port type's entry 0.
                              checked = d.NotifyList()->GetCheckedAddresses();
                              // Counts as a change to the setups. Without one, OK writes no
                              // setups, and the pruned list would not reach the server.
                              d.OnLogEvent();
                          }),
                 zp::ui::IDOK);
        QCOMPARE(checked, std::vector<std::string>{"c3"});
        QCOMPARE(server->server[ALARM_SETUP_PORT][0].notify, std::vector<std::string>{"c3"});
    }

    void bufferTooSmallIsAskedAgain()
    {
        auto s = WithAddresses();
        // Makes 3 + 130 = 133 addresses, more than the 100 the dialog first asks for. The scripted
        // call reports the true count, and the dialog asks a second time with exactly that size.
        for (int i = 0; i < 130; ++i)
            s->addresses.push_back({"id" + std::to_string(i), "L" + std::to_string(i), ""});
        CScriptedAlarmSetups* server = s.get();
        int nItems = 0;
        QCOMPARE(RunSetup(s, [&](CAlarmSetup& d) { nItems = d.NotifyList()->count(); }), zp::ui::IDOK);
        QCOMPARE(server->listSizes, (std::vector<int>{100, 133}));
        QCOMPARE(nItems, 133);
    }

    void everyKindIsWrittenWithItsVersion()
    {
        struct Case
        {
            const char* name;
            int answer; // to 46074
            std::vector<std::string> writes;
            long qnbAlarm; // what the server's QNB entry 0 holds afterwards
        };
        // The scripted server logs each write as its method and the kind's number, so the lists
        // also fix the order 1, 4, 2, 3, 0. The conflict is in kind 1: Yes follows the failed
        // check with an unconditional Set1, so the dialog's 5 wins; No skips that kind alone, so
        // the other administrator's 3 stays. The remaining kinds are written either way.
        const Case cases[] = {
            {"Yes", zp::ui::IDYES, {"Verify1", "Set1", "Verify4", "Verify2", "Verify3", "Verify0"}, 5},
            {"No", zp::ui::IDNO, {"Verify1", "Verify4", "Verify2", "Verify3", "Verify0"}, 3},
        };
        for (const Case& c : cases)
        {
            zp::ui::CRecordingUiService ui;
            ui.QueueAnswer(c.answer);
            auto s = WithAddresses();
            CScriptedAlarmSetups* server = s.get();
            QCOMPARE(RunSetup(s,
                              [&](CAlarmSetup& d)
                              {
                                  ChooseType(d, CAlarmSetup::TYPE_QNB);
                                  ChooseAlarm(d, 4);
                                  // A second administrator stores the control units' setups meanwhile.
                                  server->server[ALARM_SETUP_QNB][0].alarm = 3;
                                  // The raised version is what makes the check fail at OK: the
                                  // dialog still holds the version it read on opening. Changing
                                  // the entry alone would not count as a conflict.
                                  ++server->versions[ALARM_SETUP_QNB];
                              }),
                     zp::ui::IDOK);
            // The case's name goes into the failure message, as both cases run through the same
            // lines.
            QVERIFY2(server->writes == c.writes, c.name);
            QCOMPARE(ui.messageBoxes.size(), size_t{1});
            QCOMPARE(ui.messageBoxes[0].text, zp::ui::LoadResString(IDS_ALARM_SETUP_OVERWRITE));
            QCOMPARE(server->server[ALARM_SETUP_QNB][0].alarm, c.qnbAlarm);
        }
    }

    void otherKindConflictIsAsked()
    {
        zp::ui::CRecordingUiService ui;
        ui.QueueAnswer(zp::ui::IDNO);
        auto s = WithAddresses();
        CScriptedAlarmSetups* server = s.get();
        QCOMPARE(RunSetup(s,
                          [&](CAlarmSetup& d)
                          {
                              // Only a port entry is edited, yet the conflict arises in the ZDA
                              // kind: one change makes OK write all the kinds, so each is checked
                              // against its version, touched or not.
                              ChooseAlarm(d, 3);
                              server->server[ALARM_SETUP_ZDA][1].alarm = 4;
                              ++server->versions[ALARM_SETUP_ZDA];
                          }),
                 zp::ui::IDOK);
        QCOMPARE(ui.messageBoxes.size(), size_t{1});
        QCOMPARE(server->server[ALARM_SETUP_ZDA][1].alarm, 4L); // the other user's change stays
        // No applies to the conflicting kind only; the port's own edit, index 3 stored as 4, is
        // still written.
        QCOMPARE(server->server[ALARM_SETUP_PORT][0].alarm, 4L);
    }

    void refusedWriteKeepsTheDialogOpen()
    {
        zp::ui::CRecordingUiService ui;
        auto s = WithAddresses();
        // Answers are used up in order of the calls: the first kind is accepted, the second
        // refused, and later calls fall back to the script's normal behaviour.
        s->verifyResults = {S_OK, kSetupTestNoAccess};
        CScriptedAlarmSetups* server = s.get();
        BOOL bFirst = TRUE;
        BOOL bSecond = FALSE;
        QCOMPARE(RunSetup(s,
                          [&](CAlarmSetup& d)
                          {
                              ChooseAlarm(d, 2);
                              bFirst = d.Apply();
                              bSecond = d.Apply(); // OK again: the control units are not written twice
                          }),
                 zp::ui::IDOK);
        QVERIFY(!bFirst);
        QVERIFY(bSecond);
        QCOMPARE(ui.messageBoxes.size(), size_t{1});
        QCOMPARE(ui.messageBoxes[0].text, zp::ui::LoadResString(IDS_ALARM_NO_ACCESS));
        // The first Apply stops at the refused Verify4; the second resumes there and finishes the
        // rest. RunSetup then calls Apply a third time for OK, and that adds nothing, because no
        // kind is left to write.
        QCOMPARE(server->writes, (std::vector<std::string>{"Verify1", "Verify4", "Verify4", "Verify2",
                                                           "Verify3", "Verify0"}));
        QCOMPARE(server->server[ALARM_SETUP_PORT][0].alarm, 3L);
    }

    void untouchedClearedEntryIsWrittenAsRead()
    {
        auto s = WithAddresses();
        s->server[ALARM_SETUP_QNB][3].alarm = 1; // ALARMS_CLEARED
        CScriptedAlarmSetups* server = s.get();
        std::string shown;
        QCOMPARE(RunSetup(s,
                          [&](CAlarmSetup& d)
                          {
                              ChooseType(d, CAlarmSetup::TYPE_QNB);
                              ChooseEvent(d, 3);
                              shown = d.AlarmCombo()->currentText().toStdString();
                              // Leaving entry 3 must not store what the combo displayed: that
                              // would turn its 1 into 2. The change to entry 0 then forces the
                              // whole kind to be written, with entry 3 as it was read.
                              ChooseEvent(d, 0);
                              ChooseAlarm(d, 3);
                          }),
                 zp::ui::IDOK);
        QCOMPARE(shown, std::string("Warning"));
        QCOMPARE(server->server[ALARM_SETUP_QNB][3].alarm, 1L);
        QCOMPARE(server->server[ALARM_SETUP_QNB][0].alarm, 4L);
    }

    void withoutPrivilegeNothingIsEditable()
    {
        auto s = WithAddresses();
        s->privileges.clear();
        CScriptedAlarmSetups* server = s.get();
        s->server[ALARM_SETUP_PORT][5].alarm = 5;
        std::vector<bool> editable;
        std::string shown;
        QCOMPARE(RunSetup(s,
                          [&](CAlarmSetup& d)
                          {
                              // Going to another type and back refills the controls, which must
                              // not enable them again. Browsing stays possible: entry 5 still
                              // shows its 5 as Critical.
                              ChooseType(d, CAlarmSetup::TYPE_QNB);
                              ChooseType(d, CAlarmSetup::TYPE_PORT);
                              ChooseEvent(d, 5);
                              shown = d.AlarmCombo()->currentText().toStdString();
                              // The threshold edit is tested by its read-only flag, the others by
                              // being enabled; the negation gives all four the same sense.
                              editable = {d.AlarmCombo()->isEnabled(), d.LogEventBox()->isEnabled(),
                                          d.NotifyList()->isEnabled(), !d.ThresholdEdit(0)->isReadOnly()};
                          }),
                 zp::ui::IDOK);
        QCOMPARE(shown, std::string("Critical"));
        QCOMPARE(editable, (std::vector<bool>{false, false, false, false}));
        QVERIFY(server->writes.empty());
        QVERIFY(server->putNames.empty());
    }

    void thresholdNameAloneWritesNoSetups()
    {
        auto s = WithAddresses();
        CScriptedAlarmSetups* server = s.get();
        QCOMPARE(RunSetup(s,
                          [&](CAlarmSetup& d)
                          {
                              QCOMPARE(d.ThresholdEdit(0)->text(), QString("Threshold 1"));
                              d.ThresholdEdit(0)->setText("Ingress");
                              // QLineEdit clears its modified flag on setText, so it is set by
                              // hand, as typing would have done.
                              d.ThresholdEdit(0)->setModified(true);
                          }),
                 zp::ui::IDOK);
        QVERIFY(server->writes.empty());
        // The four names go out together in one call, so the untouched ones must be sent back as
        // they were read.
        QCOMPARE(server->putNames.size(), size_t{1});
        QCOMPARE(server->names[0], std::string("Ingress"));
        QCOMPARE(server->names[1], std::string("Threshold 2"));
    }

    void notificationChecksGoToTheirEntry()
    {
        auto s = WithAddresses();
        CScriptedAlarmSetups* server = s.get();
        QCOMPARE(RunSetup(s,
                          [&](CAlarmSetup& d)
                          {
                              ChooseEvent(d, 3);
                              ChooseAlarm(d, 3);
                              d.NotifyList()->item(0)->setCheckState(Qt::Checked);
                              d.NotifyList()->item(2)->setCheckState(Qt::Checked);
                              // Moving on must store the checks under entry 3 before the list is
                              // loaded for entry 4; in the other order they would be lost or land
                              // on the wrong entry.
                              ChooseEvent(d, 4); // the checks belong to entry 3
                              QCOMPARE(d.NotifyList()->GetCheckedCount(), 0);
                          }),
                 zp::ui::IDOK);
        QCOMPARE(server->server[ALARM_SETUP_PORT][3].notify, (std::vector<std::string>{"a1", "c3"}));
        QCOMPARE(server->server[ALARM_SETUP_PORT][3].alarm, 4L);
        QVERIFY(server->server[ALARM_SETUP_PORT][4].notify.empty());
    }

    void connectionFailureShowsNoDialog()
    {
        zp::ui::CRecordingUiService ui;
        auto s = WithAddresses();
        // One kind that cannot be reached is enough to keep the dialog from opening. The recorder
        // above is created first because the box appears while the dialog is constructed.
        s->connectResults[ALARM_SETUP_JBN] = static_cast<HRESULT>(0x80040154);
        QCOMPARE(RunSetup(s, {}), -1);
        QCOMPARE(ui.messageBoxes.size(), size_t{1});
        QVERIFY(ui.messageBoxes[0].text.find("HRESULT = 0x80040154") != std::string::npos);
    }

    void eachDeviceKind()
    {
        struct Kind
        {
            int type;
            const char* shot;
            int events;
            const char* title;
            bool bSeverity;
        };
        const Kind kinds[] = {
            {CAlarmSetup::TYPE_SYSTEM, "System", 4, "Event Behavior", false},
            {CAlarmSetup::TYPE_QNB, "QNB", 8, "Alarm Behavior", true},
            {CAlarmSetup::TYPE_ZDA, "Modem", 2, "Alarm Behavior", true},
            {CAlarmSetup::TYPE_JBN, "JBN", 5, "Alarm Behavior", true},
            {CAlarmSetup::TYPE_PORT, "Port", 8, "Alarm Behavior", true},
        };
        for (const Kind& k : kinds)
        {
            auto s = WithAddresses();
            s->server[ALARM_SETUP_PORT][0].notify = {"b2"};
            QCOMPARE(RunSetup(
                         s,
                         [&](CAlarmSetup& d)
                         {
                             d.resize(640, 420);
                             // The dialog opens on the port type, so that case tests the opening
                             // state itself and the others a switch to their type.
                             if (k.type != CAlarmSetup::TYPE_PORT)
                                 ChooseType(d, k.type);
                             QCOMPARE(d.EventList()->count(), k.events);
                             QCOMPARE(d.BehaviorGroup()->title().toStdString(), std::string(k.title));
                             // isVisibleTo asks whether the combo would show if the dialog did, so
                             // the check does not depend on the window's own state.
                             QCOMPARE(d.AlarmCombo()->isVisibleTo(&d), k.bSeverity);
                             zp::ui::testing::SaveScreenshot(
                                 &d, std::string("AldmoorAlarmCommands_AlarmSetup_") + k.shot);
                         },
                         false),
                     zp::ui::IDCANCEL);
        }
        // The system list skips entry 2 and names 0, 1, 3, 4.
        auto s = WithAddresses();
        // Row 2 must lead to entry 3. Taken as a plain index it would read entry 2, whose flag was
        // not cleared, and bLog would stay true.
        s->server[ALARM_SETUP_SYSTEM][3].logEvent = 0;
        bool bLog = true;
        QCOMPARE(RunSetup(s,
                          [&](CAlarmSetup& d)
                          {
                              ChooseType(d, CAlarmSetup::TYPE_SYSTEM);
                              QCOMPARE(d.EventList()->item(2)->text(), QString("Service Account Login"));
                              ChooseEvent(d, 2);
                              bLog = d.LogEventBox()->isChecked();
                          }),
                 zp::ui::IDOK);
        QVERIFY(!bLog);
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
ZP_QTEST_SUITE(AldmoorAlarmCommandsSetup, AlarmSetupTest)
#include "AlarmSetupTest.moc"
