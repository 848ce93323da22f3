// Page Setup without servers: the labels loaded from and saved to the user's "Settings" section (scratch
// hives), the dialog's OK, Cancel and length check as a user meets them.
#include "Client/Aldmoor/Reports/PageSetup.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Reports/ReportIds.h"
#include "Common/RegistryUtil.h"
#include "Registry/RegistryKey.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <optional>

namespace
{
// Finds an edit by its resource ID. The cast gives null when the ID names no control or one that
// is not a line edit, and the callers dereference the result unchecked, so pass only IDs of the
// label edits.
QLineEdit* PageSetupEdit(CPageSetup& dlg, UINT nID)
{
    return dynamic_cast<QLineEdit*>(dlg.GetDlgItem(static_cast<int>(nID)));
}

QAbstractButton* PageSetupButton(CPageSetup& dlg, int nID)
{
    return dynamic_cast<QAbstractButton*>(dlg.GetDlgItem(nID));
}

// Runs the dialog; drive acts on it once it is up and must end it.
int RunPageSetup(CPageSetup& dlg, const std::function<void(CPageSetup&)>& drive)
{
    // The timer must be queued before DoModal, which blocks: with a zero delay it fires from the
    // event loop that runs while the dialog is up. Capturing by reference is sound because this
    // function does not return until DoModal does.
    QTimer::singleShot(0, [&] { drive(dlg); });
    return dlg.DoModal();
}
} // namespace

// Each case works on its own scratch hives and application. A CPageSetup reads the labels when it
// is constructed and writes them when it is destroyed, so stored values must be in place before
// the object is made, and saved ones can be checked only after its scope has closed.
class PageSetupTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
    // Declared after the hives so that it is also destroyed before them, the same order cleanup
    // keeps.
    std::unique_ptr<CAldmoorApp> m_app;

    // Reads the stored label past the dialog. An empty optional when the section cannot be opened
    // is distinct from a stored empty string, which okAndSave relies on.
    std::optional<std::string> Text(const char* name)
    {
        zp::reg::CRegistryKey key;
        if (m_app->GetAppSectionKey("Settings", key) != ERROR_SUCCESS)
            return std::nullopt;
        return CRegistryUtil::ReadString(key.Handle(), name);
    }
    DWORD Flag(const char* name)
    {
        zp::reg::CRegistryKey key;
        // All bits set cannot be mistaken for the 0 or 1 that the cases expect, so a section that
        // fails to open makes the comparison fail.
        if (m_app->GetAppSectionKey("Settings", key) != ERROR_SUCCESS)
            return 0xFFFFFFFFu;
        return CRegistryUtil::ReadDword(key.Handle(), name);
    }
    // Writes a label and, if given, its flag under the same name with "Set" appended:
    // "AlarmReportTitle" gets "AlarmReportTitleSet". With no flag that second value is not written
    // at all, which differs from storing 0. A failed check here is recorded but returns only from
    // this helper.
    void Store(const char* name, const std::string& text, std::optional<DWORD> flag)
    {
        zp::reg::CRegistryKey key;
        QCOMPARE(m_app->GetAppSectionKey("Settings", key), static_cast<LONG>(ERROR_SUCCESS));
        QVERIFY(CRegistryUtil::WriteString(key.Handle(), name, text));
        if (flag)
            QVERIFY(CRegistryUtil::WriteDword(key.Handle(), std::string(name) + "Set", *flag));
    }

private slots:
    void init()
    {
        m_app.reset();
        m_hives = std::make_unique<zp::ui::testing::CScratchHives>();
        m_app = std::make_unique<CAldmoorApp>();
        // Names the registry key before any case opens the "Settings" section. No main window is
        // created; the dialog is given the application alone.
        m_app->SetVersionRegistryKey(IDS_REGISTRY_KEY);
    }
    void cleanup()
    {
        m_app.reset();
        m_hives.reset();
    }

    // A label loads only with its flag; the getters answer it only then.
    void loading_data()
    {
        QTest::addColumn<int>("flag"); // -1: no flag value stored
        QTest::addColumn<QString>("loaded");
        QTest::newRow("flag 1") << 1 << "North";
        QTest::newRow("flag 0") << 0 << "";
        QTest::newRow("flag missing") << -1 << "";
    }
    void loading()
    {
        QFETCH(int, flag);
        QFETCH(QString, loaded);
        // The row's -1 becomes an empty optional, so Store writes the text without a flag; 0 and 1
        // pass through as flag values. The text is "North" in every row, so the flag alone decides
        // what is loaded.
        const std::optional<DWORD> stored =
            flag < 0 ? std::nullopt : std::optional<DWORD>(static_cast<DWORD>(flag));
        for (const char* name : {"AlarmReportTitle", "DeviceReportTitle", "SystemReportTitle",
                                 "EventReportTitle", "MPReportTitle"})
            Store(name, "North", stored);
        CPageSetup labels(*m_app);
        const std::string expected = loaded.toStdString();
        QCOMPARE(labels.GetAlarmReportTitle(), expected);
        QCOMPARE(labels.GetDeviceReportTitle(), expected);
        QCOMPARE(labels.GetSystemReportTitle(), expected);
        QCOMPARE(labels.GetEventReportTitle(), expected);
        QCOMPARE(labels.GetMPReportTitle(), expected);
        // The member itself is checked too: an unflagged text is not held and merely hidden by the
        // getter.
        QCOMPARE(labels.m_strSystemTitle, expected);
    }

    // OK takes the edits: a label typed in is set, one cleared is unset; at exit an empty string and 0 are
    // stored, and the next start loads it empty.
    void okAndSave()
    {
        Store("SystemReportTitle", "Old", 1);
        {
            // The inner scope stands for one run of the program: the labels are saved when this
            // object is destroyed at the closing brace, which is why the registry is checked on
            // both sides of it.
            CPageSetup labels(*m_app);
            QCOMPARE(labels.GetSystemReportTitle(), std::string("Old"));
            const int result = RunPageSetup(
                labels,
                [](CPageSetup& dlg)
                {
                    QCOMPARE(PageSetupEdit(dlg, IDC_SYSTEM_REPORT_LABEL)->text(), QStringLiteral("Old"));
                    PageSetupEdit(dlg, IDC_SYSTEM_REPORT_LABEL)->clear();
                    // This label was never stored, so the case covers unset to set alongside set
                    // to unset.
                    PageSetupEdit(dlg, IDC_MP_REPORT_LABEL)->setText("Plans");
                    zp::ui::testing::SaveScreenshot(&dlg, "AldmoorReportsPageSetup");
                    PageSetupButton(dlg, zp::ui::IDOK)->click();
                });
            QCOMPARE(result, zp::ui::IDOK);
            QCOMPARE(labels.GetSystemReportTitle(), std::string());
            QCOMPARE(labels.m_bSystemTitleSet, FALSE);
            QCOMPARE(labels.GetMPReportTitle(), std::string("Plans"));
            QCOMPARE(labels.m_bMPTitleSet, TRUE);
            // Nothing reaches the registry before the exit.
            QCOMPARE(Text("SystemReportTitle"), std::optional<std::string>("Old"));
        }
        // The value is still there but empty; had it been left alone it would read "Old".
        QCOMPARE(Text("SystemReportTitle"), std::optional<std::string>(""));
        QCOMPARE(Flag("SystemReportTitleSet"), DWORD(0));
        QCOMPARE(Text("MPReportTitle"), std::optional<std::string>("Plans"));
        QCOMPARE(Flag("MPReportTitleSet"), DWORD(1));
        // A second object over the same hives plays the next start.
        CPageSetup restarted(*m_app);
        QCOMPARE(restarted.GetSystemReportTitle(), std::string());
        QCOMPARE(restarted.GetMPReportTitle(), std::string("Plans"));
    }

    // Cancel keeps the labels, and the edits show the held labels the next time.
    void cancelKeeps()
    {
        Store("AlarmReportTitle", "Alarms A", 1);
        CPageSetup labels(*m_app);
        QCOMPARE(RunPageSetup(labels,
                              [](CPageSetup& dlg)
                              {
                                  PageSetupEdit(dlg, IDC_ALARM_REPORT_LABEL)->setText("Changed");
                                  PageSetupButton(dlg, zp::ui::IDCANCEL)->click();
                              }),
                 zp::ui::IDCANCEL);
        QCOMPARE(labels.GetAlarmReportTitle(), std::string("Alarms A"));
        // The same object is run again: the edit must be filled from the held label, not left with
        // the "Changed" of the cancelled run.
        QString shown;
        (void)RunPageSetup(labels,
                           [&](CPageSetup& dlg)
                           {
                               shown = PageSetupEdit(dlg, IDC_ALARM_REPORT_LABEL)->text();
                               PageSetupButton(dlg, zp::ui::IDCANCEL)->click();
                           });
        QCOMPARE(shown, QStringLiteral("Alarms A"));
    }

    // 255 characters are taken; a 256th is refused with the class library's message, the dialog stays open
    // with the edit's text and the labels stay as they were.
    void lengthCheck()
    {
        // Made before both runs, so its list covers them together: empty after the accepted 255
        // characters, one entry after the refused 256.
        zp::ui::CRecordingUiService ui;
        CPageSetup labels(*m_app);
        const QString longest(255, QChar('x'));
        QCOMPARE(RunPageSetup(labels,
                              [&](CPageSetup& dlg)
                              {
                                  QCOMPARE(PageSetupEdit(dlg, IDC_EVENT_REPORT_LABEL)->maxLength(), 255);
                                  PageSetupEdit(dlg, IDC_EVENT_REPORT_LABEL)->setText(longest);
                                  PageSetupButton(dlg, zp::ui::IDOK)->click();
                              }),
                 zp::ui::IDOK);
        QCOMPARE(labels.GetEventReportTitle(), longest.toStdString());
        QVERIFY(ui.messageBoxes.empty());
        bool stillOpen = false;
        QString kept;
        (void)RunPageSetup(labels,
                           [&](CPageSetup& dlg)
                           {
                               QLineEdit* edit = PageSetupEdit(dlg, IDC_EVENT_REPORT_LABEL);
                               // QLineEdit cuts setText to its maximum length, so with the limit
                               // still at 255 the "y" would be dropped and OK would accept the
                               // text. Raising it lets 256 characters reach the dialog's own
                               // check.
                               edit->setMaxLength(32767); // as pasted past the edit's own limit
                               edit->setText(longest + "y");
                               PageSetupButton(dlg, zp::ui::IDOK)->click();
                               // click() runs the OK handling before it returns, so the outcome
                               // can be read at once. It has to be read before Cancel, which
                               // closes the dialog.
                               stillOpen = dlg.isVisible();
                               kept = edit->text();
                               PageSetupButton(dlg, zp::ui::IDCANCEL)->click();
                           });
        QVERIFY(stillOpen);
        QCOMPARE(kept, longest + "y");
        QCOMPARE(ui.messageBoxes.size(), std::size_t(1));
        QCOMPARE(ui.messageBoxes[0].text, std::string("Please enter no more than 255 characters."));
        QCOMPARE(labels.GetEventReportTitle(), longest.toStdString());
    }

    // The edits in the dialog's tab order.
    void tabOrder()
    {
        CPageSetup labels(*m_app);
        std::vector<QWidget*> order;
        (void)RunPageSetup(labels,
                           [&](CPageSetup& dlg)
                           {
                               // The edits as Tab reaches them (labels take no focus).
                               QWidget* first = PageSetupEdit(dlg, IDC_ALARM_REPORT_LABEL);
                               QWidget* w = first;
                               // The focus chain is a ring that also holds widgets other than
                               // edits, hence the cast as a filter. The test comes at the end
                               // because the walk starts on the first edit; it stops after a full
                               // lap or at five edits.
                               do
                               {
                                   if (qobject_cast<QLineEdit*>(w))
                                       order.push_back(w);
                                   w = w->nextInFocusChain();
                               } while (w && w != first && order.size() < 5);
                               PageSetupButton(dlg, zp::ui::IDCANCEL)->click();
                           });
        // A failed comparison leaves the test here, which keeps the indexing below within the
        // vector.
        QCOMPARE(order.size(), std::size_t(5));
        const UINT ids[5] = {IDC_ALARM_REPORT_LABEL, IDC_SYSTEM_REPORT_LABEL, IDC_DEVICE_REPORT_LABEL,
                             IDC_EVENT_REPORT_LABEL, IDC_MP_REPORT_LABEL};
        // Compares widget pointers, not texts. The lookup happens after the dialog has ended, so
        // it depends on the controls outliving DoModal and belonging to the same object.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(order[static_cast<size_t>(i)], PageSetupEdit(labels, ids[i]));
    }
};

ZP_QTEST_SUITE(AldmoorReportsPageSetup, PageSetupTest)
#include "PageSetupTest.moc"
